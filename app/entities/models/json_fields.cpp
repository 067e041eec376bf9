/*
 * Reads single entries of a JSON map in layers. The lowest layer folds an absent key and a null
 * into one null pointer, the optional readers turn that into an empty result, and the required
 * readers turn the empty result into an error. A value of the wrong kind throws at each of these
 * layers. Most results are copies, but find() and optMap() hand out pointers into the caller's
 * map.
 */
#include "app/entities/models/json_fields.h"

namespace vennari::json_fields {
namespace {

[[noreturn]] void fail(const char* key, const char* expected, const Json& v) {
    throw JsonConversionError(std::string("\"") + key + "\": expected " + expected + ", got " +
                              v.type_name());
}

// The key's value when it is of the one kind `isKind` accepts; none when absent or null.
template <class T>
std::optional<T> optOfKind(const Json& m, const char* key, bool (Json::*isKind)() const noexcept,
                           const char* expected) {
    const Json* v = find(m, key);
    if (!v)
        return std::nullopt;
    // The kind is checked before get<T>(), which converts between number kinds without complaint:
    // 3.7 asked for as an integer would come back as 3.
    if (!(v->*isKind)())
        fail(key, expected, *v);
    return v->get<T>();
}

}  // namespace

void failMissing(const char* key) {
    throw JsonConversionError(std::string("\"") + key + "\": missing");
}

const Json* find(const Json& m, const char* key) {
    // The library's own find() answers end() for a list or a text, so without this check a wrong
    // document would read as a map lacking the key.
    if (!m.is_object())
        throw JsonConversionError(std::string("expected a map for \"") + key + "\"");
    const auto it = m.find(key);
    if (it == m.end() || it->is_null())
        return nullptr;
    // The pointer refers to the element inside m and holds only while m lives and is not changed.
    return &*it;
}

std::optional<std::string> optText(const Json& m, const char* key) {
    return optOfKind<std::string>(m, key, &Json::is_string, "text");
}

std::string reqText(const Json& m, const char* key) {
    auto v = optText(m, key);
    if (!v)
        failMissing(key);
    return std::move(*v);
}

std::string textOr(const Json& m, const char* key, std::string fallback) {
    auto v = optText(m, key);
    return v ? std::move(*v) : std::move(fallback);
}

std::optional<bool> optFlag(const Json& m, const char* key) {
    return optOfKind<bool>(m, key, &Json::is_boolean, "a flag");
}

std::optional<std::int64_t> optInt(const Json& m, const char* key) {
    return optOfKind<std::int64_t>(m, key, &Json::is_number_integer, "an integer");
}

std::optional<std::int64_t> optTruncated(const Json& m, const char* key) {
    const Json* v = find(m, key);
    if (!v)
        return std::nullopt;
    // Integers skip the route through double, which would lose digits above 2^53: 9007199254740993
    // would become 9007199254740992.
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    if (!v->is_number())
        fail(key, "a number", *v);
    // The range test below is written as a negation so that NaN, for which both comparisons are
    // false, is refused too. A value such as -2.9 passes and becomes -2.
    const double real = v->get<double>();
    // Outside the 64-bit range (and for infinities) the conversion is undefined: such a number
    // is refused like any other value of the wrong kind.
    if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0))
        fail(key, "a number within the 64-bit integer range", *v);
    return static_cast<std::int64_t>(real);
}

std::int64_t reqTruncated(const Json& m, const char* key) {
    auto v = optTruncated(m, key);
    if (!v)
        failMissing(key);
    return *v;
}

std::optional<double> optReal(const Json& m, const char* key) {
    return optOfKind<double>(m, key, &Json::is_number, "a number");
}

std::optional<std::vector<std::string>> optTextList(const Json& m, const char* key) {
    const Json* v = find(m, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        fail(key, "a list", *v);
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        // One element of another kind, null included, fails the whole list.
        if (!e.is_string())
            fail(key, "a list of texts", e);
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::vector<std::string> textList(const Json& m, const char* key) {
    auto v = optTextList(m, key);
    return v ? std::move(*v) : std::vector<std::string>{};
}

std::optional<DateTime> optDateTime(const Json& m, const char* key) {
    const auto text = optText(m, key);
    if (!text)
        return std::nullopt;
    return parseDateTime(*text);
}

DateTime reqDateTime(const Json& m, const char* key) {
    const auto text = reqText(m, key);
    // Parsed here and not through optDateTime(), whose empty result would not tell a missing key
    // from unparsable text.
    const auto t = parseDateTime(text);
    if (!t)
        throw JsonConversionError(std::string("\"") + key + "\": not a date-time: " + text);
    return *t;
}

const Json* optMap(const Json& m, const char* key) {
    const Json* v = find(m, key);
    if (v && !v->is_object())
        fail(key, "a map", *v);
    return v;
}

Json textArray(const std::vector<std::string>& v) {
    // Starting from array() makes an empty vector come out as [], where a default Json would be
    // null.
    Json a = Json::array();
    for (const auto& s : v)
        a.push_back(s);
    return a;
}

}  // namespace vennari::json_fields
