#include "app/entities/models/voicemail.h"

#include "app/entities/models/call.h"

namespace vennari {

using namespace json_fields;

Voicemail Voicemail::fromJson(const Json& m) {
    Voicemail v;
    v.id = reqText(m, "id");
    v.userId = reqText(m, "userId");
    v.customerId = reqText(m, "customerId");
    v.duration = reqTruncated(m, "duration");
    v.createdAt = reqDateTime(m, "createdAt");
    v.updatedAt = reqDateTime(m, "updatedAt");
    v.isRead = optFlag(m, "isRead");
    v.isDeleted = optFlag(m, "isDeleted");
    v.transcribed = optFlag(m, "transcribed");
    v.enabled = optFlag(m, "enabled");
    v.voicemailToEmailAble = optFlag(m, "voicemailToEmailAble");
    v.callerId = optText(m, "callerId");
    v.callerIdName = optText(m, "callerIdName");
    v.number = optText(m, "number");
    v.numberName = optText(m, "numberName");
    v.accessKey = optText(m, "accessKey");
    v.storageId = optText(m, "storageId");
    v.transcribedText = optText(m, "transcribedText");
    v.text = optText(m, "text");
    v.type = optText(m, "type");
    v.audioLink = optText(m, "audioLink");
    v.emailSent = optTruncated(m, "emailSent");
    v.emailError = optTruncated(m, "emailError");
    v.fileSize = optTruncated(m, "fileSize");
    if (const Json* cm = optMap(m, "contactMapping"))
        v.contactMapping = ContactMapping::fromJson(*cm);
    return v;
}

Json Voicemail::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    m["userId"] = userId;
    m["customerId"] = customerId;
    m["isRead"] = orNull(isRead);
    m["isDeleted"] = orNull(isDeleted);
    m["callerId"] = orNull(callerId);
    m["callerIdName"] = orNull(callerIdName);
    m["number"] = orNull(number);
    m["numberName"] = orNull(numberName);
    m["emailSent"] = orNull(emailSent);
    m["emailError"] = orNull(emailError);
    m["accessKey"] = orNull(accessKey);
    m["storageId"] = orNull(storageId);
    m["transcribed"] = orNull(transcribed);
    m["fileSize"] = orNull(fileSize);
    m["duration"] = duration;
    m["transcribedText"] = orNull(transcribedText);
    m["enabled"] = orNull(enabled);
    m["text"] = orNull(text);
    m["type"] = orNull(type);
    m["audioLink"] = orNull(audioLink);
    m["voicemailToEmailAble"] = orNull(voicemailToEmailAble);
    m["createdAt"] = toIso8601String(createdAt);
    m["updatedAt"] = toIso8601String(updatedAt);
    m["contactMapping"] = contactMapping ? contactMapping->toJson() : Json(nullptr);
    return m;
}

Voicemail Voicemail::copyWith(std::optional<bool> read) const {
    Voicemail v = *this;
    v.isRead = read ? *read : isRead.value_or(false);
    return v;
}

NameParts Voicemail::getContactName() const {
    return contactNameParts(contactMapping);
}

}  // namespace vennari
