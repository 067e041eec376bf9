#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"

#include <cmath>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/entities/models/queue_call.h"

namespace vennari {

using storage::Key;
using storage::RecordFields;
using storage::Schema;

const Schema<RVoicemailData>& RVoicemailData::schema() {
    using R = RVoicemailData;
    static const Schema<R> s = Schema<R>("RVoicemailData")
                                   .add("voicemailMessageId", &R::voicemailMessageId)
                                   .add("storageId", &R::storageId)
                                   .add("vmRecordingUrl", &R::vmRecordingUrl)
                                   .add("vmRecordingDuration", &R::vmRecordingDuration)
                                   .add("transcriptionTrackingId", &R::transcriptionTrackingId)
                                   .add("transcriptions", &R::transcriptions);
    return s;
}

const Schema<RQueueCall>& RQueueCall::schema() {
    using R = RQueueCall;
    static const Schema<R> s = Schema<R>("RQueueCall")
                                   .add("createdAtId", &R::createdAtId, Key::primary)
                                   .add("interactionId", &R::interactionId)
                                   .add("queueId", &R::queueId)
                                   .add("queueName", &R::queueName)
                                   .add("queueNumber", &R::queueNumber)
                                   .add("status", &R::status)
                                   .add("waitTime", &R::waitTime)
                                   .add("id", &R::id)
                                   .add("agentName", &R::agentName)
                                   .add("agentNumber", &R::agentNumber)
                                   .add("contactId", &R::contactId)
                                   .add("contactName", &R::contactName)
                                   .add("contactNumber", &R::contactNumber)
                                   .add("length", &R::length)
                                   .add("callId", &R::callId)
                                   .add("userId", &R::userId)
                                   .add("createdAt", &R::createdAt, Key::indexed)
                                   .add("isRecorded", &R::isRecorded)
                                   .add("recordingDuration", &R::recordingDuration)
                                   .add("callRecordingUrl", &R::callRecordingUrl)
                                   .add("storageId", &R::storageId)
                                   .add("callType", &R::callType)
                                   .add("totalAgents", &R::totalAgents)
                                   .add("callTime", &R::callTime)
                                   .add("dateTime", &R::dateTime)
                                   .add("voicemailData", &R::voicemailData)
                                   .add("categoryId", &R::categoryId)
                                   .add("category", &R::category)
                                   .add("consentGranted", &R::consentGranted);
    return s;
}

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
