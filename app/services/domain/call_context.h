// What the services of calls and contacts read of a live call. The call layer fills one from
// its call object when it asks a service; the services keep nothing of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vennari {

struct CallParticipantInfo {
    std::string id;
    std::optional<std::string> dataId;  // the "id" of the participant's data map
    std::optional<std::string> dataFirstName;
    std::optional<std::string> dataLastName;
    bool hasData = false;
    std::string firstName;
    std::string lastName;
    bool isContact = false;    // the participant's type is contact
    bool isAnonymous = false;  // an anonymous caller has no contact record
    std::string formattedPhoneNumber;
};

struct CallContext {
    bool isOutbound = false;
    std::string remoteIdentity;  // number or user part of the far end's identity
    std::string lumoraCallId;    // the platform call id, "" when none
    std::string cdrCallId;       // the per-user call record id, "" until assigned
    std::optional<std::string> sipCallId;
    std::string queueInteractionId;  // "" when none
    bool isQueueCall = false;
    std::optional<bool> recordingConsent;
    std::vector<CallParticipantInfo> participants;
};

}  // namespace vennari
