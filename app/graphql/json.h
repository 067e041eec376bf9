// The one general JSON value of the GraphQL layer: key order is kept and integer and double
// literals stay different kinds, both of which the service's documents and our inputs rely on.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vennari::graphql {

using Json = nlohmann::ordered_json;

// Parses JSON text into the general value; none for text that is not JSON. Out of line: the
// parser's instantiation would otherwise be paid again by every unit that includes this header.
std::optional<Json> parseJson(std::string_view text);

}  // namespace vennari::graphql
