/*
 * Converts between plain text and percent-escaped text for URIs. Encoding goes byte by byte and
 * accepts any input; decoding collects the unescaped bytes first and then checks them as a whole
 * for UTF-8. escapeUser chains the two, decoding before it encodes, and then restores four
 * characters that the encoder escapes.
 */
#include "app/sip/syntax/uri_escaping.h"

namespace vennari::sip {
namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isUnreservedComponent(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
        case '-':
        case '_':
        case '.':
        case '!':
        case '~':
        case '*':
        case '\'':
        case '(':
        case ')':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned int cp;
        // The lead byte fixes the length and gives the top bits. C0 and C1 could only start
        // over-long forms and F5 upwards lies beyond U+10FFFF, so they fall through to the
        // failure, as does a continuation byte without a lead.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // A sequence cut off by the end of the text fails here, before the loop would read past
        // it.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29
            // = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Catches what the lead byte cannot show: E0 80 80 has the right shape but decodes to 0,
        // which is over-long. Two-byte forms need no such test, since C2 already starts at 0x80.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string encodeURIComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // char may be signed, and a negative value would spoil the shift and the table index
        // below.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreservedComponent(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> tryDecodeURIComponent(std::string_view text) {
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the "%". In "a%4" it stands at 1, and 1 + 2 reaches the size
        // 3, so the text is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter "A".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked only once everything is decoded, because one character may be spread over several
    // escapes, as in "%C3%A9".
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

std::string decodeURIComponent(std::string_view text) {
    if (auto decoded = tryDecodeURIComponent(text))
        return std::move(*decoded);
    return std::string(text);
}

std::string escapeUser(std::string_view user) {
    // "a%20b" is decoded to "a b" and comes out as "a%20b" again, not "a%2520b". A user that
    // cannot be decoded, such as "50%", is encoded as it stands, to "50%25".
    const std::string encoded = encodeURIComponent(decodeURIComponent(user));
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            const char a = encoded[i + 1];
            char b = encoded[i + 2];
            if (b >= 'a' && b <= 'z')
                b = static_cast<char>(b - 'a' + 'A');
            // Zero means that the escape stays. "+49" arrives here as "%2B49" and leaves as "+49".
            char plain = 0;
            if (a == '3' && b == 'A')
                plain = ':';
            else if (a == '2' && b == 'B')
                plain = '+';
            else if (a == '3' && b == 'F')
                plain = '?';
            else if (a == '2' && b == 'F')
                plain = '/';
            if (plain) {
                out.push_back(plain);
                // Skips the two hex digits; the loop's own step passes the "%".
                i += 2;
                continue;
            }
        }
        out.push_back(encoded[i]);
    }
    return out;
}

}  // namespace vennari::sip
