// Secrets travel in the queries of addresses (codes, tokens, signatures of presigned URLs);
// the loggers write every absolute address without its query and fragment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vennari {

// The text with the query and fragment cut from every "scheme://..." address, or nothing when
// there was none to cut.
std::optional<std::string> withoutAddressQueries(std::string_view text);

}  // namespace vennari
