#pragma once
// JsonTable<T>: the fields of one entity type, listed once in its .cpp file, from which the
// type's JSON map is read and written and, where the type's equality is not the defaulted one,
// that equality computed.
//
//   const JsonTable<Voicemail>& table() {
//       static const JsonTable<Voicemail> t = JsonTable<Voicemail>()
//           .add("id", &Voicemail::id, field::required)
//           .add("isRead", &Voicemail::isRead)
//           .add("contactMapping", &Voicemail::contactMapping);
//       return t;
//   }
//
// Keys are written in table order. How a value reads and writes follows from the member's type
// (the json_fields readers, so errors and their texts are those of json_fields) and from the
// rules below. A nested entity (std::optional<S>, std::vector<S>, ...) reads and writes through
// S::fromJson and S::toJson. Irregular fields keep a small hand-written hook.
//
// Include this only from .cpp files: the per-member templates stay out of the entity headers.
#include <concepts>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "app/entities/models/json_fields.h"

namespace vennari {

using FieldRules = unsigned;

namespace field {
// An absent value leaves its key out (by default it is written as null).
inline constexpr FieldRules omitAbsent = 1u << 0;
// Absent or null fails the read (text, integer, date-time).
inline constexpr FieldRules required = 1u << 1;
// An integer accepts any number, truncated toward zero (by default a real fails).
inline constexpr FieldRules truncated = 1u << 2;
// An optional date-time that is present but does not parse fails (by default it reads as none).
inline constexpr FieldRules strictDate = 1u << 3;
// An optional text reads absent or null as the empty text.
inline constexpr FieldRules emptyIfAbsent = 1u << 4;
inline constexpr FieldRules notRead = 1u << 5;
inline constexpr FieldRules notWritten = 1u << 6;
inline constexpr FieldRules notCompared = 1u << 7;
// Held and compared, but no part of the JSON.
inline constexpr FieldRules compareOnly = notRead | notWritten;
}  // namespace field

namespace json_table_detail {

template <class M>
struct Tag {};

// How one member type moves between a field and a map entry; `field` points at the member.
struct Codec {
    void (*read)(const Json& map, const char* key, void* field, FieldRules rules) = nullptr;
    void (*write)(Json& map, const char* key, const void* field, FieldRules rules) = nullptr;
    bool (*equal)(const void* a, const void* b) = nullptr;
};

// Plain values (json_table.cpp).
Codec codecFor(Tag<std::string>);
Codec codecFor(Tag<OptText>);
Codec codecFor(Tag<bool>);
Codec codecFor(Tag<std::optional<bool>>);
Codec codecFor(Tag<std::int64_t>);
Codec codecFor(Tag<std::optional<std::int64_t>>);
Codec codecFor(Tag<double>);
Codec codecFor(Tag<std::optional<double>>);
Codec codecFor(Tag<DateTime>);
Codec codecFor(Tag<std::optional<DateTime>>);
Codec codecFor(Tag<std::vector<std::string>>);
Codec codecFor(Tag<std::optional<std::vector<std::string>>>);
// A map kept as it came.
Codec codecFor(Tag<std::optional<Json>>);

// Writes an absent value as null, or nothing when the rules say omitAbsent.
void putAbsent(Json& map, const char* key, FieldRules rules);
// The entry of a list of nested entities: null or absent gives null; not a list fails.
const Json* listEntry(const Json& map, const char* key);
[[noreturn]] void failListOfMaps(const char* key);

// A type compares by its operator==, else by sameFields (its table's equality, declared beside
// the type's table); a type with neither leaves its fields out of any table equality.
template <class S>
constexpr bool comparable = std::equality_comparable<S> || requires(const S& a) {
    sameFields(a, a);
};

template <class S>
bool sameValue(const S& a, const S& b) {
    if constexpr (std::equality_comparable<S>)
        return a == b;
    else
        return sameFields(a, b);
}

template <class M>
bool equalAs(const void* a, const void* b) {
    return sameValue(*static_cast<const M*>(a), *static_cast<const M*>(b));
}

template <class S>
bool equalOptional(const void* a, const void* b) {
    const auto& x = *static_cast<const std::optional<S>*>(a);
    const auto& y = *static_cast<const std::optional<S>*>(b);
    if (!x || !y)
        return !x && !y;
    return sameValue(*x, *y);
}

// Lists compare by operator== when their entries have one (std::vector's own is unconstrained).
template <class M, class Entry>
constexpr bool (*equalOf())(const void*, const void*) {
    if constexpr (std::equality_comparable<Entry>)
        return equalAs<M>;
    else
        return nullptr;
}

template <class S>
constexpr bool readable = requires(const Json& m) {
    S::fromJson(m);
};

template <class S>
S readMap(const Json& value) {
    if constexpr (readable<S>)
        return S::fromJson(value);
    else
        throw std::logic_error("JsonTable: a nested type without fromJson was read");
}

template <class S>
Json listOf(const std::vector<S>& list) {
    Json a = Json::array();
    for (const auto& e : list)
        a.push_back(e.toJson());
    return a;
}

template <class S>
std::vector<S> readListOfMaps(const Json& list, const char* key) {
    std::vector<S> out;
    for (const auto& e : list) {
        if (!e.is_object())
            failListOfMaps(key);
        out.push_back(readMap<S>(e));
    }
    return out;
}

// A nested entity: read from a map entry (anything else fails), written as its map.
template <class S>
Codec codecFor(Tag<std::optional<S>>) {
    Codec c;
    c.read = [](const Json& m, const char* key, void* f, FieldRules) {
        if (const Json* v = json_fields::optMap(m, key))
            *static_cast<std::optional<S>*>(f) = readMap<S>(*v);
    };
    c.write = [](Json& m, const char* key, const void* f, FieldRules rules) {
        if (const auto& v = *static_cast<const std::optional<S>*>(f))
            m[key] = v->toJson();
        else
            putAbsent(m, key, rules);
    };
    if constexpr (comparable<S>)
        c.equal = equalOptional<S>;
    return c;
}

// A list of nested entities, each a map; absent or null reads as the empty list.
template <class S>
Codec codecFor(Tag<std::vector<S>>) {
    Codec c;
    c.read = [](const Json& m, const char* key, void* f, FieldRules) {
        if (const Json* v = listEntry(m, key))
            *static_cast<std::vector<S>*>(f) = readListOfMaps<S>(*v, key);
    };
    c.write = [](Json& m, const char* key, const void* f, FieldRules) {
        m[key] = listOf(*static_cast<const std::vector<S>*>(f));
    };
    c.equal = equalOf<std::vector<S>, S>();
    return c;
}

template <class S>
Codec codecFor(Tag<std::optional<std::vector<S>>>) {
    Codec c;
    c.read = [](const Json& m, const char* key, void* f, FieldRules) {
        if (const Json* v = listEntry(m, key))
            *static_cast<std::optional<std::vector<S>>*>(f) = readListOfMaps<S>(*v, key);
    };
    c.write = [](Json& m, const char* key, const void* f, FieldRules rules) {
        if (const auto& v = *static_cast<const std::optional<std::vector<S>>*>(f))
            m[key] = listOf(*v);
        else
            putAbsent(m, key, rules);
    };
    c.equal = equalOf<std::optional<std::vector<S>>, S>();
    return c;
}

// A list whose entries may be null; every other entry is read by S::fromJson as it is.
template <class S>
Codec codecFor(Tag<std::optional<std::vector<std::optional<S>>>>) {
    using List = std::optional<std::vector<std::optional<S>>>;
    Codec c;
    c.read = [](const Json& m, const char* key, void* f, FieldRules) {
        const Json* v = listEntry(m, key);
        if (!v)
            return;
        std::vector<std::optional<S>> list;
        for (const auto& e : *v) {
            if (e.is_null())
                list.emplace_back(std::nullopt);
            else
                list.emplace_back(readMap<S>(e));
        }
        *static_cast<List*>(f) = std::move(list);
    };
    c.write = [](Json& m, const char* key, const void* f, FieldRules rules) {
        const auto& v = *static_cast<const List*>(f);
        if (!v)
            return putAbsent(m, key, rules);
        Json a = Json::array();
        for (const auto& e : *v)
            a.push_back(e ? e->toJson() : Json(nullptr));
        m[key] = std::move(a);
    };
    c.equal = equalOf<List, S>();
    return c;
}

// The type-independent part of a table; objects are reached by the members' offsets.
class Fields {
public:
    using ReadHook = void (*)();  // a typed hook, cast back by its trampoline
    struct Field {
        const char* key = nullptr;
        std::ptrdiff_t offset = -1;  // -1 for a hook without a member
        FieldRules rules = 0;
        Codec codec;
        ReadHook readHook = nullptr;
        ReadHook writeHook = nullptr;
        void (*callRead)(ReadHook, const Json&, const char*, void*) = nullptr;
        void (*callWrite)(ReadHook, Json&, const char*, const void*) = nullptr;
    };

    // Out of line, so that a long table's chain of adds stays a chain of calls.
    void add(const Field& f);
    void checkRequiredFirst() { _requiredFirst = true; }
    // In table order, or the required fields first when so set.
    void read(const Json& map, void* object) const;
    void write(const void* object, Json& map) const;
    bool equal(const void* a, const void* b) const;

private:
    std::vector<Field> _fields;
    bool _requiredFirst = false;
};

}  // namespace json_table_detail

template <class T>
class JsonTable {
public:
    // Hand-written reading or writing of one key, for what no rule says.
    using ReadHook = void (*)(const Json& map, const char* key, T& object);
    using WriteHook = void (*)(Json& map, const char* key, const T& object);

    template <class M>
    JsonTable&& add(const char* key, M T::*member, FieldRules rules = 0, ReadHook read = nullptr,
                    WriteHook write = nullptr) && {
        Field f = hookField(key, rules, read, write);
        f.offset = reinterpret_cast<const char*>(&(_probe.*member)) -
                   reinterpret_cast<const char*>(&_probe);
        f.codec = json_table_detail::codecFor(json_table_detail::Tag<M>{});
        _fields.add(f);
        return std::move(*this);
    }

    // A key with no member of its own (a computed entry); outside equality.
    JsonTable&& hook(const char* key, ReadHook read, WriteHook write, FieldRules rules = 0) && {
        _fields.add(hookField(key, rules, read, write));
        return std::move(*this);
    }

    // Reads the required keys before the others, so that of several faults a missing required
    // key is the one reported (by default keys are read in table order).
    JsonTable&& requiredFirst() && {
        _fields.checkRequiredFirst();
        return std::move(*this);
    }

    T read(const Json& map) const {
        T object{};
        _fields.read(map, &object);
        return object;
    }
    Json write(const T& object) const {
        Json map = Json::object();
        _fields.write(&object, map);
        return map;
    }
    // Over every member of the table that is not notCompared.
    bool equal(const T& a, const T& b) const { return _fields.equal(&a, &b); }

private:
    using Field = json_table_detail::Fields::Field;
    using Erased = json_table_detail::Fields::ReadHook;

    static Field hookField(const char* key, FieldRules rules, ReadHook read, WriteHook write) {
        Field f;
        f.key = key;
        f.rules = rules;
        if (read) {
            f.readHook = reinterpret_cast<Erased>(read);
            f.callRead = [](Erased h, const Json& m, const char* k, void* o) {
                reinterpret_cast<ReadHook>(h)(m, k, *static_cast<T*>(o));
            };
        }
        if (write) {
            f.writeHook = reinterpret_cast<Erased>(write);
            f.callWrite = [](Erased h, Json& m, const char* k, const void* o) {
                reinterpret_cast<WriteHook>(h)(m, k, *static_cast<const T*>(o));
            };
        }
        return f;
    }

    T _probe{};  // only to measure the members' offsets
    json_table_detail::Fields _fields;
};

}  // namespace vennari
