// The value model of the standard method codec: what a method channel can carry.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vennari::channels {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, std::vector<float>>;

// Holds the variant rather than deriving from it: a recursive type deriving from std::variant
// makes C++20's comparison constraints depend on themselves.
class EncodableValue {
public:
    EncodableValue() = default;
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, EncodableValue> &&
             std::constructible_from<EncodableVariant, T>) EncodableValue(T&& value)
        : _value(std::forward<T>(value)) {}
    // Without this a string literal could pick the bool alternative.
    EncodableValue(const char* text) : _value(std::string(text)) {}

    const EncodableVariant& variant() const { return _value; }
    bool isNull() const { return std::holds_alternative<std::monostate>(_value); }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(_value);
    }
    // Throws std::bad_variant_access on the wrong kind.
    template <class T>
    const T& get() const {
        return std::get<T>(_value);
    }
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&_value);
    }
    // Any integer kind, widened; the codec picks int32 or int64 by size, so readers accept both.
    bool isInteger() const { return is<int32_t>() || is<int64_t>(); }
    int64_t longValue() const { return is<int32_t>() ? get<int32_t>() : get<int64_t>(); }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b);
    // Orders by kind, then by value; only map keys need it. `compare` is the three-way form
    // (negative, zero, positive) that the less-than is built on.
    friend int compare(const EncodableValue& a, const EncodableValue& b);
    friend bool operator<(const EncodableValue& a, const EncodableValue& b);

private:
    EncodableVariant _value;
};

int compare(const EncodableValue& a, const EncodableValue& b);

// Looks up a string key in a map value; null when `value` is not a map or lacks the key.
const EncodableValue* findKey(const EncodableValue& value, const std::string& key);

// A short human-readable rendering for logs and test failures.
std::string describe(const EncodableValue& value);

}  // namespace vennari::channels
