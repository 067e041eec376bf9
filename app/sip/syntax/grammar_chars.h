// Byte classes of the SIP grammar, one bit per class, looked up by byte value.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vennari::sip::chars {

enum : std::uint32_t {
    kAlpha = 1u << 0,
    kDigit = 1u << 1,
    kHex = 1u << 2,
    kMark = 1u << 3,
    kReserved = 1u << 4,
    kToken = 1u << 5,
    kTokenNoDot = 1u << 6,
    kWord = 1u << 7,
    kUserUnreserved = 1u << 8,
    kParamUnreserved = 1u << 9,
    kHnvUnreserved = 1u << 10,
    kPasswordExtra = 1u << 11,  // & = + $ ,
    kWsp = 1u << 12,
    kQdtext = 1u << 13,  // %x21 / %x23-5B / %x5D-7E
    kUtf8Cont = 1u << 14,
    kTextChar = 1u << 15,  // %x21-7E
    kCtext = 1u << 16,     // %x21-27 / %x2A-5B / %x5D-7E
    kSeparator = 1u << 17,
    kLabelRest = 1u << 18,                  // alphanum - _ : the bytes after a host label's first
    kUnreserved = kAlpha | kDigit | kMark,  // test with any-bit semantics
};

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    auto add = [&](int lo, int hi, std::uint32_t bit) {
        for (int c = lo; c <= hi; ++c)
            t[static_cast<std::size_t>(c)] |= bit;
    };
    auto addChars = [&](const char* s, std::uint32_t bit) {
        for (; *s; ++s)
            t[static_cast<unsigned char>(*s)] |= bit;
    };
    add('A', 'Z', kAlpha);
    add('a', 'z', kAlpha);
    add('0', '9', kDigit);
    add('0', '9', kHex);
    add('A', 'F', kHex);
    add('a', 'f', kHex);
    addChars("-_.!~*'()", kMark);
    addChars(";/?:@&=+$,", kReserved);
    // token: alphanum and - . ! % * _ + ` ' ~
    add('A', 'Z', kToken | kTokenNoDot | kWord);
    add('a', 'z', kToken | kTokenNoDot | kWord);
    add('0', '9', kToken | kTokenNoDot | kWord);
    addChars("-.!%*_+`'~", kToken | kWord);
    addChars("-!%*_+`'~", kTokenNoDot);
    addChars("()<>:\\\"/[]?{}", kWord);
    addChars("&=+$,;?/", kUserUnreserved);
    addChars("[]/:&+$", kParamUnreserved);
    addChars("[]/?:+$", kHnvUnreserved);
    addChars("&=+$,", kPasswordExtra);
    addChars(" \t", kWsp);
    add(0x21, 0x21, kQdtext);
    add(0x23, 0x5B, kQdtext);
    add(0x5D, 0x7E, kQdtext);
    add(0x80, 0xBF, kUtf8Cont);
    add(0x21, 0x7E, kTextChar);
    add(0x21, 0x27, kCtext);
    add(0x2A, 0x5B, kCtext);
    add(0x5D, 0x7E, kCtext);
    addChars("()<>@,;:\\\"/[]?={} \t", kSeparator);
    add('A', 'Z', kLabelRest);
    add('a', 'z', kLabelRest);
    add('0', '9', kLabelRest);
    addChars("-_", kLabelRest);
    return t;
}

inline constexpr std::array<std::uint32_t, 256> kTable = makeTable();

inline bool is(int ch, std::uint32_t mask) {
    return ch >= 0 && (kTable[static_cast<std::size_t>(ch)] & mask) != 0;
}

// ASCII lower case only: the grammar's case-insensitive tokens are ASCII, and bytes of UTF-8
// text must pass unchanged. Eight bytes at a time: host names and parameter names are mostly
// lower case already.
inline void lowerInPlace(char* p, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // The high bit of each byte that is in 'A'..'Z' (bytes from 0x80 up excluded, so no carry
        // crosses a byte); shifted down it is the case bit 0x20.
        const std::uint64_t upper =
            (w + kOnes * (0x80 - 'A')) & ~(w + kOnes * (0x80 - 'Z' - 1)) & ~w & (kOnes * 0x80);
        if (upper == 0)
            continue;
        w |= upper >> 2;
        std::memcpy(p, &w, 8);
    }
    for (; n > 0; ++p, --n)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
}
inline void lowerInPlace(std::string& text) {
    lowerInPlace(text.data(), text.size());
}
inline std::string lowerCopy(std::string_view text) {
    std::string out(text);
    lowerInPlace(out);
    return out;
}

// Without the white space at both ends: space and \t \n \v \f \r (9 to 13).
inline std::string_view trimmed(std::string_view s) {
    auto isSpace = [](char c) {
        return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
    };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Control characters (C0 and DEL) would break a header line that outside text is written into.
inline bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

}  // namespace vennari::sip::chars
