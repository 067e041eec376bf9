// Selection maps written as text: "id name image { url caption }" gives
// {"id": true, "name": true, "image": {"url": true, "caption": true}}, keys in written order.
// For the services' constant selections, which read better as one line than as nested maps.
#pragma once

#include <string_view>

#include "app/graphql/json.h"

namespace vennari {

// Throws std::invalid_argument on unbalanced braces.
graphql::Json selectionFromText(std::string_view text);

}  // namespace vennari
