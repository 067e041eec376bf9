// Decoding a result type straight from the bytes of a response: simdjson's DOM parser validates
// the whole text, then the generated reader walks it. Malformed JSON is a TypeError, like any other
// value that does not decode. One parser per thread is reused, so its buffers are allocated once.
#pragma once

#include "app/graphql/simdjson.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/graphql/decode_error.h"

namespace vennari::graphql {

namespace detail {
inline simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

inline simdjson::dom::element parseDocument(simdjson::dom::parser& parser, std::string_view bytes) {
    simdjson::dom::element root;
    const auto error = parser.parse(bytes.data(), bytes.size(), true).get(root);
    if (error != simdjson::SUCCESS) throw TypeError(std::string("malformed JSON: ") + simdjson::error_message(error));
    return root;
}
}  // namespace detail

// The record T of a JSON object text.
template <class T>
T decodeRecord(std::string_view bytes) {
    return T::fromJson(detail::parseDocument(detail::threadParser(), bytes));
}

// A list of records T from a JSON array text; a null or non-object item is a TypeError.
template <class T>
std::vector<T> decodeRecordList(std::string_view bytes) {
    const auto root = detail::parseDocument(detail::threadParser(), bytes);
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS) throw TypeError("expected a list");
    std::vector<T> out;
    out.reserve(array.size());
    for (simdjson::dom::element item : array) out.push_back(T::fromJson(item));
    return out;
}

}  // namespace vennari::graphql
