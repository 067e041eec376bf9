// The states of the application state holder: which panel, overlay or modal the home screen
// shows, for which call, and the three unread counters every state carries. One value type
// with a kind; equality follows each kind's own list of fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/bloc/app_modal.h"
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

// What a state names beside its kind. Unused fields stay empty; which ones count for equality
// is the kind's business (see operator==).
struct AppStatePayload {
    std::string callId;  // the live call (platform call id) or the past call a panel is for
    std::optional<std::string> message;
    std::string contactId;
    std::string phoneNumber;
    std::optional<std::string> cdrCallId;
    std::optional<std::string> entity;
    std::optional<bool> isRecording;
    std::string participant;  // the badge's participant, as its JSON text
    std::string callState;
    AppModalView modal;  // compared by identity: each request is its own modal
    bool keepOpenOnCallStart = false;
    bool fromCallDetails = false;
    // The assistant panel's past call, beside `cdrCallId`.
    std::optional<int64_t> callDurationSeconds;
    std::optional<std::string> interactionId;
    std::optional<WallTime> callEndedAt;
    std::string extra;  // a panel's remaining inputs, as one JSON text
    friend bool operator==(const AppStatePayload&, const AppStatePayload&) = default;
};

struct AppState {
    AppStateKind kind = AppStateKind::Initial;
    // The stored call badge body (an id: the state holder never looks inside it).
    std::optional<uint64_t> callBadgeDialog;
    UnreadCounts counts;
    AppStatePayload payload;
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
    AppState withPayload(AppStatePayload next) const {
        auto copy = *this;
        copy.payload = std::move(next);
        return copy;
    }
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
