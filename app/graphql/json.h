// The one general JSON value of the GraphQL layer: key order is kept and integer and double
// literals stay different kinds, both of which the service's documents and our inputs rely on.
#pragma once

#include <nlohmann/json.hpp>

namespace vennari::graphql {

using Json = nlohmann::ordered_json;

}  // namespace vennari::graphql
