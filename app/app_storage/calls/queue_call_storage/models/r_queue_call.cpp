/*
 * Fills gaps when a stored queue call becomes an entity: an absent recorded flag turns into false,
 * and a contact mapping is created unconditionally.
 */
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"

#include "app/entities/models/queue_call.h"

namespace vennari {

std::optional<bool> readRecorded(const std::optional<bool>& recorded) {
    return recorded.value_or(false);
}

void readQueueCallContact(const RQueueCall& record, QueueCall& call) {
    call.contactMapping = ContactMapping{record.contactId, record.contactName};
}

}  // namespace vennari
