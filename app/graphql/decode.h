// Decoding a result type straight from the bytes of a response: simdjson's DOM parser validates
// the whole text, then the generated reader walks it. Malformed JSON is a TypeError, like any other
// value that does not decode. One parser per thread is reused, so its buffers are allocated once.
// Both readers accept exactly the same documents (a text only the general value can hold, such as
// an integer beyond 64 bits, is decoded through it).
#pragma once

#include "app/graphql/simdjson.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/graphql/decode_error.h"
#include "app/graphql/json.h"

namespace vennari::graphql {

namespace detail {
inline simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

[[noreturn]] inline void malformed(simdjson::error_code error) {
    throw TypeError(std::string("malformed JSON: ") + simdjson::error_message(error));
}

// Decodes through the general value: for the rare text that simdjson refuses but that is still
// JSON (integers beyond 64 bits), so that both readers accept exactly the same documents.
template <class T, class F>
auto viaGeneralValue(std::string_view bytes, simdjson::error_code error, F decode) {
    auto value = parseJson(bytes);
    if (!value)
        malformed(error);
    return decode(*value);
}
}  // namespace detail

// The record T of a JSON object text.
template <class T>
T decodeRecord(std::string_view bytes) {
    simdjson::dom::element root;
    const auto error = detail::threadParser().parse(bytes.data(), bytes.size(), true).get(root);
    if (error != simdjson::SUCCESS)
        return detail::viaGeneralValue<T>(bytes, error,
                                          [](const Json& value) { return T::fromJson(value); });
    return T::fromJson(root);
}

// A list of records T from a JSON array text; a null or non-object item is a TypeError.
template <class T>
std::vector<T> decodeRecordList(std::string_view bytes) {
    simdjson::dom::element root;
    const auto error = detail::threadParser().parse(bytes.data(), bytes.size(), true).get(root);
    if (error != simdjson::SUCCESS) {
        return detail::viaGeneralValue<T>(bytes, error, [](const Json& value) {
            if (!value.is_array())
                throw TypeError("expected a list");
            std::vector<T> out;
            for (const auto& item : value)
                out.push_back(T::fromJson(item));
            return out;
        });
    }
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS)
        throw TypeError("expected a list");
    std::vector<T> out;
    out.reserve(array.size());
    for (simdjson::dom::element item : array)
        out.push_back(T::fromJson(item));
    return out;
}

}  // namespace vennari::graphql
