#include "app/loggers/log_redaction.h"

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

}  // namespace

std::optional<std::string> withoutAddressQueries(std::string_view text) {
    size_t marker = text.find("://");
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
        marker = text.find("://", end);
    }
    if (!changed)
        return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

}  // namespace vennari
