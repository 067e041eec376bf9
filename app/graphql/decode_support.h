// Field readers and writers that generated result types are made of. Every reader takes the
// record's object view, the record's type name and the key (for error messages) and follows the
// strict rules of result decoding: a required value must be present and of its kind, an optional
// one may be absent or null, nothing is converted between kinds except that an integer literal
// reads as a Double (the service writes 3 for 3.0, and refusing it would fail a whole page).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// An object's members under the keys a record reads, found in one pass over the object. A view's
// own find() scans the whole object for every key (the last of a repeated key counts), which costs
// the square of the member count per record; here each member is filed under its key's place once,
// the last of a repeated key overwriting the earlier, and the readers, which ask for the keys in
// the same order, find each with one comparison. Keys the record does not read are passed over.
template <class View, std::size_t N>
class Members {
public:
    Members(const View& object, const std::array<std::string_view, N>& keys) : _keys(keys) {
        std::size_t next = 0;
        object.forEachMember([&](std::string_view key, const View& value) {
            const std::size_t at = placeOf(key, next);
            if (at == N)
                return;
            _values[at] = value;
            next = at + 1;
        });
    }
    std::optional<View> find(std::string_view key) const {
        const View* value = findValue(key);
        return value ? std::optional<View>(*value) : std::nullopt;
    }
    // The same member where it is filed (null when absent), for the readers: no copy of the view.
    const View* findValue(std::string_view key) const {
        const std::size_t at = placeOf(key, _cursor);
        if (at == N)
            return nullptr;
        _cursor = at + 1;
        return _values[at] ? &*_values[at] : nullptr;
    }

private:
    std::size_t placeOf(std::string_view key, std::size_t hint) const {
        // The generated readers pass the table's own keys, so their address is enough.
        if (hint < N && ((_keys[hint].data() == key.data() && _keys[hint].size() == key.size()) ||
                         sameKey(_keys[hint], key)))
            return hint;
        for (std::size_t i = 0; i < N; ++i)
            if (sameKey(_keys[i], key))
                return i;
        return N;
    }

    // Keys are short: compared in line, eight or four bytes at a time rather than through memcmp,
    // the last word overlapping the one before it instead of a byte-by-byte tail.
    static bool sameKey(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size())
            return false;
        const char* x = a.data();
        const char* y = b.data();
        if (n >= 8) {
            for (std::size_t at = 0; at + 8 < n; at += 8)
                if (word<std::uint64_t>(x + at) != word<std::uint64_t>(y + at))
                    return false;
            return word<std::uint64_t>(x + n - 8) == word<std::uint64_t>(y + n - 8);
        }
        if (n >= 4)
            return word<std::uint32_t>(x) == word<std::uint32_t>(y) &&
                   word<std::uint32_t>(x + n - 4) == word<std::uint32_t>(y + n - 4);
        for (std::size_t at = 0; at < n; ++at)
            if (x[at] != y[at])
                return false;
        return true;
    }
    template <class Word>
    static Word word(const char* at) {
        Word w;
        std::memcpy(&w, at, sizeof w);
        return w;
    }

    const std::array<std::string_view, N>& _keys;
    std::array<std::optional<View>, N> _values;
    mutable std::size_t _cursor = 0;
};

// The member, or none when absent or null (null counts as absent for every kind of field).
template <class View>
auto member(const View& object, std::string_view key) -> decltype(object.find(key)) {
    auto value = object.find(key);
    if (!value || value->kind() == JsonKind::Null)
        return std::nullopt;
    return value;
}

// The same for a record's filed members, by where the member is filed.
template <class View, std::size_t N>
const View* member(const Members<View, N>& object, std::string_view key) {
    const View* value = object.findValue(key);
    return value && value->kind() != JsonKind::Null ? value : nullptr;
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
    // The text in place, for a reader that builds the string where it is kept.
    template <class View>
    static std::string_view read(const View& v) {
        return v.getString();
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

// What a reader builds the value from: the text for a string, the value itself otherwise.
template <class T, class View>
decltype(auto) scalarSource(const View& v) {
    if constexpr (requires { Scalar<T>::read(v); })
        return Scalar<T>::read(v);
    else
        return Scalar<T>::get(v);
}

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

// The same rules, read into the record's own member: a string is built once, in its place, from
// the text, where the value readers above build it, move it into an optional and move that again
// into the record (two more copies of every short string). An absent optional leaves the member
// none, as assigning the value reader's result would.
template <class T, class View>
void requiredScalarInto(T& into, const View& object, std::string_view type, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        fail(type, key, "required value is missing");
    if (!Scalar<T>::accepts(*v))
        fail(type, key, std::string("expected ") + std::string(Scalar<T>::kind));
    if constexpr (std::is_same_v<T, std::string>)
        into.assign(Scalar<T>::read(*v));
    else
        into = Scalar<T>::get(*v);
}

template <class T, class View>
void optionalScalarInto(std::optional<T>& into, const View& object, std::string_view type,
                        std::string_view key) {
    auto v = member(object, key);
    if (!v) {
        into.reset();
        return;
    }
    if (!Scalar<T>::accepts(*v))
        fail(type, key, std::string("expected ") + std::string(Scalar<T>::kind));
    into.emplace(scalarSource<T>(*v));
}

// Element readers for lists: each takes the element view, never null here. A string item comes
// back as its text, which the list builds its item from in place.
template <class T>
struct ScalarElement {
    template <class View>
    decltype(auto) operator()(const View& v, std::string_view type, std::string_view key) const {
        if (!Scalar<T>::accepts(v))
            fail(type, key, std::string("list item: expected ") + std::string(Scalar<T>::kind));
        return scalarSource<T>(v);
    }
};

// A record made for its reader to fill, without zeroing it first: `T()` clears the whole record
// (23 KB for a call with its parties) only for the reader to assign every field again, while
// `T t;` leaves each field to its own constructor. Converted in place (`emplace(Unfilled<T>{})`),
// so no record is moved.
// The record is returned in place, never copied, so its unset scalars are read by no one before
// the reader assigns them; g++ sees the return as a use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class T>
struct Unfilled {
    operator T() const {
        T record;
        return record;
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <class T>
struct ObjectElement {
    // Fills an item already in its place in the list: a record moved into a list costs as much
    // as one read again, member by member.
    template <class View>
    void into(T& record, const View& v, std::string_view type, std::string_view key) const {
        if (v.kind() != JsonKind::Object)
            fail(type, key, "list item: expected an object");
        T::readInto(v, record);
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
    out.reserve(array.itemCount());
    array.forEachItem([&](const View& item) {
        if (item.kind() == JsonKind::Null) {
            if constexpr (nullableItems) {
                out.emplace_back(std::nullopt);
                return;
            } else {
                fail(type, key, "list item is null");
            }
        }
        if constexpr (requires { reader.into(std::declval<Item&>(), item, type, key); }) {
            if constexpr (nullableItems)
                reader.into(out.emplace_back(std::in_place, Unfilled<Item>{}).value(), item, type,
                            key);
            else
                reader.into(out.emplace_back(Unfilled<Item>{}), item, type, key);
        } else {
            out.emplace_back(reader(item, type, key));
        }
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

// Objects are read into the record's own member, so that a nested record is never moved.
template <class T, class View>
void requiredObject(T& into, const View& object, std::string_view type, std::string_view key) {
    auto v = member(object, key);
    if (!v)
        fail(type, key, "required object is missing");
    if (v->kind() != JsonKind::Object)
        fail(type, key, "expected an object");
    T::readInto(*v, into);
}

template <class T, class View>
void optionalObject(std::optional<T>& into, const View& object, std::string_view type,
                    std::string_view key) {
    auto v = member(object, key);
    if (!v)
        return;
    if (v->kind() != JsonKind::Object)
        fail(type, key, "expected an object");
    T::readInto(*v, into.emplace(Unfilled<T>{}));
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
