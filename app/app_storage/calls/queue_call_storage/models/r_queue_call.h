// The queue-calls file's record types: RQueueCall (one call that came through a call queue) and
// RVoicemailData, the voicemail a caller left in a queue, which nothing writes yet.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/generated/records/queue_calls.h"

namespace vennari {

struct QueueCall;

RQueueCall toRQueueCall(const QueueCall& call);

}  // namespace vennari
