#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vennari {

// Two-letter avatar initials; the empty text unless both names are present and non-empty.
std::string initialUtil(std::optional<std::string_view> firstName,
                        std::optional<std::string_view> lastName);

// The letters of an initials avatar: the first letter of each trimmed name when it is a Latin
// letter (a name that starts with a mark or a digit gives none), upper-cased; else the trimmed
// fallback label upper-cased; else from the number: "?" when empty, its last two digits, its
// one digit, or its first character when it has none.
std::string entityInitials(std::string_view firstName, std::string_view lastName,
                           std::string_view number, std::string_view fallback = {});

}  // namespace vennari
