/*
 * Strips sensitive parts from text before it is logged and scans text for marks that call for
 * special care. Address queries are cut out of free text, and authorization headers lose what
 * follows their scheme, one line at a time. The functions keep no state between calls. Since the
 * scans run over ordinary log text, they look for rare characters first and avoid copying where
 * nothing changes.
 */
#include "app/loggers/log_redaction.h"

#include <bit>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vennari {
namespace {

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Characters that end an address inside free text.
bool endsAddress(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' ||
           c == '>' || c == '`' || c == ',' || c == ')' || c == ']' || c == '}';
}

// The first "://" at or after `from`, found from its slashes: log text holds a colon in nearly
// every entry ("Router: ...") and a slash far more rarely. This runs on every log call.
size_t findSchemeMarker(std::string_view text, size_t from) {
    for (size_t slash = from + 1; slash + 1 < text.size(); ++slash) {
        const void* found = std::memchr(text.data() + slash, '/', text.size() - 1 - slash);
        if (!found)
            return std::string_view::npos;
        slash = size_t(static_cast<const char*>(found) - text.data());
        if (text[slash - 1] == ':' && text[slash + 1] == '/')
            return slash - 1;
    }
    return std::string_view::npos;
}

// Looks at the character at `i`, a dot or a slash: a dot may end the guard's part before its
// own dot, a slash may be the first of "://".
bool markAt(std::string_view text, size_t i, std::string_view guard, LogTextMarks& marks) {
    if (text[i] == '.') {
        // The guard is compared from its own first dot backwards: with "ab.cd" that dot is at 2,
        // so a dot at 10 compares the text from 8. A guard without a dot gives npos and never
        // matches.
        const size_t guardDot = guard.find('.');
        if (i >= guardDot && text.substr(i - guardDot, guard.size()) == guard)
            marks.guarded = true;
    } else if (i > 0 && i + 1 < text.size() && text[i - 1] == ':' && text[i + 1] == '/') {
        marks.address = true;
    }
    return marks.guarded;
}

}  // namespace

// The scan stops at the first guard match, so when `guarded` is set, `address` speaks only for the
// text before it.
LogTextMarks logTextMarks(std::string_view text, std::string_view guard) {
    LogTextMarks marks;
    const char* const data = text.data();
    const size_t size = text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time, both characters at once: log text holds few of either.
    if (size >= 16) {
        const __m128i dots = _mm_set1_epi8('.');
        const __m128i slashes = _mm_set1_epi8('/');
        const auto candidates = [&](size_t from) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
            return unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, dots), _mm_cmpeq_epi8(chunk, slashes))));
        };
        size_t from = 0;
        for (;; from += 16) {
            const bool last = from + 16 >= size;
            unsigned mask;
            if (last) {
                // The last sixteen bytes, without those already looked at.
                const size_t tail = size - 16;
                // With 20 bytes, `from` is 16 and the tail starts at 4; shifting by 12 leaves bits
                // 12 to 15, the positions 16 to 19 not yet examined.
                mask = candidates(tail) & (0xFFFFu << (from - tail));
                from = tail;
            } else {
                mask = candidates(from);
            }
            // Each set bit is a byte offset in the chunk, and clearing the lowest one each time
            // visits the candidates in text order.
            for (; mask; mask &= mask - 1) {
                if (markAt(text, from + size_t(std::countr_zero(mask)), guard, marks))
                    return marks;
            }
            if (last)
                return marks;
        }
    }
#endif
    for (size_t i = 0; i < size; ++i) {
        if ((data[i] == '.' || data[i] == '/') && markAt(text, i, guard, marks))
            return marks;
    }
    return marks;
}

std::optional<std::string> withoutAddressQueries(std::string_view text) {
    size_t marker = findSchemeMarker(text, 0);
    if (marker == std::string_view::npos)
        return std::nullopt;
    std::string out;
    size_t copied = 0;
    bool changed = false;
    while (marker != std::string_view::npos) {
        size_t start = marker;
        while (start > 0 && isSchemeChar(text[start - 1]))
            --start;
        size_t end = marker + 3;
        while (end < text.size() && !endsAddress(text[end]))
            ++end;
        size_t cut =
            start == marker ? std::string_view::npos : text.find_first_of("?#", marker + 3);
        if (cut != std::string_view::npos && cut < end) {
            out.append(text.substr(copied, cut - copied));
            copied = end;
            changed = true;
        }
        marker = findSchemeMarker(text, end);
    }
    if (!changed)
        return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

std::string maskCredentials(std::string_view line) {
    static constexpr std::string_view kHeader = "authorization:";
    // Lowercasing works byte by byte, so positions found in the copy hold for `line`. The name is
    // found anywhere, so "Proxy-Authorization:" matches too; "Authorization: Digest x" becomes
    // "Authorization: Digest ***".
    std::string lower(line);
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(kHeader);
    if (at == std::string::npos)
        return std::string(line);
    size_t scheme = at + kHeader.size();
    while (scheme < line.size() && line[scheme] == ' ')
        ++scheme;
    size_t end = scheme;
    while (end < line.size() && line[end] != ' ' && line[end] != '\r')
        ++end;
    size_t rest = end;
    while (rest < line.size() && line[rest] == ' ')
        ++rest;
    if (rest >= line.size() || line[rest] == '\r')
        return std::string(line);  // nothing after the scheme
    std::string masked(line.substr(0, end));
    masked += " ***";
    if (line.back() == '\r')
        masked += '\r';
    return masked;
}

std::string maskCredentialsInLines(std::string_view text) {
    std::string masked;
    masked.reserve(text.size());
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        const bool complete = end != std::string_view::npos;
        if (!complete)
            end = text.size();
        masked += maskCredentials(text.substr(from, end - from));
        if (complete)
            masked += '\n';
        // For a last line without a line feed this steps past the end and finishes the loop; no
        // line feed is added.
        from = end + 1;
    }
    return masked;
}

}  // namespace vennari
