// Turns one received SIP text into an IncomingRequest or IncomingResponse: the first line, the
// header lines (following folds), the headers the stack needs parsed at once, the body.
#pragma once

#include <memory>
#include <string>

#include "app/sip/syntax/incoming_message.h"

namespace vennari::sip {

// The message, or null (with an error log line) when the text is not a SIP message it can read.
// Never throws for bad input.
std::shared_ptr<IncomingMessage> parseMessage(std::string data, const UserAgentContext* ua);

}  // namespace vennari::sip
