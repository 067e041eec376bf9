#include "app/entities/models/call.h"

#include <tuple>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using namespace json_fields;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

auto tied(const Call& c) {
    return std::tie(c.callId, c.id, c.typeName, c.status, c.userId, c.isRecorded, c.direction,
                    c.duration, c.recordingDuration, c.transcribedText, c.createdAt, c.answeredAt,
                    c.contactMapping, c.contactId, c.contactName, c.callerPhoneNumber,
                    c.callerExtension, c.callerFirstName, c.callerLastName, c.callUserName,
                    c.callUserId, c.callUserFirstName, c.callUserLastName, c.callUserExtension,
                    c.callerName, c.calleePhoneNumber, c.calleeName, c.calleeFirstName,
                    c.calleeLastName, c.caleeExtension, c.queueName, c.queueNumber, c.interactionId,
                    c.deviceType, c.phoneType, c.voicemailInfoVoicemailMessageId,
                    c.voicemailInfoStorageId, c.voicemailInfoCallbackNumber,
                    c.voicemailInfoCallerName, c.voicemailInfoCallerNumber, c.voicemailInfoDuration,
                    c.voicemailInfoTranscription, c.voicemailInfoCreatedAt, c.vmRecordingUrl,
                    c.vmTranscriptions, c.categoryId, c.category, c.createdAtId, c.consentGranted);
}

}  // namespace

// Shared by the call, queue-call and voicemail name splitters: two words or "Unknown".
NameParts contactNameParts(const std::optional<ContactMapping>& mapping) {
    if (mapping && mapping->contactName) {
        const std::string name = ascii::trim(*mapping->contactName);
        if (!name.empty() && name.find(' ') != std::string::npos) {
            const auto w = words(name);
            return {w.at(0), w.size() > 1 ? w[1] : std::string()};
        }
    }
    return {"Unknown", ""};
}

bool Call::operator==(const Call& o) const {
    return tied(*this) == tied(o);
}

bool Call::isInbound() const {
    return lower(direction) == "inbound";
}
bool Call::isOutbound() const {
    return lower(direction) == "outbound";
}
bool Call::isInternalCall() const {
    return lower(typeName) == "internal";
}
bool Call::isExternalCall() const {
    return lower(typeName) == "external";
}

bool Call::isDeviceTypeDeskPhone() const {
    if (phoneType) {
        const auto p = lower(*phoneType);
        if (p == "polycom" || p == "yealink")
            return true;
    }
    return deviceType && lower(*deviceType) == "deskphone" && direction == "OUTBOUND";
}

NameParts Call::getContactName() const {
    return contactNameParts(contactMapping);
}

NameParts Call::parseTeammateName() const {
    const OptText& source = isInbound() || isOutbound() ? calleeName : callerName;
    std::vector<std::string> pieces;
    if (!source) {
        pieces = {"Unknown"};
    } else {
        const std::string name = ascii::trim(*source);
        if (name.find(' ') == std::string::npos)
            pieces = {name};
        else
            pieces = words(name);
    }
    return {pieces.at(0), pieces.size() > 1 ? pieces[1] : std::string()};
}

std::string Call::toString() const {
    return "Call{id: " + id + ", callId: " + callId + ", status: " + status +
           ", direction: " + direction + ", callerPhone: " + callerPhoneNumber.value_or("null") +
           ", calleePhone: " + calleePhoneNumber.value_or("null") + "}";
}

Call Call::copyWith(OptText newVmTranscriptions) const {
    Call c{.callId = callId,
           .id = id,
           .typeName = typeName,
           .status = status,
           .userId = userId,
           .isRecorded = isRecorded,
           .direction = direction,
           .duration = duration,
           .recordingDuration = recordingDuration,
           .transcribedText = transcribedText,
           .createdAt = createdAt,
           .answeredAt = answeredAt,
           .contactMapping = contactMapping};
    // The contact's own id and name go along: the stored row reads the mapping first, and a copy
    // that dropped them would show a different contact than the row it came from.
    c.contactId = contactId;
    c.contactName = contactName;
    c.callerPhoneNumber = callerPhoneNumber;
    c.callerName = callerName;
    c.calleePhoneNumber = calleePhoneNumber;
    c.calleeName = calleeName;
    c.queueName = queueName;
    c.queueNumber = queueNumber;
    c.interactionId = interactionId;
    c.deviceType = deviceType;
    c.phoneType = phoneType;
    c.voicemailInfoDuration = voicemailInfoDuration;
    c.vmRecordingUrl = vmRecordingUrl;
    c.vmTranscriptions = newVmTranscriptions ? std::move(newVmTranscriptions) : vmTranscriptions;
    c.categoryId = categoryId;
    c.category = category;
    c.createdAtId = createdAtId;
    c.consentGranted = consentGranted;
    return c;
}

Json Call::toJson() const {
    Json m = Json::object();
    m["callId"] = callId;
    m["id"] = id;
    m["typeName"] = typeName;
    m["status"] = status;
    m["userId"] = orNull(userId);
    m["isRecorded"] = isRecorded;
    m["direction"] = direction;
    m["duration"] = orNull(duration);
    m["recordingDuration"] = orNull(recordingDuration);
    m["transcribedText"] = orNull(transcribedText);
    m["createdAt"] = toIso8601String(createdAt);
    m["answeredAt"] = orNull(answeredAt);
    m["contactMapping"] = contactMapping ? contactMapping->toJson() : Json(nullptr);
    m["contactId"] = orNull(contactId);
    m["contactName"] = orNull(contactName);
    m["callerPhoneNumber"] = orNull(callerPhoneNumber);
    m["callerExtension"] = orNull(callerExtension);
    m["callerFirstName"] = orNull(callerFirstName);
    m["callerLastName"] = orNull(callerLastName);
    m["callUserName"] = orNull(callUserName);
    m["callUserId"] = orNull(callUserId);
    m["callUserFirstName"] = orNull(callUserFirstName);
    m["callUserLastName"] = orNull(callUserLastName);
    m["callUserExtension"] = orNull(callUserExtension);
    m["callerName"] = orNull(callerName);
    m["calleePhoneNumber"] = orNull(calleePhoneNumber);
    m["calleeName"] = orNull(calleeName);
    m["calleeFirstName"] = orNull(calleeFirstName);
    m["calleeLastName"] = orNull(calleeLastName);
    m["caleeExtension"] = orNull(caleeExtension);
    m["queueName"] = orNull(queueName);
    m["queueNumber"] = orNull(queueNumber);
    m["interactionId"] = orNull(interactionId);
    m["deviceType"] = orNull(deviceType);
    m["phoneType"] = orNull(phoneType);
    m["voicemailInfoVoicemailMessageId"] = orNull(voicemailInfoVoicemailMessageId);
    m["voicemailInfoStorageId"] = orNull(voicemailInfoStorageId);
    m["voicemailInfoCallbackNumber"] = orNull(voicemailInfoCallbackNumber);
    m["voicemailInfoCallerName"] = orNull(voicemailInfoCallerName);
    m["voicemailInfoCallerNumber"] = orNull(voicemailInfoCallerNumber);
    m["voicemailInfoDuration"] = orNull(voicemailInfoDuration);
    m["voicemailInfoTranscription"] = orNull(voicemailInfoTranscription);
    m["voicemailInfoCreatedAt"] = orNull(voicemailInfoCreatedAt);
    m["vmRecordingUrl"] = orNull(vmRecordingUrl);
    m["vmTranscriptions"] = orNull(vmTranscriptions);
    m["categoryId"] = orNull(categoryId);
    m["category"] = orNull(category);
    m["createdAtId"] = orNull(createdAtId);
    m["consentGranted"] = orNull(consentGranted);
    m["isSpeakerEnabled"] = isSpeakerEnabled;
    m["isSpeakerFromApp"] = isSpeakerFromApp;
    m["isCallConfirmed"] = isCallConfirmed;
    m["hasPendingMuteToggle"] = hasPendingMuteToggle;
    m["pendingMuteValue"] = pendingMuteValue;
    m["callIsMuted"] = callIsMuted;
    return m;
}

}  // namespace vennari
