// Token: the signed-in user's OAuth tokens as one immutable value, read from an identity-server
// answer or from the record kept in secure storage. Its texts are secrets: nothing here logs.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"

namespace vennari {

struct Token {
    std::string accessToken;   // a JWT; empty when absent
    std::string refreshToken;  // empty when absent
    std::string idToken;       // empty when absent
    int64_t expiresIn = 0;     // seconds, as announced; 0 when absent or not a number
    WallTime expireTime{};
    std::string env;  // environment tag of a stored record; empty when absent

    // Never negative: zero once the expiry has passed.
    Microseconds remaining(WallTime now) const;
    // Whole minutes of remaining(), truncated.
    int64_t remainingMinutes(WallTime now) const;

    // An identity-server answer: the token expires `expires_in` seconds after `now`.
    static Token fromApi(const nlohmann::ordered_json& map, WallTime now);
    // The stored record: expiry from "expire_time", else `now` plus `expires_in`.
    static Token fromStorage(const nlohmann::ordered_json& map, WallTime now);
    // The stored record, every value a text, keys in their fixed order; "env" is always "prod".
    nlohmann::ordered_json toStorageRecord() const;

    friend bool operator==(const Token&, const Token&) = default;
};

// The local date-time of a token's expiry as log lines show it ("2025-03-04 10:59:58.000").
std::string localExpiryText(WallTime t);
// ISO 8601 local date-time without zone, with milliseconds and, when not zero, microseconds.
std::string localIsoText(WallTime t);

}  // namespace vennari
