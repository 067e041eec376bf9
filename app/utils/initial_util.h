#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vennari {

// Two-letter avatar initials; the empty text unless both names are present and non-empty.
std::string initialUtil(std::optional<std::string_view> firstName,
                        std::optional<std::string_view> lastName);

}  // namespace vennari
