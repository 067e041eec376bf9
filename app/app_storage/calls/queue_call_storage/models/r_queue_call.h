// The queue-calls file's records (generated: records/queue_calls.h) and the queue call entity's
// conversion to its record; the record's toEntity() converts back.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/generated/records/queue_calls.h"

namespace vennari {

struct QueueCall;

RQueueCall toRQueueCall(const QueueCall& call);

}  // namespace vennari
