#pragma once
// Call: one call of the user's history (not the live SIP call of the call layer). Immutable
// value; equality covers the first 49 fields, not the six screen flags at the end.
#include <cstdint>

#include "app/entities/models/call_user.h"
#include "app/entities/models/contact_mapping.h"
#include "app/utils/name_parser.h"

namespace vennari {

// The first two words of a mapped contact's name, or "Unknown" and "" (calls and voicemails).
NameParts contactNameParts(const std::optional<ContactMapping>& mapping);

struct Call {
    std::string callId;
    std::string id;
    std::string typeName;  // "internal", "external" or "queueLogs"
    std::string status;    // "COMPLETED" or "MISSED"
    OptText userId;
    bool isRecorded = false;
    std::string direction;  // "INBOUND" or "OUTBOUND"
    std::optional<std::int64_t> duration;
    std::optional<double> recordingDuration;
    OptText transcribedText;
    DateTime createdAt{};
    OptText answeredAt;
    std::optional<ContactMapping> contactMapping;
    OptText contactId;
    OptText contactName;
    OptText callerPhoneNumber;
    OptText callerExtension;
    OptText callerFirstName;
    OptText callerLastName;
    OptText callUserName;
    OptText callUserId;
    OptText callUserFirstName;
    OptText callUserLastName;
    OptText callUserExtension;
    OptText callerName;
    OptText calleePhoneNumber;
    OptText calleeName;
    OptText calleeFirstName;
    OptText calleeLastName;
    OptText caleeExtension;
    OptText queueName;
    OptText queueNumber;
    OptText interactionId;
    OptText deviceType;
    OptText phoneType;
    OptText voicemailInfoVoicemailMessageId;
    OptText voicemailInfoStorageId;
    OptText voicemailInfoCallbackNumber;
    OptText voicemailInfoCallerName;
    OptText voicemailInfoCallerNumber;
    OptText voicemailInfoDuration;
    OptText voicemailInfoTranscription;
    std::optional<DateTime> voicemailInfoCreatedAt;
    OptText vmRecordingUrl;
    OptText vmTranscriptions;
    OptText categoryId;
    OptText category;
    OptText createdAtId;
    std::optional<bool> consentGranted;
    // Screen flags: false on every construction, outside equality.
    bool isSpeakerEnabled = false;
    bool isSpeakerFromApp = false;
    bool isCallConfirmed = false;
    bool hasPendingMuteToggle = false;
    bool pendingMuteValue = false;
    bool callIsMuted = false;

    bool operator==(const Call& o) const;

    bool isMissed() const { return status == "MISSED"; }
    bool isCompleted() const { return status == "COMPLETED"; }
    bool isInbound() const;
    bool isOutbound() const;
    bool isInternalCall() const;
    bool isExternalCall() const;
    bool isQueueCall() const { return interactionId && !interactionId->empty(); }
    bool isMessageableCallType() const { return isExternalCall() || isQueueCall(); }
    bool isDeviceTypeDeskPhone() const;
    NameParts getContactName() const;
    NameParts parseTeammateName() const;
    CallUser caller() const { return {}; }
    CallUser user() const { return {}; }
    std::string toString() const;

    // A copy with the transcription of a queue voicemail; keeps what the details sheet reads.
    Call copyWith(OptText vmTranscriptions) const;
    // All 55 keys in declaration order, null when absent.
    Json toJson() const;
    // The map toJson writes; a field of the wrong kind throws JsonConversionError.
    static Call fromJson(const Json& map);
};

}  // namespace vennari
