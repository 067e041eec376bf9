#pragma once
// Conversions of a row of the service's queue-log search (its JSON map, snake_case keys) into a
// QueueCall or, for the call details screen, a call-history Call.
#include <string_view>

#include "app/entities/models/call.h"
#include "app/entities/models/queue_call.h"

namespace vennari {

// True when the text parses and has a non-zero part below the millisecond.
bool hasMicrosecondInformation(std::string_view text);

// The store's key is the interaction id; names fall back to "Unknown" and numbers are
// formatted for display. The recording address, storage id, call type, agent count, call time
// and voicemail are not read.
QueueCall toQueueCall(const Json& log);
Call queueCallToCall(const Json& log);

}  // namespace vennari
