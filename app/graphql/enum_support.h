// What every schema enum shares. The generator writes, per enum, `enum class E` with the schema's
// values in order and a last value Unknown, and an EnumInfo<E> giving its type name and value
// names; the conversions below then serve every enum alike.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/graphql/decode_error.h"
#include "app/graphql/json.h"
#include "app/graphql/json_view.h"

namespace vennari::graphql {

template <class E>
struct EnumInfo;

template <class E>
concept SchemaEnum = std::is_enum_v<E> && requires {
    { EnumInfo<E>::typeName } -> std::convertible_to<std::string_view>;
    EnumInfo<E>::names;
};

// The value's name: its wire string ("Unknown" for Unknown).
template <SchemaEnum E>
constexpr std::string_view enumName(E value) {
    const auto index = static_cast<size_t>(value);
    return index < EnumInfo<E>::names.size() ? EnumInfo<E>::names[index]
                                             : std::string_view("Unknown");
}

// {"value": name}: the form of enums in inputs' maps and in records' JSON.
template <SchemaEnum E>
Json enumToJson(E value) {
    Json out = Json::object();
    out["value"] = enumName(value);
    return out;
}

// "UserRole.ADMIN".
template <SchemaEnum E>
std::string enumToString(E value) {
    std::string out(EnumInfo<E>::typeName);
    out += '.';
    out += enumName(value);
    return out;
}

// Exact, case-sensitive comparison in schema order; no match gives Unknown.
template <SchemaEnum E>
constexpr E enumFromName(std::string_view name) {
    for (size_t i = 0; i < EnumInfo<E>::names.size(); ++i)
        if (EnumInfo<E>::names[i] == name)
            return static_cast<E>(i);
    return E::Unknown;
}

// A name, or an object holding the name under "value" (other entries ignored). An object whose
// "value" is missing or not text is a TypeError; any other kind, null included, a FormatError.
template <SchemaEnum E, class View>
E enumFromView(const View& v) {
    switch (v.kind()) {
        case JsonKind::String:
            return enumFromName<E>(v.getString());
        case JsonKind::Object: {
            auto inner = v.find("value");
            if (!inner || inner->kind() != JsonKind::String)
                throw TypeError(std::string(EnumInfo<E>::typeName) + ": \"value\" is not a text");
            return enumFromName<E>(inner->getString());
        }
        default:
            throw FormatError("Invalid JSON for enum: " + v.text());
    }
}

template <SchemaEnum E>
E enumFromJson(const Json& value) {
    return enumFromView<E>(NlohmannView(value));
}

}  // namespace vennari::graphql
