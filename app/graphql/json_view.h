// Read-only view over a decoded JSON value. SimdView (simd_view.h) has the same small interface.
// Generated readers are written once against this interface and instantiated for both: the
// general value (nlohmann, used when a caller holds a Json) and simdjson's document (used when
// decoding straight from the bytes of a response, which is many times faster).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/graphql/json.h"

namespace vennari::graphql {

// Int holds literals without fraction or exponent that fit int64; UInt the larger ones.
enum class JsonKind { Null, Bool, Int, UInt, Double, String, Array, Object };

class NlohmannView {
public:
    explicit NlohmannView(const Json& value) : _value(&value) {}

    JsonKind kind() const {
        switch (_value->type()) {
            case Json::value_t::null:
                return JsonKind::Null;
            case Json::value_t::boolean:
                return JsonKind::Bool;
            case Json::value_t::number_integer:
                return JsonKind::Int;
            case Json::value_t::number_unsigned:
                return _value->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())
                           ? JsonKind::Int
                           : JsonKind::UInt;
            case Json::value_t::number_float:
                return JsonKind::Double;
            case Json::value_t::string:
                return JsonKind::String;
            case Json::value_t::array:
                return JsonKind::Array;
            case Json::value_t::object:
                return JsonKind::Object;
            default:
                return JsonKind::Null;  // discarded and binary values never come from a parser
        }
    }
    bool getBool() const { return _value->get<bool>(); }
    int64_t getInt() const { return _value->get<int64_t>(); }
    double getDouble() const { return _value->get<double>(); }
    std::string_view getString() const { return _value->get_ref<const std::string&>(); }
    // Object member, or none when the key is absent.
    std::optional<NlohmannView> find(std::string_view key) const {
        auto it = _value->find(key);
        if (it == _value->end())
            return std::nullopt;
        return NlohmannView(*it);
    }
    // Every member of an object (the parser kept the last of a repeated key).
    template <class F>
    void forEachMember(F&& f) const {
        if (!_value->is_object())
            return;
        for (const auto& [key, value] : _value->items())
            f(std::string_view(key), NlohmannView(value));
    }
    std::size_t itemCount() const { return _value->is_array() ? _value->size() : 0; }
    template <class F>
    void forEachItem(F&& f) const {
        for (const auto& item : *_value)
            f(NlohmannView(item));
    }
    std::string text() const {
        return _value->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    Json toJson() const { return *_value; }

private:
    const Json* _value;
};

}  // namespace vennari::graphql
