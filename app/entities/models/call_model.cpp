#include "app/entities/models/call_model.h"

namespace vennari {

using namespace json_fields;

Json CallModel::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    m["callId"] = callId;
    m["__typename"] = typename_;
    m["status"] = status;
    m["userId"] = orNull(userId);
    m["recorded"] = recorded;
    m["direction"] = direction;
    m["duration"] = orNull(duration);
    m["recordingDuration"] = orNull(recordingDuration);
    m["transcribedText"] = orNull(transcribedText);
    m["createdAt"] = createdAt;
    m["answeredAt"] = answeredAt;
    m["callerPhoneNumber"] = orNull(callerPhoneNumber);
    m["callerName"] = orNull(callerName);
    m["calleePhoneNumber"] = orNull(calleePhoneNumber);
    m["calleeName"] = orNull(calleeName);
    m["queueName"] = orNull(queueName);
    m["interactionId"] = orNull(interactionId);
    m["deviceType"] = orNull(deviceType);
    m["phoneType"] = orNull(phoneType);
    m["contactMapping"] = contactMapping ? contactMapping->toJson() : Json(nullptr);
    m["user"] = user ? user->toJson() : Json(nullptr);
    m["caller"] = caller ? caller->toJson() : Json(nullptr);
    m["callee"] = callee ? callee->toJson() : Json(nullptr);
    m["categoryId"] = orNull(categoryId);
    m["category"] = orNull(category);
    m["consentGranted"] = orNull(consentGranted);
    return m;
}

Call CallModel::toEntity() const {
    const auto created = parseDateTime(createdAt);
    if (!created)
        throw JsonConversionError("CallModel: createdAt is not a date-time: " + createdAt);
    Call c{.callId = callId,
           .id = id,
           .typeName = typename_,
           .status = status,
           .userId = userId,
           .isRecorded = recorded,
           .direction = direction,
           .duration = duration,
           .recordingDuration = recordingDuration,
           .transcribedText = transcribedText,
           .createdAt = *created,
           .answeredAt = answeredAt,
           .contactMapping = contactMapping};
    c.callerPhoneNumber = callerPhoneNumber;
    c.callerName = callerName;
    c.calleePhoneNumber = calleePhoneNumber;
    c.calleeName = calleeName;
    c.queueName = queueName;
    c.interactionId = interactionId;
    c.deviceType = deviceType;
    c.phoneType = phoneType;
    c.categoryId = categoryId;
    c.category = category;
    c.consentGranted = consentGranted;
    return c;
}

Json CallListResult::toJson() const {
    Json items_ = Json::array();
    for (const auto& i : items)
        items_.push_back(i.toJson());
    Json m = Json::object();
    m["items"] = std::move(items_);
    m["csvData"] = orNull(csvData);
    m["totalCount"] = totalCount;
    return m;
}

}  // namespace vennari
