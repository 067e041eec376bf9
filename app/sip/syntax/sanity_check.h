// The receiver checks of RFC 3261 that every parsed message passes before the user agent routes
// it: mandatory headers, the To URI scheme, loops, merged requests and retransmissions, body
// length against Content-Length, and the single Via of a response. Four kinds of failed
// request get a stateless 400, 416 or 482 first; a failed response is only logged.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/ua_hooks.h"

namespace vennari::sip {

// True when the message passed every check of its kind; false at the first that failed.
// Never throws out of the receive path: a transport that refuses a reply is logged.
bool sanityCheck(IncomingMessage& message, const UserAgentContext& ua, SipTransport* transport);

// The number of octets of the text in UTF-8.
inline std::size_t str_utf8_length(std::string_view text) {
    return text.size();
}

}  // namespace vennari::sip
