#pragma once
// The writing of a stored record's JSON form (the generated toJson() of a record marked `json`
// in app/graphql/records.table): a timestamp as ISO-8601 UTC text, a list as an array (an absent
// item as null), a linked record as its own JSON form, other values as themselves. put() leaves
// an absent optional value out, putOrNull() writes it as null.
//
// Include it only from generated sources.
#include <optional>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_storage/object_db/schema.h"
#include "app/utils/date_time_text.h"

namespace vennari::storage::json {

using Json = nlohmann::ordered_json;

template <class T>
Json value(const T& v);

template <class T>
Json item(const T& v) {
    return value(v);
}
template <class T>
Json item(const std::optional<T>& v) {
    return v ? value(*v) : Json(nullptr);
}

template <class T>
Json value(const T& v) {
    if constexpr (std::is_same_v<T, Timestamp>) {
        return toIso8601String(v);
    } else if constexpr (requires { v.toJson(); }) {
        return v.toJson();
    } else if constexpr (requires {
                             v.begin();
                             typename T::value_type;
                         } &&
                         !std::is_same_v<T, std::string>) {
        Json out = Json::array();
        for (const auto& each : v)
            out.push_back(item(each));
        return out;
    } else {
        return Json(v);
    }
}

template <class T>
void put(Json& m, const char* key, const T& v) {
    m[key] = value(v);
}
template <class T>
void put(Json& m, const char* key, const std::optional<T>& v) {
    if (v)
        m[key] = value(*v);
}
template <class T>
void putOrNull(Json& m, const char* key, const std::optional<T>& v) {
    m[key] = v ? value(*v) : Json(nullptr);
}

}  // namespace vennari::storage::json
