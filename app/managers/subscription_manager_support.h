// The subscription manager's small helpers, shared by its feed code and its event handlers.
// Internal to the manager.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include "app/loggers/app_logger.h"
#include "app/services/stream_listener.h"

namespace vennari::subscription_detail {

using graphql::Json;

inline constexpr auto kStashLimit = std::chrono::seconds(300);
inline std::string flag(bool value) {
    return value ? "true" : "false";
}

inline std::string orNull(const std::optional<std::string>& value) {
    return value ? *value : "null";
}

template <class T>
inline std::string orNull(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

inline std::string mapText(const Json& json) {
    return json.dump();
}

}  // namespace vennari::subscription_detail
