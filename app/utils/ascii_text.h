#pragma once
// ASCII digits, white space and trimming for the texts of phone numbers, dates and entity
// fields: the "C" locale's classes (white space is space, \t, \n, \v, \f and \r), whatever the
// user's locale.
#include <string>
#include <string_view>

namespace vennari::ascii {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text without its leading and trailing white space: a view into the same characters.
constexpr std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The same as a text of its own.
inline std::string trim(std::string_view s) {
    return std::string(trimmed(s));
}

// ASCII letters in lower case; every other byte (UTF-8 included) as it is.
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// ASCII letters in upper case; every other byte as it is. Keys and codes of the protocols and
// the service are ASCII: the C library's toupper would follow the user's locale.
inline std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

}  // namespace vennari::ascii
