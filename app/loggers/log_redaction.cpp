#include "app/loggers/log_redaction.h"

#include <cctype>
#include <cstring>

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

}  // namespace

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
        from = end + 1;
    }
    return masked;
}

}  // namespace vennari
