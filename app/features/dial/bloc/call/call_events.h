// The events of the call state holder. Snapshot events carry the call layer's view of one call
// (made by the holder from a call-event of the call layer); user-action events come from the
// dial pad, the in-call screens, the call badge and links of the URL scheme and name their
// call by id, since the call layer owns it. All are plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/bloc/app_bloc_ports.h"
#include "app/features/dial/bloc/call/call_info.h"

namespace vennari::callbloc {

struct CallSnapshot {
    Json participantJson = Json::object();
    std::vector<Json> participants;
    std::optional<CallInfo> call;
    std::vector<CallInfo> calls;
    std::optional<sip::CallStateEnum> callState;
    bool operator==(const CallSnapshot&) const = default;
};

struct CallConnectingEvent : CallSnapshot {};
struct CallAcceptedEvent : CallSnapshot {};
struct CallConfirmedEvent : CallSnapshot {};
struct CallHeldEvent : CallSnapshot {};
struct CallUnHeldEvent : CallSnapshot {};
struct CallMutedEvent : CallSnapshot {};
struct CallUnmutedEvent : CallSnapshot {};
struct CallSwappedEvent : CallSnapshot {};
struct CallConferencedEvent : CallSnapshot {};
struct CallTransferredEvent : CallSnapshot {};
struct CallEndedEvent : CallSnapshot {};
struct CallFailedEvent : CallSnapshot {
    std::optional<sip::ErrorCause> cause;
};
struct CallUpdateCdrIdEvent : CallSnapshot {};
struct CallUpdateContactUpdateEvent : CallSnapshot {};
struct CallUpdateMwbParticipantEvent : CallSnapshot {};
// Brings the call screen back to its start.
struct CallInitialEvent {};
struct CallUpdateCampaignInfoEvent {};
// A call's isReconnecting changed: the shown call is drawn again.
struct CallReconnectingChangedEvent {};

// User actions.
struct OnMakeCallEvent {
    Json participantJson;
};
struct OnAdd2CallEvent {
    Json participantJson;
};
struct OnAcceptCallEvent {
    std::string callId;
};
struct OnDeclineCallEvent {
    std::string callId;
};
// A call ringing in during another: hold the call in progress (or end it), then answer this one.
struct OnHoldCallAndAcceptCallEvent {
    std::string callId;
};
struct OnEndCallAndAcceptCallEvent {
    std::string callId;
};
// Makes this call the current one, holding the others.
struct OnSwapCallEvent {
    std::string callId;
};
struct OnHangupCallEvent {
    std::string callId;
    std::string source;  // the control that ended the call ("dial.inCallEndButton", ...)
};
struct OnHoldCallEvent {
    std::string callId;
};
struct OnUnholdCallEvent {
    std::string callId;
};
struct OnMuteCallEvent {
    std::string callId;
};
struct OnUnmuteCallEvent {
    std::string callId;
};
struct OnBlindCallTransferCallEvent {
    std::string callId;
    Json participantJson;
};
// Calls the transfer target as a consultation leg, the call on hold meanwhile.
struct OnAttendedCallTransferCallEvent {
    std::string callId;
    Json participantJson;
};
// The in-call tiles ask the home screen for the add-to-call or transfer panel of this call.
struct OnOpenAdd2CallEvent {
    std::string callId;
};
struct OnOpenTransferCallEvent {
    std::string callId;
};
// The in-call controls ask the home screen for the notes, assistant, keypad or participants
// panel of this call.
struct OnOpenNotePanelCallEvent {
    std::string callId;
};
struct OnOpenAiAssistCallEvent {
    std::string callId;
};
struct OnOpenKeypadCallEvent {
    std::string callId;
};
struct OnOpenParticipantsCallEvent {
    std::string callId;
};
// The service accepted the supervisor's new mode: the call takes the session's participant
// (replacing the one of the same manager), is unmuted and unheld, and the screens redraw.
struct OnMwbModeChangedCallEvent {
    std::string callId;
    sip::MwbParticipant participant;
};
// Merges the call into the conference, after the recording consent is applied to every leg.
struct OnMergeCallEvent {
    std::string callId;
};
// Completes the attended transfer of the call, after the transferred leg's recording consent.
struct OnCompleteCallAttendedTransferCallEvent {
    std::string callId;
};
// Completes the transfer of the call without a recording-consent step.
struct OnCompleteCallBlindTransferCallEvent {
    std::string callId;
};
struct OnRouteCallToVoicemailEvent {
    std::string callId;
    Json participantJson;
};
struct OnToggleSpeakerCallEvent {
    std::string callId;
};
struct OnSendTouchToneEvent {
    std::string callId;
    std::string tones;
};
struct OnContactNameSearchEvent {
    std::string number;
};

// Starts the call layer for the signed-in user's SIP account.
struct CallManagerStartEvent {
    std::string endpoint;
    std::string authUser;
    std::string password;
    std::string transportSchema;
};

// A dial link of the URL scheme: the same value the application state holder hands over.
using C2CSoftPhoneCallEvent = appbloc::C2CSoftPhoneCallEvent;

// The recording state holder of the in-call screens reports that recording of a call started.
struct CallRecordingStartedEvent {
    std::string callId;
};

}  // namespace vennari::callbloc
