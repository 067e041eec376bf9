/*
 * Converts between UTF-8 and wide strings one code point at a time, with a helper that appends
 * each code point in the target encoding. An unpaired surrogate or a sequence cut short becomes
 * U+FFFD, and conversion goes on after it.
 */
#include "plugin/wide_text.h"

#include <cstdint>

namespace vennari_kit {
namespace {

// Writes one to four bytes depending on the value; U+20AC takes the third branch and becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// With a 16-bit wchar_t, values from 0x10000 need a surrogate pair: U+1F600 leaves 0xF600, which
// splits into D83D and DE00.
void appendWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += wchar_t(0xD800 + (c >> 10));
            out += wchar_t(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += wchar_t(c);
}

}  // namespace

std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = char32_t(uint32_t(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                const char32_t low = char32_t(uint32_t(text[i + 1]));
                if (low >= 0xDC00 && low < 0xE000) {
                    // Reverses the split in appendWide; the extra increment skips the low half
                    // just used.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = uint8_t(text[i]);
        // A byte that cannot start a sequence keeps this value and is consumed alone.
        char32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b >> 5) == 0x6) {
            len = 2;
        } else if ((b >> 4) == 0xE) {
            len = 3;
        } else if ((b >> 3) == 0x1E) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > text.size()) {
                // The text ends inside the sequence, so only the lead byte is replaced and the
                // next byte is examined afresh.
                len = 1;
            } else {
                // The mask removes the length bits of the lead byte; for three bytes it is 0x0F.
                c = b & (0x7F >> len);
                for (size_t k = 1; k < len; ++k) {
                    const auto cont = uint8_t(text[i + k]);
                    if ((cont >> 6) != 0x2) {
                        c = 0xFFFD;
                        // Stops before the offending byte so that it is decoded in its own right:
                        // E2 41 42 yields U+FFFD, A, B.
                        len = k;
                        break;
                    }
                    c = (c << 6) | (cont & 0x3F);
                }
            }
        }
        appendWide(out, c);
        i += len;
    }
    return out;
}

}  // namespace vennari_kit
