/*
 * Turns a Call into JSON and back, compares and copies it, and answers questions about its
 * direction, type, device and names. One field table drives fromJson, toJson and operator==, so
 * the three work from the same list of keys and members. copyWith stands apart from that table and
 * names the members it carries by hand, so a new member has to be considered in both places. The
 * name methods give "Unknown" with an empty second part when their source text is absent.
 */
#include "app/entities/models/call.h"

#include "app/entities/models/json_table.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

// The screen flags are written but stay outside equality.
const JsonTable<Call>& callTable() {
    using C = Call;
    using field::notCompared;
    // Built on the first call and shared by every later one. A member without a row here is
    // neither read, written nor compared; a row marked notCompared takes part in the JSON only, so
    // two calls differing just in `callIsMuted` are equal.
    static const JsonTable<C> t =
        JsonTable<C>()
            .add("callId", &C::callId)
            .add("id", &C::id)
            .add("typeName", &C::typeName)
            .add("status", &C::status)
            .add("userId", &C::userId)
            .add("isRecorded", &C::isRecorded)
            .add("direction", &C::direction)
            .add("duration", &C::duration)
            .add("recordingDuration", &C::recordingDuration)
            .add("transcribedText", &C::transcribedText)
            .add("createdAt", &C::createdAt)
            .add("answeredAt", &C::answeredAt)
            .add("contactMapping", &C::contactMapping)
            .add("contactId", &C::contactId)
            .add("contactName", &C::contactName)
            .add("callerPhoneNumber", &C::callerPhoneNumber)
            .add("callerExtension", &C::callerExtension)
            .add("callerFirstName", &C::callerFirstName)
            .add("callerLastName", &C::callerLastName)
            .add("callUserName", &C::callUserName)
            .add("callUserId", &C::callUserId)
            .add("callUserFirstName", &C::callUserFirstName)
            .add("callUserLastName", &C::callUserLastName)
            .add("callUserExtension", &C::callUserExtension)
            .add("callerName", &C::callerName)
            .add("calleePhoneNumber", &C::calleePhoneNumber)
            .add("calleeName", &C::calleeName)
            .add("calleeFirstName", &C::calleeFirstName)
            .add("calleeLastName", &C::calleeLastName)
            .add("caleeExtension", &C::caleeExtension)
            .add("queueName", &C::queueName)
            .add("queueNumber", &C::queueNumber)
            .add("interactionId", &C::interactionId)
            .add("deviceType", &C::deviceType)
            .add("phoneType", &C::phoneType)
            .add("voicemailInfoVoicemailMessageId", &C::voicemailInfoVoicemailMessageId)
            .add("voicemailInfoStorageId", &C::voicemailInfoStorageId)
            .add("voicemailInfoCallbackNumber", &C::voicemailInfoCallbackNumber)
            .add("voicemailInfoCallerName", &C::voicemailInfoCallerName)
            .add("voicemailInfoCallerNumber", &C::voicemailInfoCallerNumber)
            .add("voicemailInfoDuration", &C::voicemailInfoDuration)
            .add("voicemailInfoTranscription", &C::voicemailInfoTranscription)
            .add("voicemailInfoCreatedAt", &C::voicemailInfoCreatedAt)
            .add("vmRecordingUrl", &C::vmRecordingUrl)
            .add("vmTranscriptions", &C::vmTranscriptions)
            .add("categoryId", &C::categoryId)
            .add("category", &C::category)
            .add("createdAtId", &C::createdAtId)
            .add("consentGranted", &C::consentGranted)
            .add("isSpeakerEnabled", &C::isSpeakerEnabled, notCompared)
            .add("isSpeakerFromApp", &C::isSpeakerFromApp, notCompared)
            .add("isCallConfirmed", &C::isCallConfirmed, notCompared)
            .add("hasPendingMuteToggle", &C::hasPendingMuteToggle, notCompared)
            .add("pendingMuteValue", &C::pendingMuteValue, notCompared)
            .add("callIsMuted", &C::callIsMuted, notCompared);
    return t;
}
}  // namespace

// Shared by the call, queue-call and voicemail name splitters: two words or "Unknown".
NameParts contactNameParts(const std::optional<ContactMapping>& mapping) {
    if (mapping && mapping->contactName) {
        // Trimmed before the search for a space, so that padding does not count as a word break: "
        // Ann " becomes "Ann", has no space left and ends as "Unknown", while " Ann Lee " goes on
        // to be split.
        const std::string name = ascii::trim(*mapping->contactName);
        if (!name.empty() && name.find(' ') != std::string::npos)
            return firstTwoWords(name);
    }
    // Reached by a missing mapping, a mapping without a name, a blank name and a one-word name
    // alike.
    return {"Unknown", ""};
}

bool Call::operator==(const Call& o) const {
    return callTable().equal(*this, o);
}

bool Call::isInbound() const {
    // Letter case does not matter: "INBOUND" and "inbound" both match. A direction that is neither
    // inbound nor outbound makes both tests false, so a false answer here does not prove the call
    // outbound.
    return ascii::lower(direction) == "inbound";
}
bool Call::isOutbound() const {
    return ascii::lower(direction) == "outbound";
}
bool Call::isInternalCall() const {
    return ascii::lower(typeName) == "internal";
}
bool Call::isExternalCall() const {
    return ascii::lower(typeName) == "external";
}

bool Call::isDeviceTypeDeskPhone() const {
    if (phoneType) {
        const auto p = ascii::lower(*phoneType);
        // A listed phone type settles the answer whatever the direction. Any other one does not
        // end the check, and the device type below may still answer true.
        if (p == "polycom" || p == "yealink")
            return true;
    }
    return deviceType && ascii::lower(*deviceType) == "deskphone" && direction == "OUTBOUND";
}

NameParts Call::getContactName() const {
    // Reads only the mapping; the call's own `contactName` is not a fallback here.
    return contactNameParts(contactMapping);
}

NameParts Call::parseTeammateName() const {
    const OptText& source = isInbound() || isOutbound() ? calleeName : callerName;
    if (!source)
        return {"Unknown", ""};
    // Unlike contactNameParts, a one-word name is not replaced by "Unknown" here; it goes to the
    // splitter as it is.
    return firstTwoWords(ascii::trimmed(*source));
}

std::string Call::toString() const {
    return "Call{id: " + id + ", callId: " + callId + ", status: " + status +
           ", direction: " + direction + ", callerPhone: " + callerPhoneNumber.value_or("null") +
           ", calleePhone: " + calleePhoneNumber.value_or("null") + "}";
}

Call Call::copyWith(OptText newVmTranscriptions) const {
    // Designated initialisers must follow the order in which Call declares its members. A member
    // named neither here nor in the assignments below has its default value in the copy, not this
    // call's value.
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
    // An absent argument means "keep the present transcriptions", so this method cannot clear
    // them. The parameter was taken by value, so moving from it leaves the caller's own object
    // alone.
    c.vmTranscriptions = newVmTranscriptions ? std::move(newVmTranscriptions) : vmTranscriptions;
    c.categoryId = categoryId;
    c.category = category;
    c.createdAtId = createdAtId;
    c.consentGranted = consentGranted;
    return c;
}

Json Call::toJson() const {
    return callTable().write(*this);
}

Call Call::fromJson(const Json& map) {
    return callTable().read(map);
}

}  // namespace vennari
