// Constant tables of the SIP stack: reason phrases of status codes and the grouping of failure
// codes into causes.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vennari::sip {

// The phrase of a status code, or none for a code outside the table.
std::optional<std::string_view> reasonPhrase(int code);
// All codes of the table, ascending.
const std::vector<std::pair<int, std::string_view>>& reasonPhraseTable();

struct SipErrorCause {
    std::string_view cause;
    std::vector<int> codes;
};
// The causes in their order: Redirected, Busy, Rejected, Not Found, Unavailable, Address
// Incomplete, Incompatible SDP, Authentication Error.
const std::vector<SipErrorCause>& sipErrorCauses();
// The cause whose codes contain code (the last match wins), else "SIP Failure Code".
std::string_view sipErrorCause(int code);

}  // namespace vennari::sip
