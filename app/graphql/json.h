// The one general JSON value of the GraphQL layer: key order is kept and integer and double
// literals stay different kinds, both of which the service's documents and our inputs rely on.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vennari::graphql {

using Json = nlohmann::ordered_json;

// Parses JSON text into the general value; none for text that is not JSON. A raw NUL byte is
// never valid JSON, but nlohmann's reader would stop at it and accept what came before.
inline std::optional<Json> parseJson(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}  // namespace vennari::graphql
