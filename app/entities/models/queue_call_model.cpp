#include "app/entities/models/queue_call_model.h"

#include "app/utils/phone_number_formatter.h"

namespace vennari {

using namespace json_fields;

std::string QueueCallModel::getCallerName() const {
    return agentName && !agentName->empty() ? *agentName : "Unknown";
}

std::string QueueCallModel::getCallerPhoneNumber() const {
    return PhoneNumberFormatter::formatPhoneNumber(agentNumber.value_or(""));
}

std::string QueueCallModel::getContactId() const {
    if (contactMapping && contactMapping->contactId && !contactMapping->contactId->empty())
        return *contactMapping->contactId;
    return {};
}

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

Json QueueCallModel::toJson() const {
    Json m = Json::object();
    m["id"] = orNull(id);
    m["queueId"] = queueId;
    m["interactionId"] = interactionId;
    m["queueName"] = queueName;
    m["queueNumber"] = queueNumber;
    m["status"] = status;
    m["waitTime"] = waitTime;
    m["agentName"] = orNull(agentName);
    m["agentNumber"] = orNull(agentNumber);
    m["contactName"] = orNull(contactName);
    m["contactNumber"] = contactNumber;
    m["length"] = length;
    m["contactMapping"] = contactMapping ? contactMapping->toJson() : Json(nullptr);
    m["callId"] = orNull(callId);
    m["userId"] = userId;
    m["createdAt"] = toIso8601String(createdAt);
    m["isRecorded"] = isRecorded;
    m["recordingDuration"] = recordingDuration;
    m["callRecordingUrl"] = orNull(callRecordingUrl);
    m["storageId"] = orNull(storageId);
    m["callType"] = orNull(callType);
    m["totalAgents"] = orNull(totalAgents);
    m["callTime"] = orNull(callTime);
    m["dateTime"] = dateTime;
    m["voicemailData"] = voicemailData ? *voicemailData : Json(nullptr);
    m["categoryId"] = orNull(categoryId);
    m["category"] = orNull(category);
    m["consentGranted"] = orNull(consentGranted);
    return m;
}

QueueCall QueueCallModel::toEntity() const {
    QueueCall q;
    q.id = id;
    q.createdAtId = interactionId;
    q.queueId = queueId;
    q.interactionId = interactionId;
    q.queueName = queueName;
    q.queueNumber = queueNumber;
    q.status = status;
    q.waitTime = double(waitTime);
    q.agentName = getCallerName();
    q.agentNumber = getCallerPhoneNumber();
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
