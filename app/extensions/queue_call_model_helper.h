#pragma once
// Conversions of a row of the service's queue-log search (its JSON map, snake_case keys) into a
// QueueCallModel or, for the call details screen, a call-history Call.
#include <string_view>

#include "app/entities/models/call.h"
#include "app/entities/models/queue_call_model.h"

namespace vennari {

// True when the text parses and has a non-zero part below the millisecond.
bool hasMicrosecondInformation(std::string_view text);

QueueCallModel toQueueCallModel(const Json& log);
Call queueCallToCall(const Json& log);

}  // namespace vennari
