// Turns one received SIP text into an IncomingRequest or IncomingResponse: the first line, the
// header lines (following folds), the headers the stack needs parsed at once, the body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/sip/syntax/incoming_message.h"

namespace vennari::sip {

// The message, or null (with an error log line) when the text is not a SIP message it can read;
// then `reason`, when given, receives a reason phrase for a 400 that names the fault. Header
// bytes that are not UTF-8 are read as Latin-1. Never throws for bad input.
std::shared_ptr<IncomingMessage> parseMessage(std::string data, const UserAgentContext* ua,
                                              std::string* reason = nullptr);

// The stateless 400 for a request that parseMessage could not read, when its Via, Call-ID,
// CSeq, From and To can still be read (RFC 3261 section 21.4.1): the sender learns why instead
// of retransmitting until its timer ends. None for a response, an ACK, or a text that cannot be
// answered.
std::optional<std::string> badRequestResponse(std::string_view text, std::string_view reason);

}  // namespace vennari::sip
