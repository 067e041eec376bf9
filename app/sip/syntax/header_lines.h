// Where the lines of a received message's head end: CR LF pairs, and header lines that go on
// over folds (a line break followed by white space). For the message parser.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vennari::sip::header_lines {

// What headerLineEnd returns for an empty line (the end of the head), and when no line break
// follows.
constexpr int kEndOfHeaders = -2;
constexpr int kNoLineBreak = -1;

// The offset of the first CR LF at or after from, npos when there is none.
inline std::size_t findCrlf(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
        if (!cr)
            return std::string_view::npos;
        const auto i = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
        if (i + 1 < text.size() && text[i + 1] == '\n')
            return i;
        from = i + 1;
    }
    return std::string_view::npos;
}

// Whether a white-space character (as a regular expression's \s sees it) starts at i.
inline bool whiteSpaceAt(std::string_view text, std::size_t i) {
    if (i >= text.size())
        return false;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return true;
    auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    if (c == 0xC2)
        return at(1) == 0xA0;
    if (c == 0xE1)
        return at(1) == 0x9A && at(2) == 0x80;
    if (c == 0xE2)
        return (at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 ||
                                  at(2) == 0xA9 || at(2) == 0xAF)) ||
               (at(1) == 0x81 && at(2) == 0x9F);
    if (c == 0xE3)
        return at(1) == 0x80 && at(2) == 0x80;
    if (c == 0xEF)
        return at(1) == 0xBB && at(2) == 0xBF;
    return false;
}

// The line break that ends the header line starting at h (after folds), kEndOfHeaders for an
// empty line, kNoLineBreak when none follows.
inline long headerLineEnd(std::string_view text, std::size_t h) {
    if (h + 1 < text.size() && text[h] == '\r' && text[h + 1] == '\n')
        return kEndOfHeaders;
    std::size_t s = h;
    for (;;) {
        const std::size_t e = findCrlf(text, s);
        if (e == std::string_view::npos)
            return kNoLineBreak;
        const bool emptyLineNext =
            e + 3 < text.size() && text[e + 2] == '\r' && text[e + 3] == '\n';
        if (!emptyLineNext && whiteSpaceAt(text, e + 2)) {
            s = e + 2;
            continue;
        }
        return static_cast<long>(e);
    }
}

}  // namespace vennari::sip::header_lines
