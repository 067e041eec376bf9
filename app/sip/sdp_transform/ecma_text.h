// Character classes of ECMAScript regular expressions (no Unicode mode), applied to UTF-8 text.
// The SDP line table is written in that dialect, so its matchers scan with these.
#pragma once

#include <cstddef>
#include <string_view>

namespace vennari::sdp_transform::ecma {

// One code point at `pos`: its value and its length in bytes. A byte that does not start a valid
// sequence counts as one unit that is neither white space nor a line terminator, so bytes that
// are not UTF-8 pass through a match unchanged instead of ending it.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

inline CodePoint decodeAt(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80)
        return {b0, 1};
    auto cont = [&](std::size_t i) {
        return pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80;
    };
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(s[pos + i]) & 0x3F; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1))
        return {((b0 & 0x1Fu) << 6) | byte(1), 2};
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        const char32_t v = ((b0 & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF))
            return {v, 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const char32_t v = ((b0 & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
        if (v >= 0x10000 && v <= 0x10FFFF)
            return {v, 4};
    }
    return {0xFFFD, 1};
}

// `\s`: the ECMAScript WhiteSpace and LineTerminator code points.
constexpr bool isSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// What `.` does not match.
constexpr bool isLineTerminator(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}

// End of the run of code points from `pos` that satisfy `pred` (called with the code point).
template <typename Pred>
std::size_t spanCodePoints(std::string_view s, std::size_t pos, Pred pred) {
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            if (!pred(static_cast<char32_t>(b)))
                break;
            ++pos;
            continue;
        }
        const CodePoint cp = decodeAt(s, pos);
        if (!pred(cp.value))
            break;
        pos += cp.length;
    }
    return pos;
}

// End of the run of ASCII bytes from `pos` that satisfy `pred`; classes made only of ASCII
// members (\w, \d, [\w/] and the like) stop at the first byte of anything else.
template <typename Pred>
std::size_t spanAscii(std::string_view s, std::size_t pos, Pred pred) {
    while (pos < s.size() && pred(s[pos]))
        ++pos;
    return pos;
}

inline std::size_t spanDigits(std::string_view s, std::size_t pos) {
    return spanAscii(s, pos, isDigit);
}
inline std::size_t spanWord(std::string_view s, std::size_t pos) {
    return spanAscii(s, pos, isWord);
}
// `\S*`: ASCII bytes other than the blanks run on; anything else is decoded.
inline std::size_t spanNonSpace(std::string_view s, std::size_t pos) {
    const std::size_t n = s.size();
    for (;;) {
        while (pos < n) {
            const auto b = static_cast<unsigned char>(s[pos]);
            if (b > ' ' && b < 0x80) {
                ++pos;
                continue;
            }
            break;
        }
        if (pos == n)
            return pos;
        const CodePoint cp = decodeAt(s, pos);
        if (isSpace(cp.value))
            return pos;
        pos += cp.length;
    }
}
// `\s*`
inline std::size_t spanSpace(std::string_view s, std::size_t pos) {
    return spanCodePoints(s, pos, isSpace);
}
// `.*`
inline std::size_t spanDot(std::string_view s, std::size_t pos) {
    return spanCodePoints(s, pos, [](char32_t c) { return !isLineTerminator(c); });
}

}  // namespace vennari::sdp_transform::ecma
