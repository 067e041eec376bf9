// What generated input classes are made of: the Required wrapper that makes a constructor argument
// mandatory (leaving it out of the designated initialiser does not compile), list conversion, and
// the accessors that read a key of the input's map back.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/graphql/decode_error.h"
#include "app/graphql/decode_support.h"
#include "app/graphql/json.h"
#include "app/graphql/json_view.h"

namespace vennari::graphql::input {

template <class T>
class Required {
public:
    Required(T value) : _value(std::move(value)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Required>) Required(U&& value)
        : _value(std::forward<U>(value)) {}
    // {"a", "b"} for a list argument.
    template <class X = T>
    requires requires {
        typename X::value_type;
    } && std::is_constructible_v<X, std::initializer_list<typename X::value_type>> Required(
        std::initializer_list<typename X::value_type> items)
        : _value(items) {
    }

    const T& get() const { return _value; }

private:
    T _value;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A new list of the converted items; null items (of lists whose items may be null) are left out.
template <class T, class F>
Json list(const std::vector<T>& items, F convert) {
    Json out = Json::array();
    for (const auto& item : items) {
        if constexpr (IsOptional<T>::value) {
            if (!item)
                continue;
        }
        out.push_back(convert(item));
    }
    return out;
}

// Reads a key of a map back as T (a scalar type): TypeError when absent, null or another kind.
template <class T>
T requiredAt(const Json& map, std::string_view cls, std::string_view key) {
    if (!map.is_object())
        decode::fail(cls, key, "not a map");
    return decode::requiredScalar<T>(NlohmannView(map), cls, key);
}

// The same, none when absent or null.
template <class T>
std::optional<T> optionalAt(const Json& map, std::string_view cls, std::string_view key) {
    if (!map.is_object())
        decode::fail(cls, key, "not a map");
    return decode::optionalScalar<T>(NlohmannView(map), cls, key);
}

}  // namespace vennari::graphql::input
