#include "app/graphql/json.h"

namespace vennari::graphql {

// A raw NUL byte is never valid JSON, but nlohmann's reader would stop at it and accept what came
// before.
std::optional<Json> parseJson(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}  // namespace vennari::graphql
