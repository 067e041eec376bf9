/*
 * Supplies the codecs for plain member types and the loops that run a table's fields over an
 * object. A codec is a set of function pointers working on void pointers, so the loops need not
 * know the entity: they add a field's offset to the object's address, and the codec casts the
 * result back to the member type. A field's rules are applied partly in the loops and partly in
 * the codecs. Reading stops at the first exception, with the fields before it already stored in
 * the object.
 */
#include "app/entities/models/json_table.h"

namespace vennari::json_table_detail {
namespace {

using namespace json_fields;

// M must be exactly the type of the member at this address. Nothing checks it at run time; it
// holds because the table picks the codec by the member's own type.
template <class M>
M& at(void* f) {
    return *static_cast<M*>(f);
}
template <class M>
const M& at(const void* f) {
    return *static_cast<const M*>(f);
}

// The lambdas passed here must not capture anything, or they would not convert to these function
// pointers.
template <class M>
Codec plain(void (*read)(const Json&, const char*, void*, FieldRules),
            void (*write)(Json&, const char*, const void*, FieldRules)) {
    return {read, write, equalAs<M>};
}

// Serves values that convert to Json directly. Date-times and text lists need a conversion first,
// so their codecs branch for themselves.
template <class V>
void putOptional(Json& m, const char* key, const std::optional<V>& v, FieldRules rules) {
    if (v)
        m[key] = Json(*v);
    else
        putAbsent(m, key, rules);
}

// For 2.9 the result is 2 under `truncated`, while without it the read fails.
std::optional<std::int64_t> readInteger(const Json& m, const char* key, FieldRules rules) {
    return rules & field::truncated ? optTruncated(m, key) : optInt(m, key);
}
std::optional<bool> readFlag(const Json& m, const char* key, FieldRules) {
    return optFlag(m, key);
}
std::optional<double> readReal(const Json& m, const char* key, FieldRules) {
    return optReal(m, key);
}

// The reader is a template argument of this type and not a function argument, because a lambda
// that captured it could not become the plain function pointer a Codec holds.
template <class V>
using ValueReader = std::optional<V> (*)(const Json&, const char*, FieldRules);

// A scalar member: an absent value keeps the member's default, or fails when required.
template <class V, ValueReader<V> readValue>
Codec scalarCodec() {
    return plain<V>(
        [](const Json& m, const char* key, void* f, FieldRules rules) {
            // The test is on the optional and not on its value, so a false or a 0 in the map
            // counts as present and is stored.
            if (const auto v = readValue(m, key, rules))
                at<V>(f) = *v;
            else if (rules & field::required)
                failMissing(key);
        },
        [](Json& m, const char* key, const void* f, FieldRules) { m[key] = at<V>(f); });
}

template <class V, ValueReader<V> readValue>
Codec optionalScalarCodec() {
    using M = std::optional<V>;
    // Unlike in scalarCodec(), an absent key overwrites the member with none, even if it had a
    // default. The `required` rule does not fail here; it only moves the field forward under
    // requiredFirst().
    return plain<M>([](const Json& m, const char* key, void* f,
                       FieldRules rules) { at<M>(f) = readValue(m, key, rules); },
                    [](Json& m, const char* key, const void* f, FieldRules rules) {
                        putOptional(m, key, at<M>(f), rules);
                    });
}

}  // namespace

void putAbsent(Json& m, const char* key, FieldRules rules) {
    if (!(rules & field::omitAbsent))
        m[key] = nullptr;
}

const Json* listEntry(const Json& m, const char* key) {
    const Json* v = find(m, key);
    if (v && !v->is_array())
        throw JsonConversionError(std::string("\"") + key + "\": expected a list");
    return v;
}

void failListOfMaps(const char* key) {
    throw JsonConversionError(std::string("\"") + key + "\": expected a list of maps");
}

// Being plain functions, the overloads from here on win over the header's templates for
// std::optional<S> and std::vector<S>, which would ask the value for toJson().
Codec codecFor(Tag<std::string>) {
    return plain<std::string>(
        [](const Json& m, const char* key, void* f, FieldRules rules) {
            if (rules & field::required)
                at<std::string>(f) = reqText(m, key);
            else if (auto v = optText(m, key))
                at<std::string>(f) = std::move(*v);
        },
        [](Json& m, const char* key, const void* f, FieldRules) { m[key] = at<std::string>(f); });
}

Codec codecFor(Tag<OptText>) {
    return plain<OptText>(
        [](const Json& m, const char* key, void* f, FieldRules rules) {
            // Under `emptyIfAbsent` the member holds a text after every successful read, so a null
            // that was read is written back as "" and not as null.
            at<OptText>(f) = rules & field::emptyIfAbsent ? textOr(m, key, "") : optText(m, key);
        },
        [](Json& m, const char* key, const void* f, FieldRules rules) {
            putOptional(m, key, at<OptText>(f), rules);
        });
}

Codec codecFor(Tag<bool>) {
    return scalarCodec<bool, readFlag>();
}

Codec codecFor(Tag<std::optional<bool>>) {
    return optionalScalarCodec<bool, readFlag>();
}

Codec codecFor(Tag<std::int64_t>) {
    return scalarCodec<std::int64_t, readInteger>();
}

Codec codecFor(Tag<std::optional<std::int64_t>>) {
    return optionalScalarCodec<std::int64_t, readInteger>();
}

Codec codecFor(Tag<double>) {
    return scalarCodec<double, readReal>();
}

Codec codecFor(Tag<std::optional<double>>) {
    return optionalScalarCodec<double, readReal>();
}

Codec codecFor(Tag<DateTime>) {
    return plain<DateTime>(
        [](const Json& m, const char* key, void* f, FieldRules rules) {
            // Without `required` the member keeps its default when the text does not parse, just
            // as when the key is absent.
            if (rules & field::required)
                at<DateTime>(f) = reqDateTime(m, key);
            else if (const auto v = optDateTime(m, key))
                at<DateTime>(f) = *v;
        },
        [](Json& m, const char* key, const void* f, FieldRules) {
            m[key] = toIso8601String(at<DateTime>(f));
        });
}

Codec codecFor(Tag<std::optional<DateTime>>) {
    using M = std::optional<DateTime>;
    return plain<M>(
        [](const Json& m, const char* key, void* f, FieldRules rules) {
            // In the strict case find() first sorts out absent and null, which leave the member as
            // it is; reqDateTime() then fails only on a non-text or on text that does not parse.
            if (!(rules & field::strictDate))
                at<M>(f) = optDateTime(m, key);
            else if (find(m, key))
                at<M>(f) = reqDateTime(m, key);
        },
        [](Json& m, const char* key, const void* f, FieldRules rules) {
            if (const auto& v = at<M>(f))
                m[key] = toIso8601String(*v);
            else
                putAbsent(m, key, rules);
        });
}

Codec codecFor(Tag<std::vector<std::string>>) {
    using M = std::vector<std::string>;
    // Absent and null become an empty list, which is written as []. The optional list below keeps
    // none and empty apart.
    return plain<M>(
        [](const Json& m, const char* key, void* f, FieldRules) { at<M>(f) = textList(m, key); },
        [](Json& m, const char* key, const void* f, FieldRules) { m[key] = textArray(at<M>(f)); });
}

Codec codecFor(Tag<std::optional<std::vector<std::string>>>) {
    using M = std::optional<std::vector<std::string>>;
    return plain<M>(
        [](const Json& m, const char* key, void* f, FieldRules) { at<M>(f) = optTextList(m, key); },
        [](Json& m, const char* key, const void* f, FieldRules rules) {
            if (const auto& v = at<M>(f))
                m[key] = textArray(*v);
            else
                putAbsent(m, key, rules);
        });
}

Codec codecFor(Tag<std::optional<Json>>) {
    using M = std::optional<Json>;
    return plain<M>(
        [](const Json& m, const char* key, void* f, FieldRules) {
            if (const Json* v = optMap(m, key))
                at<M>(f) = *v;
        },
        [](Json& m, const char* key, const void* f, FieldRules rules) {
            putOptional(m, key, at<M>(f), rules);
        });
}

void Fields::add(const Field& f) {
    _fields.push_back(f);
}

void Fields::read(const Json& map, void* object) const {
    // A read hook takes the place of the codec even when the field has a member. An entry with
    // neither hook nor member is passed over.
    auto readOne = [&](const Field& f) {
        if (f.rules & field::notRead)
            return;
        if (f.callRead)
            f.callRead(f.readHook, map, f.key, object);
        else if (f.offset >= 0 && f.codec.read)
            f.codec.read(map, f.key, static_cast<char*>(object) + f.offset, f.rules);
        else if (f.offset >= 0)
            throw std::logic_error(std::string("JsonTable: no reader for \"") + f.key + "\"");
    };
    if (!_requiredFirst) {
        for (const auto& f : _fields)
            readOne(f);
        return;
    }
    // The two conditions exclude each other, so a field is read once, and table order holds within
    // each group.
    for (const auto& f : _fields)
        if (f.rules & field::required)
            readOne(f);
    for (const auto& f : _fields)
        if (!(f.rules & field::required))
            readOne(f);
}

void Fields::write(const void* object, Json& map) const {
    for (const auto& f : _fields) {
        if (f.rules & field::notWritten)
            continue;
        // A write hook likewise replaces the codec. An entry with offset -1 and no write hook adds
        // no key at all.
        if (f.callWrite)
            f.callWrite(f.writeHook, map, f.key, object);
        else if (f.offset >= 0)
            f.codec.write(map, f.key, static_cast<const char*>(object) + f.offset, f.rules);
    }
}

bool Fields::equal(const void* a, const void* b) const {
    for (const auto& f : _fields) {
        if (f.rules & field::notCompared)
            continue;
        // A field that cannot be compared throws instead of being passed over, so a table whose
        // equality is used must mark hook() entries and members without an equality as
        // `notCompared`. The throw comes only if no earlier field differed, since a difference
        // ends the loop.
        if (f.offset < 0 || !f.codec.equal)
            throw std::logic_error(std::string("JsonTable: \"") + f.key + "\" cannot compare");
        if (!f.codec.equal(static_cast<const char*>(a) + f.offset,
                           static_cast<const char*>(b) + f.offset))
            return false;
    }
    return true;
}

}  // namespace vennari::json_table_detail
