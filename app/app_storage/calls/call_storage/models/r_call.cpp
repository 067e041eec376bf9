/*
 * Converts the parts of a call that don't map one to one between the stored record and the entity:
 * the duration and the contact fields.
 */
#include "app/app_storage/calls/call_storage/models/r_call.h"

#include "app/entities/models/call.h"

namespace vennari {

std::optional<double> storedCallDuration(const std::optional<int64_t>& seconds) {
    return static_cast<double>(seconds.value_or(0));
}

void readCallContact(const RCall& record, Call& call) {
    call.contactId = record.contactId;
    call.contactName = record.contactName;
    if (record.contactId && record.contactName)
        call.contactMapping = ContactMapping{record.contactId, record.contactName};
}

void writeCallContact(const Call& call, RCall& record) {
    if (call.contactMapping) {
        record.contactId = call.contactMapping->contactId;
        // The mapping's own name wins. A mapping with id "c1" and no name, on a call whose
        // contactName is "Ann", is stored as "c1" and "Ann".
        record.contactName =
            call.contactMapping->contactName ? call.contactMapping->contactName : call.contactName;
    } else {
        // record.contactId is left untouched here, so an id the entity holds without a mapping
        // isn't copied.
        record.contactName = call.contactName;
    }
}

}  // namespace vennari
