// Field readers and writers that generated result types are made of. Every reader takes the
// record's object view, the record's type name and the key (for error messages) and follows the
// strict rules of result decoding: a required value must be present and of its kind, an optional
// one may be absent or null, nothing is converted between kinds except that an integer literal
// reads as a Double (the service writes 3 for 3.0, and refusing it would fail a whole page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/graphql/aws_scalars.h"
#include "app/graphql/date_time.h"
#include "app/graphql/decode_error.h"
#include "app/graphql/enum_support.h"
#include "app/graphql/json.h"
#include "app/graphql/json_view.h"

namespace vennari::graphql::decode {

[[noreturn]] inline void fail(std::string_view type, std::string_view key, std::string_view what) {
    std::string message(type);
    message += '.';
    message += key;
    message += ": ";
    message += what;
    throw TypeError(message);
}

// The member, or none when absent or null (null counts as absent for every kind of field).
template <class View>
std::optional<View> member(const View& object, std::string_view key) {
    auto value = object.find(key);
    if (!value || value->kind() == JsonKind::Null)
        return std::nullopt;
    return value;
}

// Scalars: accepts() says whether a value is of the kind, get() reads it.
template <class T>
struct Scalar;

template <>
struct Scalar<std::string> {
    static constexpr std::string_view kind = "String";
    template <class View>
    static bool accepts(const View& v) {
        return v.kind() == JsonKind::String;
    }
    template <class View>
    static std::string get(const View& v) {
        return std::string(v.getString());
    }
};

template <>
struct Scalar<int64_t> {
    static constexpr std::string_view kind = "Int";
    template <class View>
    static bool accepts(const View& v) {
        return v.kind() == JsonKind::Int;
    }
    template <class View>
    static int64_t get(const View& v) {
        return v.getInt();
    }
};

template <>
struct Scalar<double> {
    static constexpr std::string_view kind = "Double";
    template <class View>
    static bool accepts(const View& v) {
        return v.kind() == JsonKind::Double || v.kind() == JsonKind::Int ||
               v.kind() == JsonKind::UInt;
    }
    template <class View>
    static double get(const View& v) {
        return v.getDouble();
    }
};

template <>
struct Scalar<bool> {
    static constexpr std::string_view kind = "Bool";
    template <class View>
    static bool accepts(const View& v) {
        return v.kind() == JsonKind::Bool;
    }
    template <class View>
    static bool get(const View& v) {
        return v.getBool();
    }
};

template <class T, class View>
T requiredScalar(const View& object, std::string_view type, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        fail(type, key, "required value is missing");
    if (!Scalar<T>::accepts(*v))
        fail(type, key, std::string("expected ") + std::string(Scalar<T>::kind));
    return Scalar<T>::get(*v);
}

template <class T, class View>
std::optional<T> optionalScalar(const View& object, std::string_view type, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!Scalar<T>::accepts(*v))
        fail(type, key, std::string("expected ") + std::string(Scalar<T>::kind));
    return Scalar<T>::get(*v);
}

// Element readers for lists: each takes the element view, never null here.
template <class T>
struct ScalarElement {
    template <class View>
    T operator()(const View& v, std::string_view type, std::string_view key) const {
        if (!Scalar<T>::accepts(v))
            fail(type, key, std::string("list item: expected ") + std::string(Scalar<T>::kind));
        return Scalar<T>::get(v);
    }
};

template <class T>
struct ObjectElement {
    template <class View>
    T operator()(const View& v, std::string_view type, std::string_view key) const {
        if (v.kind() != JsonKind::Object)
            fail(type, key, "list item: expected an object");
        return T::read(v);
    }
};

template <SchemaEnum E>
struct EnumElement {
    template <class View>
    E operator()(const View& v, std::string_view, std::string_view) const {
        return enumFromView<E>(v);
    }
};

// An AWSJSON item: an object or the JSON text of one; anything else reads as none.
struct AwsJsonElement {
    template <class View>
    std::optional<Json> operator()(const View& v, std::string_view, std::string_view) const {
        return awsJsonFromView(v);
    }
};

// A list value; `nullableItems` lists hold std::optional elements and keep null items.
template <class Item, bool nullableItems, class Reader, class View>
auto readArray(const View& array, std::string_view type, std::string_view key, Reader reader) {
    using Element = std::conditional_t<nullableItems, std::optional<Item>, Item>;
    if (array.kind() != JsonKind::Array)
        fail(type, key, "expected a list");
    std::vector<Element> out;
    array.forEachItem([&](const View& item) {
        if (item.kind() == JsonKind::Null) {
            if constexpr (nullableItems) {
                out.emplace_back(std::nullopt);
                return;
            } else {
                fail(type, key, "list item is null");
            }
        }
        out.emplace_back(reader(item, type, key));
    });
    return out;
}

// A required list: absent or null gives an empty list.
template <class Item, bool nullableItems, class Reader, class View>
auto requiredList(const View& object, std::string_view type, std::string_view key, Reader reader) {
    auto v = member(object, key);
    using Element = std::conditional_t<nullableItems, std::optional<Item>, Item>;
    if (!v)
        return std::vector<Element>{};
    return readArray<Item, nullableItems>(*v, type, key, reader);
}

template <class Item, bool nullableItems, class Reader, class View>
auto optionalList(const View& object, std::string_view type, std::string_view key, Reader reader) {
    auto v = member(object, key);
    using Element = std::conditional_t<nullableItems, std::optional<Item>, Item>;
    if (!v)
        return std::optional<std::vector<Element>>{};
    return std::optional<std::vector<Element>>(
        readArray<Item, nullableItems>(*v, type, key, reader));
}

template <class T, class View>
T requiredObject(const View& object, std::string_view type, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        fail(type, key, "required object is missing");
    if (v->kind() != JsonKind::Object)
        fail(type, key, "expected an object");
    return T::read(*v);
}

template <class T, class View>
std::optional<T> optionalObject(const View& object, std::string_view type, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->kind() != JsonKind::Object)
        fail(type, key, "expected an object");
    return T::read(*v);
}

// A required enum that is absent reaches the converter as null: "Invalid JSON for enum: null".
template <SchemaEnum E, class View>
E requiredEnum(const View& object, std::string_view, std::string_view key) {
    auto v = object.find(key);
    if (!v)
        throw FormatError("Invalid JSON for enum: null");
    return enumFromView<E>(*v);
}

template <SchemaEnum E, class View>
std::optional<E> optionalEnum(const View& object, std::string_view, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        return std::nullopt;
    return enumFromView<E>(*v);
}

// Date-times: unreadable gives none; a required one then takes the current local time.
enum class DateKind { DateTime, Date, Time };

template <DateKind kind, class View>
std::optional<DateTime> optionalDate(const View& object, std::string_view, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        return std::nullopt;
    if constexpr (kind == DateKind::DateTime)
        return awsDateTimeFromView(*v);
    else if constexpr (kind == DateKind::Date)
        return awsDateFromView(*v);
    else
        return awsTimeFromView(*v);
}

template <DateKind kind, class View>
DateTime requiredDate(const View& object, std::string_view type, std::string_view key) {
    auto value = optionalDate<kind>(object, type, key);
    return value ? *value : nowLocal();
}

template <class View>
std::optional<Json> optionalAwsJson(const View& object, std::string_view, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        return std::nullopt;
    return awsJsonFromView(*v);
}

// Writers.
inline Json write(const std::string& v) {
    return v;
}
inline Json write(int64_t v) {
    return v;
}
inline Json write(double v) {
    return v;
}
inline Json write(bool v) {
    return v;
}
inline Json write(const DateTime& v) {
    return formatDateTime(v);
}
template <SchemaEnum E>
Json write(E v) {
    return enumToJson(v);
}
template <class T>
requires requires(const T& t) {
    t.toJson();
}
Json write(const T& v) {
    return v.toJson();
}
template <class T>
Json write(const std::optional<T>& v) {
    return v ? write(*v) : Json();
}
template <class T>
Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& item : v)
        out.push_back(write(item));
    return out;
}

// A list of AWSJSON items: each as its JSON text, none as null.
inline Json writeAwsJsonList(const std::vector<std::optional<Json>>& v) {
    Json out = Json::array();
    for (const auto& item : v) {
        auto text = awsJsonToJson(item);
        out.push_back(text ? Json(*text) : Json());
    }
    return out;
}

}  // namespace vennari::graphql::decode
