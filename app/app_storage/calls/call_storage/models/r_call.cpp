#include "app/app_storage/calls/call_storage/models/r_call.h"

#include <cmath>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/entities/models/call.h"

namespace vennari {

using storage::RecordFields;

namespace {

// The entity's duration is whole seconds; the record keeps a real, 0 when there is none.
std::optional<double> storedDuration(const std::optional<int64_t>& seconds) {
    return static_cast<double>(seconds.value_or(0));
}
std::optional<int64_t> entityDuration(const std::optional<double>& seconds) {
    if (!seconds)
        return std::nullopt;
    return static_cast<int64_t>(std::trunc(*seconds));
}

// The fields both directions share; the contact pair and the duration are handled apart.
const RecordFields<Call, RCall>& callFields() {
    using E = Call;
    using R = RCall;
    static const auto f = RecordFields<E, R>()
                              .add(&E::callId, &R::callId)
                              .add(&E::id, &R::id)
                              .add(&E::typeName, &R::typeName)
                              .add(&E::status, &R::status)
                              .add(&E::direction, &R::direction)
                              .add(&E::isRecorded, &R::isRecorded)
                              .add(&E::duration, &R::duration, storedDuration, entityDuration)
                              .add(&E::createdAt, &R::createdAt)
                              .add(&E::callerPhoneNumber, &R::callerPhoneNumber)
                              .add(&E::calleePhoneNumber, &R::calleePhoneNumber)
                              .add(&E::recordingDuration, &R::recordingDuration)
                              .add(&E::transcribedText, &R::transcribedText)
                              .add(&E::userId, &R::userId)
                              .add(&E::answeredAt, &R::answeredAt)
                              .add(&E::callerName, &R::callerName)
                              .add(&E::calleeName, &R::calleeName)
                              .add(&E::queueName, &R::queueName)
                              .add(&E::interactionId, &R::interactionId)
                              .add(&E::deviceType, &R::deviceType)
                              .add(&E::phoneType, &R::phoneType)
                              .add(&E::categoryId, &R::categoryId)
                              .add(&E::category, &R::category)
                              .add(&E::consentGranted, &R::consentGranted);
    return f;
}

}  // namespace

Call RCall::toEntity() const {
    Call call = callFields().toEntity(*this);
    call.contactId = contactId;
    call.contactName = contactName;
    if (contactId && contactName)
        call.contactMapping = ContactMapping{contactId, contactName};
    return call;
}

RCall toRCall(const Call& call) {
    RCall record = callFields().toRecord(call);
    if (call.contactMapping) {
        record.contactId = call.contactMapping->contactId;
        record.contactName =
            call.contactMapping->contactName ? call.contactMapping->contactName : call.contactName;
    } else {
        record.contactName = call.contactName;
    }
    return record;
}

}  // namespace vennari
