/*
 * Derives display names, numbers and a contact id from a queue-log row and builds a QueueCall from
 * them. The agent is the caller and the contact the callee. The getters compute from the stored
 * members at each call and change nothing; toEntity stores their results, while toJson bypasses
 * them and writes the raw members.
 */
#include "app/entities/models/queue_call_model.h"

#include "app/entities/models/json_table.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

// An empty name counts as absent, but one made of blanks is returned as it is.
std::string QueueCallModel::getCallerName() const {
    return agentName && !agentName->empty() ? *agentName : "Unknown";
}

std::string QueueCallModel::getCallerPhoneNumber() const {
    // An absent number goes to the formatter as empty text, so both cases give the same result.
    return PhoneNumberFormatter::formatPhoneNumber(agentNumber.value_or(""));
}

// The id comes from the contact mapping alone. Without a usable one the result is empty text, so
// callers test for emptiness.
std::string QueueCallModel::getContactId() const {
    if (contactMapping && contactMapping->contactId && !contactMapping->contactId->empty())
        return *contactMapping->contactId;
    return {};
}

// The mapping's name wins over the row's own, and an empty one is passed over: a mapping name of
// "" with contactName "Ann" gives "Ann", and with both empty the result is "Unknown".
std::string QueueCallModel::getCalleeName() const {
    if (contactMapping && contactMapping->contactName && !contactMapping->contactName->empty())
        return *contactMapping->contactName;
    if (contactName && !contactName->empty())
        return *contactName;
    return "Unknown";
}

std::string QueueCallModel::getCalleePhoneNumber() const {
    return PhoneNumberFormatter::formatPhoneNumber(contactNumber);
}

namespace {

// Binds the stored members, not the getters, so an absent agentName stays absent here although the
// entity shows "Unknown".
const JsonTable<QueueCallModel>& queueCallModelTable() {
    using Q = QueueCallModel;
    static const JsonTable<Q> t = JsonTable<Q>()
                                      .add("id", &Q::id)
                                      .add("queueId", &Q::queueId)
                                      .add("interactionId", &Q::interactionId)
                                      .add("queueName", &Q::queueName)
                                      .add("queueNumber", &Q::queueNumber)
                                      .add("status", &Q::status)
                                      .add("waitTime", &Q::waitTime)
                                      .add("agentName", &Q::agentName)
                                      .add("agentNumber", &Q::agentNumber)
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

Json QueueCallModel::toJson() const {
    return queueCallModelTable().write(*this);
}

QueueCall QueueCallModel::toEntity() const {
    QueueCall q;
    q.id = id;
    // The interaction id doubles as the store's key, so two rows of one interaction yield the same
    // key.
    q.createdAtId = interactionId;
    q.queueId = queueId;
    q.interactionId = interactionId;
    q.queueName = queueName;
    q.queueNumber = queueNumber;
    q.status = status;
    // The entity keeps the wait as an optional double; it is set here even when the row's value is
    // 0.
    q.waitTime = double(waitTime);
    // From here the derived values replace the raw ones. The entity's agentName and contactName
    // are therefore never absent or empty.
    q.agentName = getCallerName();
    q.agentNumber = getCallerPhoneNumber();
    // Set even when no id was found: the optional then holds empty text, so a presence check alone
    // does not prove a linked contact.
    q.contactId = getContactId();
    q.contactName = getCalleeName();
    q.contactNumber = getCalleePhoneNumber();
    q.length = length;
    q.contactMapping = contactMapping;
    q.callId = callId;
    q.userId = userId;
    q.createdAt = createdAt;
    q.isRecorded = isRecorded;
    q.recordingDuration = recordingDuration;
    q.dateTime = dateTime;
    q.categoryId = categoryId;
    q.category = category;
    q.consentGranted = consentGranted;
    return q;
}

}  // namespace vennari
