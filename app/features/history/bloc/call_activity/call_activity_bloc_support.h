// The call history holder's log helpers, shared by the files its code is split into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vennari::call_activity_detail {

// A value for the log: "null" when absent.
inline std::string text(const std::optional<std::string>& value) {
    return value ? *value : "null";
}
inline std::string text(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

}  // namespace vennari::call_activity_detail
