// The states of the application state holder: which panel, overlay or modal the home screen
// shows, what that request names (a typed request per kind of panel), and the three unread
// counters every state carries. One value type with a kind; equality follows each kind's own
// list of fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/bloc/app_modal.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/live_feed.h"
#include "platform/clock/clock.h"

namespace vennari {

enum class AppStateKind {
    Initial,
    ReadyToDial,
    OnlineMode,
    OfflineMode,
    RegistrationRestored,
    RegistrationFailed,
    ShowCallFailed,
    ShowModal,
    BadgeDialog,
    BadgeDismissDialog,
    ShowParticipantsCall,
    ShowKeyboardCall,
    ShowTransferCall,
    ShowAdd2Call,
    ShowAiAssistCall,
    ShowAddNote,
    ShowDeskPhoneNotePanel,
    ShowAudioSetting,
    ShowSelectDefaultContactCall,
    ShowSlidingBoxContact,
    ShowSlidingBoxTeam,
    ShowSlidingBoxBulkContactSharing,
    ShowSlidingBoxImportContact,
    ShowCallRating,
    ShowNetworkAssessmentOverlay,
    ShowTranscriptionSlidingBox,
    ShowCallSummarySlidingBox,
    ShowHistoricalSummarySlidingBox,
    AiAutonoteSlidingBox,
    ShowSmsTranscriptionSlidingBox,
    ShowKestraInsights,
    DismissKestraInsights,
    DismissSlidingBox,
};

// The class name of a kind, as log lines print it ("AppShowKeyboardCallState").
const char* appStateName(AppStateKind kind);

struct UnreadCounts {
    int voicemail = 0;
    int message = 0;
    int callActivity = 0;
    friend bool operator==(const UnreadCounts&, const UnreadCounts&) = default;
};

// What a state asks the home screen to show beside its kind: one type per kind of request.
// Equality is each kind's business (see operator== of AppState).
namespace appstate {

// An in-call panel (keypad, transfer, add to call, participants): the live call it acts on.
struct ForCall {
    std::string callId;
    friend bool operator==(const ForCall&, const ForCall&) = default;
};
// A finished call's panel (summary, transcription, earlier summaries, AutoNote): its record id,
// and for a transcription whether it is a missed queue call's voicemail.
struct ForPastCall {
    std::string cdrCallId;
    bool voicemail = false;
    friend bool operator==(const ForPastCall&, const ForPastCall&) = default;
};
// The in-call assistant panel: the matched contact ("" without one) and the remote number.
struct ForParty {
    std::string contactId;
    std::string phoneNumber;
    friend bool operator==(const ForParty&, const ForParty&) = default;
};
// A connectivity state's reason, when the call layer gave one.
struct Notice {
    std::optional<std::string> message;
    friend bool operator==(const Notice&, const Notice&) = default;
};
struct CallFailed {
    std::string callId;
    std::optional<std::string> message;
    friend bool operator==(const CallFailed&, const CallFailed&) = default;
};
// Compared by identity: each request is its own modal.
struct Modal {
    AppModalView modal;
    friend bool operator==(const Modal&, const Modal&) = default;
};
// The call badge: the call, its participant (as the call layer's Participant JSON text) and
// the call's state.
struct Badge {
    std::string callId;
    std::string participant;
    std::string callState;
    friend bool operator==(const Badge&, const Badge&) = default;
};
// The default-contact picker for one number (and the past call it came from, if any).
struct DefaultContact {
    std::string contactId;
    std::string phoneNumber;
    std::optional<std::string> cdrCallId;
    friend bool operator==(const DefaultContact&, const DefaultContact&) = default;
};
// The share panel: the contacts chosen to share.
struct ContactSharing {
    std::vector<Contact> contacts;
    friend bool operator==(const ContactSharing&, const ContactSharing&) = default;
};
// The rating sheet or the network assessment: the call, whether the offer came from its details
// page, and the notes family's rating record, as the JSON text it sent ("" for none).
struct Rating {
    std::string callId;
    bool fromCallDetails = false;
    std::string record;
    friend bool operator==(const Rating&, const Rating&) = default;
};
// The SMS transcription panel: the conversation and the time window it covers ("" for none).
struct SmsWindow {
    std::string channelId;
    std::string startDateInMs;
    std::string endDateInMs;
    std::string messageFrom;
    friend bool operator==(const SmsWindow&, const SmsWindow&) = default;
};
// The softphone call's notes panel.
struct Note {
    std::string lumoraCallId;
    std::string contactId;
    std::string phoneNumber;
    std::optional<std::string> cdrCallId;
    std::optional<std::string> entity;
    std::optional<bool> isRecording;
    friend bool operator==(const Note&, const Note&) = default;
};
// A desk-phone call's notes panel: the live-feed entry whole (its queue interaction and call
// status count too).
struct DeskPhoneNote {
    LiveFeed call;
    std::optional<std::string> entity;
    std::optional<bool> isRecording;
    friend bool operator==(const DeskPhoneNote&, const DeskPhoneNote&) = default;
};
// The assistant's side panel: the party, and the finished call it is opened on (none before
// or during a call).
struct Assistant {
    std::string contactId;
    std::string phoneNumber;
    std::optional<std::string> cdrCallId;
    bool keepOpenOnCallStart = false;
    std::optional<int64_t> callDurationSeconds;
    std::optional<std::string> interactionId;
    std::optional<WallTime> callEndedAt;
    bool freshCallOpen = false;
    friend bool operator==(const Assistant&, const Assistant&) = default;
};

using Request =
    std::variant<std::monostate, ForCall, ForPastCall, ForParty, Notice, CallFailed, Modal, Badge,
                 DefaultContact, ContactSharing, Rating, SmsWindow, Note, DeskPhoneNote, Assistant>;

}  // namespace appstate

struct AppState {
    AppStateKind kind = AppStateKind::Initial;
    // The stored call badge body (an id: the state holder never looks inside it).
    std::optional<uint64_t> callBadgeDialog;
    UnreadCounts counts;
    appstate::Request request;
    // New at every construction of the fresh kinds, so that no two of them are equal.
    uint64_t freshToken = 0;

    AppState withKind(AppStateKind next) const {
        AppState copy;
        copy.kind = next;
        copy.callBadgeDialog = callBadgeDialog;
        copy.counts = counts;
        return copy;
    }
    AppState withCounts(UnreadCounts next) const {
        auto copy = *this;
        copy.counts = next;
        return copy;
    }
    AppState withRequest(appstate::Request next) const {
        auto copy = *this;
        copy.request = std::move(next);
        return copy;
    }
    // The request when it is of type R; null otherwise.
    template <class R>
    const R* as() const {
        return std::get_if<R>(&request);
    }
    // The call the request is for: the live call's platform id, or the finished call's record
    // id for a past call's panel; "" for a request of no call.
    std::string callId() const;
    AppState withoutBadge() const {
        auto copy = *this;
        copy.callBadgeDialog.reset();
        return copy;
    }
    const char* name() const { return appStateName(kind); }

    // True for the states whose panel or overlay stays while connectivity changes.
    bool isPanelState() const;
    bool isKeptPanel() const;
    bool isFresh() const;

    friend bool operator==(const AppState& a, const AppState& b);
};

}  // namespace vennari
