/*
 * Writes a queue call as a JSON map by running it through one table of key and member pairs, built
 * on first use and then shared by later calls.
 */
#include "app/entities/models/queue_call.h"

#include "app/entities/models/json_table.h"

namespace vennari {
namespace {

// A member added to QueueCall needs its own row here: the defaulted equality picks it up unasked,
// but the JSON carries just what is listed. The rows follow the declaration order of the struct,
// which makes a missing one easy to spot. The keys match those of queueCallModelTable, plus
// "createdAtId" and "contactId", which QueueCallModel does not store.
const JsonTable<QueueCall>& queueCallTable() {
    using Q = QueueCall;
    static const JsonTable<Q> t = JsonTable<Q>()
                                      .add("id", &Q::id)
                                      .add("createdAtId", &Q::createdAtId)
                                      .add("queueId", &Q::queueId)
                                      .add("interactionId", &Q::interactionId)
                                      .add("queueName", &Q::queueName)
                                      .add("queueNumber", &Q::queueNumber)
                                      .add("status", &Q::status)
                                      .add("waitTime", &Q::waitTime)
                                      .add("agentName", &Q::agentName)
                                      .add("agentNumber", &Q::agentNumber)
                                      .add("contactId", &Q::contactId)
                                      .add("contactName", &Q::contactName)
                                      .add("contactNumber", &Q::contactNumber)
                                      .add("length", &Q::length)
                                      .add("contactMapping", &Q::contactMapping)
                                      .add("callId", &Q::callId)
                                      .add("userId", &Q::userId)
                                      .add("createdAt", &Q::createdAt)
                                      .add("isRecorded", &Q::isRecorded)
                                      .add("recordingDuration", &Q::recordingDuration)
                                      .add("callRecordingUrl", &Q::callRecordingUrl)
                                      .add("storageId", &Q::storageId)
                                      .add("callType", &Q::callType)
                                      .add("totalAgents", &Q::totalAgents)
                                      .add("callTime", &Q::callTime)
                                      .add("dateTime", &Q::dateTime)
                                      .add("voicemailData", &Q::voicemailData)
                                      .add("categoryId", &Q::categoryId)
                                      .add("category", &Q::category)
                                      .add("consentGranted", &Q::consentGranted);
    return t;
}

}  // namespace

// Writes the members as they stand. For a call made by QueueCallModel::toEntity that means names
// with "Unknown" already filled in and numbers already formatted, so a reader of this map must not
// expect the row's raw text.
Json QueueCall::toJson() const {
    return queueCallTable().write(*this);
}

}  // namespace vennari
