// The view of json_view.h over simdjson's DOM, for decoders that read straight from the bytes of a
// response. The DOM parser validates the whole document before anything is read, so a malformed
// response fails as a whole rather than in the middle of a record.
#pragma once

#include "app/graphql/simdjson.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/graphql/json_view.h"

namespace vennari::graphql {

class SimdView {
public:
    explicit SimdView(simdjson::dom::element value) : _value(value), _kind(kindOf(value)) {}

    // Read once: the readers ask for it two or three times per value.
    JsonKind kind() const { return _kind; }
    bool getBool() const { return _value.get_bool().value_unsafe(); }
    int64_t getInt() const { return _value.get_int64().value_unsafe(); }
    // Also for integer literals: the Double readers accept them (see decode_support.h).
    double getDouble() const {
        switch (_value.type()) {
            case simdjson::dom::element_type::INT64:
                return double(_value.get_int64().value_unsafe());
            case simdjson::dom::element_type::UINT64:
                return double(_value.get_uint64().value_unsafe());
            default:
                return _value.get_double().value_unsafe();
        }
    }
    std::string_view getString() const { return _value.get_string().value_unsafe(); }
    // Where a key repeats, the last one counts, as in the general value and in JavaScript.
    std::optional<SimdView> find(std::string_view key) const {
        simdjson::dom::object object;
        if (_value.get_object().get(object) != simdjson::SUCCESS)
            return std::nullopt;
        std::optional<SimdView> found;
        for (auto field : object)
            if (field.key == key)
                found.emplace(field.value);
        return found;
    }
    // Every member of an object, in the order of the text (repeated keys included).
    template <class F>
    void forEachMember(F&& f) const {
        simdjson::dom::object object;
        if (_value.get_object().get(object) != simdjson::SUCCESS)
            return;
        for (auto field : object)
            f(field.key, SimdView(field.value));
    }
    // The items of an array (none for another kind), without walking them.
    std::size_t itemCount() const {
        simdjson::dom::array array;
        if (_value.get_array().get(array) != simdjson::SUCCESS)
            return 0;
        return array.size();
    }
    template <class F>
    void forEachItem(F&& f) const {
        simdjson::dom::array array;
        if (_value.get_array().get(array) != simdjson::SUCCESS)
            return;
        for (simdjson::dom::element item : array)
            f(SimdView(item));
    }
    std::string text() const { return simdjson::minify(_value); }
    Json toJson() const;

private:
    static JsonKind kindOf(simdjson::dom::element value) {
        switch (value.type()) {
            case simdjson::dom::element_type::NULL_VALUE:
                return JsonKind::Null;
            case simdjson::dom::element_type::BOOL:
                return JsonKind::Bool;
            case simdjson::dom::element_type::INT64:
                return JsonKind::Int;
            case simdjson::dom::element_type::UINT64:
                return JsonKind::UInt;
            case simdjson::dom::element_type::DOUBLE:
                return JsonKind::Double;
            case simdjson::dom::element_type::STRING:
                return JsonKind::String;
            case simdjson::dom::element_type::ARRAY:
                return JsonKind::Array;
            case simdjson::dom::element_type::OBJECT:
                return JsonKind::Object;
        }
        return JsonKind::Null;
    }

    simdjson::dom::element _value;
    JsonKind _kind;
};

}  // namespace vennari::graphql
