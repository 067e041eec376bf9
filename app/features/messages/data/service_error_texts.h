// What the user reads of the messaging service's refusals: the few the service words in its own
// terms are told plainly, any other failure is told by the caller's fallback.
#pragma once

#include <string>

namespace vennari {

// The text for a failure of the service (its errors as the request's failure reads them).
std::string serviceErrorText(const std::string& failure, const std::string& fallback);

// Whether the failure of a conversation's read says the conversation does not exist (any more).
bool isConversationNotFound(const std::string& failure);

}  // namespace vennari
