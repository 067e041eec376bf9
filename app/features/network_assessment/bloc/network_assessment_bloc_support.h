// What the network assessment's state holder shares across the files it is split into: its
// limits and timings, and two small helpers.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace vennari::notes::network_assessment_detail {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

inline constexpr int kMaxRestarts = 2;
inline constexpr int kStuckLimit = 65;
inline constexpr int kEarlyStuckLimit = 30;
inline constexpr int kInitErrorLimit = 10;
inline constexpr int kCaptureLimit = 90;
inline constexpr auto kPollEvery = 1s;
inline constexpr auto kStartTimeout = 20s;
inline constexpr auto kCaptureEvery = 2s;
inline constexpr auto kRestartDelay = 2s;
inline constexpr auto kJustLaunched = 30s;

inline std::string flag(bool value) {
    return value ? "true" : "false";
}

inline Json valueOrNull(const Json& results, const char* key) {
    auto it = results.find(key);
    return it == results.end() ? Json() : *it;
}

}  // namespace vennari::notes::network_assessment_detail
