// What the assistant panel's call tracker shares across the files it is split into: the texts
// its log lines write for absent values.
#pragma once

#include <optional>
#include <string>

namespace vennari::insights_panel_detail {

inline std::optional<std::string> idOrNone(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

inline std::string orNone(const std::string& text) {
    return text.empty() ? "<none>" : text;
}

inline std::string boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace vennari::insights_panel_detail
