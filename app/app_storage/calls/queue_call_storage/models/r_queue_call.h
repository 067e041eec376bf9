// The queue-calls file's records, generated with RQueueCall's mapping to and from the queue call
// entity (records/queue_calls.h: toRQueueCall, RQueueCall::toEntity()), and the mapping's
// hand-written parts.
#pragma once

#include <optional>

#include "app/app_storage/generated/records/queue_calls.h"

namespace vennari {

struct QueueCall;

// A record without the flag reads as not recorded.
std::optional<bool> readRecorded(const std::optional<bool>& recorded);
// The entity's contact mapping holds the record's contact pair, even when both are absent.
void readQueueCallContact(const RQueueCall& record, QueueCall& call);

}  // namespace vennari
