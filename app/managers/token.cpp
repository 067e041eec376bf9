/*
 * Converts tokens between JSON maps and Token values and formats their times. Both readers share
 * fromMap, which takes each value as text first, so 3600 and "3600" mean the same; they differ in
 * where the expiry comes from. The record written by toStorageRecord is the shape fromStorage
 * reads back.
 */
#include "app/managers/token.h"

#include <charconv>
#include <cstdio>

#include "app/utils/date_time_text.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

// A map value as text: texts as they are, numbers and flags by their JSON form, null or
// missing as the empty text.
std::string textOf(const Json& map, const char* key) {
    if (!map.is_object())
        return {};
    auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    return found->dump();
}

// The whole text has to be one number: "3600" gives 3600, while "3600.5", an empty text or an
// overflowing number gives 0. The plus sign is skipped by hand because from_chars does not accept
// one.
int64_t integerOf(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (!text.empty() && *begin == '+')
        ++begin;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end)
        return 0;
    return value;
}

Token fromMap(const Json& map) {
    Token token;
    token.accessToken = textOf(map, "access_token");
    token.refreshToken = textOf(map, "refresh_token");
    token.idToken = textOf(map, "id_token");
    token.expiresIn = integerOf(textOf(map, "expires_in"));
    token.env = textOf(map, "env");
    return token;
}

}  // namespace

Microseconds Token::remaining(WallTime now) const {
    return expireTime > now ? expireTime - now : Microseconds(0);
}

int64_t Token::remainingMinutes(WallTime now) const {
    return std::chrono::duration_cast<std::chrono::minutes>(remaining(now)).count();
}

Token Token::fromApi(const Json& map, WallTime now) {
    Token token = fromMap(map);
    token.expireTime = now + std::chrono::seconds(token.expiresIn);
    return token;
}

Token Token::fromStorage(const Json& map, WallTime now) {
    Token token = fromMap(map);
    std::optional<DateTime> stored;
    if (map.is_object() && map.contains("expire_time") && map["expire_time"].is_string())
        stored = parseDateTime(map["expire_time"].get<std::string>());
    // An "expire_time" that is present but cannot be parsed falls back in the same way as a
    // missing one.
    token.expireTime = stored ? *stored : now + std::chrono::seconds(token.expiresIn);
    return token;
}

Json Token::toStorageRecord() const {
    return Json{{"access_token", accessToken},
                {"id_token", idToken},
                {"refresh_token", refreshToken},
                {"expires_in", std::to_string(expiresIn)},
                {"expire_time", localIsoText(expireTime)},
                {"env", "prod"}};
}

std::string localExpiryText(WallTime t) {
    return toDefaultText(t, false);
}

std::string localIsoText(WallTime t) {
    const CivilTime c = toLocalCivil(t);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second, c.microsecond / 1000);
    std::string out(text);
    // The last three digits follow directly on the milliseconds: 123456 microseconds give
    // ".123456", 5007 give ".005007", and 123000 stay ".123".
    if (c.microsecond % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", c.microsecond % 1000);
        out += text;
    }
    return out;
}

}  // namespace vennari
