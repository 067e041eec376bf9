// CallInfo: what the call state holder and the call screens see of one live call at one moment.
// The call layer owns every Call and the holder refers to it by id; states carry this immutable
// copy so that two states compare by what they showed, and a state kept by a view never keeps
// a call (or its session) alive. UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/entities/models/contact.h"
#include "app/sip/call_layer/call_types.h"
#include "app/sip/call_layer/mwb_participant.h"
#include "platform/clock/clock.h"

namespace vennari::callbloc {

using Json = nlohmann::ordered_json;

struct CallInfo {
    std::string id;  // the session id
    sip::CallDirectionEnum direction = sip::CallDirectionEnum::OUTBOUND;
    sip::CallStateEnum state = sip::CallStateEnum::CALL_INITIATION;
    bool isConfirmed = false;
    bool isEnded = false;
    // Its media is held here, by the user or by the call layer (a consultation or added call
    // holds the call in progress).
    bool isOnHold = false;
    bool isMuted = false;
    bool isReconnecting = false;  // its media or signalling is being recovered
    // The session has answered or been answered (a hang-up then sends BYE, not CANCEL/603).
    bool isEstablished = false;
    bool isHangingUp = false;
    bool isHangupDone = false;
    bool isLocalHangup = false;
    bool isInConference = false;
    bool isAttemptingTransfer = false;
    bool isAttemptingBlindTransfer = false;
    // Placed to add a party to the call in progress (merged on request).
    bool isAddToCall = false;
    bool isRecorded = false;
    std::optional<bool> recordingConsent;
    std::string remoteIdentity;
    std::string lumoraCallId;
    std::string cdrCallId;
    std::string mwbDestCallId;
    std::string mwbMode;
    std::string queueName;
    std::string queueInteractionId;
    bool isXDialerCall = false;
    bool isCampaignCall = false;
    // The campaign the service's live-call feed puts the call in (none: not known, or none).
    std::optional<std::string> campaignId;
    std::optional<std::string> campaignName;
    // A supervisor's call: the number the INVITE came from, and the supervisors on the call.
    std::string mwbFromNumber;
    std::vector<sip::MwbParticipant> mwbParticipants;
    // When the call started connecting, and when its media session started and ended.
    std::optional<WallTime> connectingAt, sessionStart, sessionEnd;
    // When the call's merge into a conference was confirmed.
    std::optional<WallTime> mergeConfirmedAt;
    // The session's parties, each as its Participant JSON map.
    std::vector<Json> participants;
    // The contact matched to the other party, once looked up.
    std::optional<Contact> contact;

    bool isIncoming() const { return direction == sip::CallDirectionEnum::INBOUND; }
    bool isOutgoing() const { return direction == sip::CallDirectionEnum::OUTBOUND; }
    bool isMwb() const { return !mwbDestCallId.empty(); }
    // A call to or from a number rather than an extension.
    bool isExternal() const { return remoteIdentity.size() > 6; }
    bool operator==(const CallInfo&) const = default;
};

}  // namespace vennari::callbloc
