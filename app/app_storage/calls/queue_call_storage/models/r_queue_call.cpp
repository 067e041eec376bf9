#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"

#include <cmath>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/entities/models/queue_call.h"

namespace vennari {

using storage::RecordFields;

namespace {

std::optional<double> storedLength(const std::optional<int64_t>& length) {
    if (!length)
        return std::nullopt;
    return static_cast<double>(*length);
}
std::optional<int64_t> entityLength(const std::optional<double>& length) {
    if (!length)
        return std::nullopt;
    return static_cast<int64_t>(std::trunc(*length));
}
std::optional<bool> storedRecorded(const std::optional<bool>& recorded) {
    return recorded;
}
std::optional<bool> entityRecorded(const std::optional<bool>& recorded) {
    return recorded.value_or(false);
}

const RecordFields<QueueCall, RQueueCall>& queueCallFields() {
    using E = QueueCall;
    using R = RQueueCall;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::createdAtId, &R::createdAtId)
            .add(&E::interactionId, &R::interactionId)
            .add(&E::queueId, &R::queueId)
            .add(&E::queueName, &R::queueName)
            .add(&E::queueNumber, &R::queueNumber)
            .add(&E::status, &R::status)
            .add(&E::waitTime, &R::waitTime)
            .add(&E::id, &R::id)
            .add(&E::agentName, &R::agentName)
            .add(&E::agentNumber, &R::agentNumber)
            .add(&E::contactName, &R::contactName)
            .add(&E::contactNumber, &R::contactNumber)
            .add(&E::length, &R::length, storedLength, entityLength)
            .add(&E::callId, &R::callId)
            .add(&E::userId, &R::userId)
            .add(&E::createdAt, &R::createdAt)
            .add(&E::isRecorded, &R::isRecorded, storedRecorded, entityRecorded)
            .add(&E::recordingDuration, &R::recordingDuration)
            .add(&E::consentGranted, &R::consentGranted)
            // Written, never read back.
            .add(
                &E::contactId, &R::contactId, [](const OptText& v) { return v; }, nullptr)
            .add(
                &E::callType, &R::callType, [](const OptText& v) { return v; }, nullptr)
            .add(
                &E::dateTime, &R::dateTime, [](const OptText& v) { return v; }, nullptr)
            // Read back, never written by the entity's conversion.
            .add(&E::categoryId, &R::categoryId, nullptr, [](const OptText& v) { return v; })
            .add(&E::category, &R::category, nullptr, [](const OptText& v) { return v; });
    return f;
}

}  // namespace

QueueCall RQueueCall::toEntity() const {
    QueueCall call = queueCallFields().toEntity(*this);
    call.contactMapping = ContactMapping{contactId, contactName};
    return call;
}

RQueueCall toRQueueCall(const QueueCall& call) {
    return queueCallFields().toRecord(call);
}

}  // namespace vennari
