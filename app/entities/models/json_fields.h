#pragma once
// Reading and writing the fields of the entities' JSON maps. A value of the wrong kind for its
// key is a conversion failure (JsonConversionError) that reaches the caller; absent and null
// read as none.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/utils/date_time_text.h"

namespace vennari {

using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;

struct JsonConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace json_fields {

// The error of a required key that is absent or null.
[[noreturn]] void failMissing(const char* key);
const Json* find(const Json& m, const char* key);

std::optional<std::string> optText(const Json& m, const char* key);
std::string reqText(const Json& m, const char* key);
std::string textOr(const Json& m, const char* key, std::string fallback);
std::optional<bool> optFlag(const Json& m, const char* key);
// Integers only: a real number fails.
std::optional<std::int64_t> optInt(const Json& m, const char* key);
// Any number, truncated toward zero.
std::optional<std::int64_t> optTruncated(const Json& m, const char* key);
std::int64_t reqTruncated(const Json& m, const char* key);
// Any number, as a real.
std::optional<double> optReal(const Json& m, const char* key);
// Absent or null gives an empty list; every element must be text.
std::vector<std::string> textList(const Json& m, const char* key);
std::optional<std::vector<std::string>> optTextList(const Json& m, const char* key);
// Text parsed as a date-time; none when absent, null or unparsable; a non-text fails.
std::optional<DateTime> optDateTime(const Json& m, const char* key);
// Text parsed as a date-time; absent, null, non-text or unparsable fail.
DateTime reqDateTime(const Json& m, const char* key);
const Json* optMap(const Json& m, const char* key);

template <class T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
inline Json orNull(const std::optional<DateTime>& v) {
    return v ? Json(toIso8601String(*v)) : Json(nullptr);
}

template <class T>
void putIfSet(Json& m, const char* key, const std::optional<T>& v) {
    if (v)
        m[key] = *v;
}
inline void putIfSet(Json& m, const char* key, const std::optional<DateTime>& v) {
    if (v)
        m[key] = toIso8601String(*v);
}

Json textArray(const std::vector<std::string>& v);

}  // namespace json_fields
}  // namespace vennari
