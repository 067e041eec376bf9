/*
 * Answers questions about an application state value: its printed name, which group of panels its
 * kind belongs to, which call it concerns, and whether two states count as the same. The name and
 * group answers depend on the kind alone, while the call id is read from the request alone, so the
 * two must be set to match by whoever builds the state. Equality draws on both: it asks the fresh
 * group first and then decides kind by kind whether the request matters. Nothing here changes a
 * state or keeps data between calls.
 */
#include "app/bloc/app_state.h"

#include <type_traits>

namespace vennari {

// The returned pointers are string literals, so they stay valid for the whole run and need no
// freeing. The switch has no default on purpose of coverage: a compiler that warns about unhandled
// enumerators can then point at a kind added without a name.
const char* appStateName(AppStateKind kind) {
    switch (kind) {
        case AppStateKind::Initial:
            return "AppInitialState";
        case AppStateKind::ReadyToDial:
            return "AppReadyToDialState";
        case AppStateKind::OnlineMode:
            return "AppOnlineModeState";
        case AppStateKind::OfflineMode:
            return "AppOfflineModeState";
        case AppStateKind::RegistrationRestored:
            return "AppRegistrationRestoredState";
        case AppStateKind::RegistrationFailed:
            return "AppRegistrationFailedState";
        case AppStateKind::ShowCallFailed:
            return "AppShowCallFailedState";
        case AppStateKind::ShowModal:
            return "AppShowModalState";
        case AppStateKind::BadgeDialog:
            return "AppBadgeDialogState";
        case AppStateKind::BadgeDismissDialog:
            return "AppBadgeDismissDialogState";
        case AppStateKind::ShowParticipantsCall:
            return "AppShowParticipantsCallState";
        case AppStateKind::ShowKeyboardCall:
            return "AppShowKeyboardCallState";
        case AppStateKind::ShowTransferCall:
            return "AppShowTransferCallState";
        case AppStateKind::ShowAdd2Call:
            return "AppShowAdd2CallState";
        case AppStateKind::ShowAiAssistCall:
            return "AppShowAiAssistCallState";
        case AppStateKind::ShowAddNote:
            return "AppShowAddNoteState";
        case AppStateKind::ShowDeskPhoneNotePanel:
            return "AppShowDeskPhoneNotePanelState";
        case AppStateKind::ShowAudioSetting:
            return "AppShowAudioSettingState";
        case AppStateKind::ShowSelectDefaultContactCall:
            return "AppShowSelectDefaultContactCallState";
        case AppStateKind::ShowSlidingBoxContact:
            return "AppShowSlidingBoxContactState";
        case AppStateKind::ShowSlidingBoxTeam:
            return "AppShowSlidingBoxTeamState";
        case AppStateKind::ShowSlidingBoxBulkContactSharing:
            return "AppShowSlidingBoxBulkContactSharingState";
        case AppStateKind::ShowSlidingBoxImportContact:
            return "AppShowSlidingBoxImportContactState";
        case AppStateKind::ShowCallRating:
            return "AppShowCallRatingState";
        case AppStateKind::ShowNetworkAssessmentOverlay:
            return "AppShowNetworkAssessmentOverlayState";
        case AppStateKind::ShowTranscriptionSlidingBox:
            return "AppShowTranscriptionSlidingBoxState";
        case AppStateKind::ShowCallSummarySlidingBox:
            return "AppShowCallSummarySlidingBoxState";
        case AppStateKind::ShowHistoricalSummarySlidingBox:
            return "AppShowHistoricalSummarySlidingBoxState";
        case AppStateKind::AiAutonoteSlidingBox:
            return "AppAiAutonoteSlidingBoxState";
        case AppStateKind::ShowSmsTranscriptionSlidingBox:
            return "AppShowSmsTranscriptionSlidingBoxState";
        case AppStateKind::ShowKestraInsights:
            return "AppShowKestraInsightsState";
        case AppStateKind::DismissKestraInsights:
            return "AppDismissKestraInsightsState";
        case AppStateKind::DismissSlidingBox:
            return "AppDismissSlidingBoxState";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "AppState";
}

// The kinds of isKeptPanel are not in this list and answer false here, so a caller that means both
// groups has to ask both. A newly added kind also answers false until it is listed.
bool AppState::isPanelState() const {
    switch (kind) {
        case AppStateKind::ShowSmsTranscriptionSlidingBox:
        case AppStateKind::ShowHistoricalSummarySlidingBox:
        case AppStateKind::ShowAiAssistCall:
        case AppStateKind::ShowAudioSetting:
        case AppStateKind::ShowSelectDefaultContactCall:
        case AppStateKind::ShowParticipantsCall:
        case AppStateKind::ShowKeyboardCall:
        case AppStateKind::ShowSlidingBoxBulkContactSharing:
        case AppStateKind::ShowSlidingBoxImportContact:
        case AppStateKind::ShowSlidingBoxContact:
        case AppStateKind::ShowSlidingBoxTeam:
        case AppStateKind::AiAutonoteSlidingBox:
        case AppStateKind::ShowTranscriptionSlidingBox:
        case AppStateKind::ShowTransferCall:
        case AppStateKind::ShowAdd2Call:
            return true;
        default:
            return false;
    }
}

bool AppState::isKeptPanel() const {
    return kind == AppStateKind::ShowDeskPhoneNotePanel || kind == AppStateKind::ShowCallRating ||
           kind == AppStateKind::ShowAddNote;
}

// These kinds compare by token as well as request. withKind leaves the token at 0, so the code
// that builds such a state has to set a new one; withCounts and withRequest carry the old one
// along.
bool AppState::isFresh() const {
    return kind == AppStateKind::ShowSlidingBoxBulkContactSharing ||
           kind == AppStateKind::AiAutonoteSlidingBox || kind == AppStateKind::ShowKestraInsights ||
           kind == AppStateKind::DismissKestraInsights;
}

// The id is not of one sort: a live call's id for most requests, but the record id for a past
// call, so compare it only with ids of the same sort. A note has both and gives lumoraCallId.
// Assistant and DefaultContact give "" even when their cdrCallId is set.
std::string AppState::callId() const {
    return std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            // The branches must be chosen at compile time, because the lambda is instantiated for
            // every request type and r.callId would not compile for those without that field. A
            // new request type falls through to the empty string unless it is added here.
            if constexpr (std::is_same_v<R, appstate::ForCall> ||
                          std::is_same_v<R, appstate::CallFailed> ||
                          std::is_same_v<R, appstate::Badge> || std::is_same_v<R, appstate::Rating>)
                return r.callId;
            else if constexpr (std::is_same_v<R, appstate::ForPastCall>)
                return r.cdrCallId;
            else if constexpr (std::is_same_v<R, appstate::Note>)
                return r.lumoraCallId;
            else if constexpr (std::is_same_v<R, appstate::DeskPhoneNote>)
                return r.call.callId;
            else
                return std::string();
        },
        request);
}

bool operator==(const AppState& a, const AppState& b) {
    // Counters are part of every state's identity: the same panel with voicemail 1 and then 2
    // gives two unequal states.
    if (a.kind != b.kind || a.callBadgeDialog != b.callBadgeDialog || a.counts != b.counts)
        return false;
    // A copy keeps its token and still equals its source, while a second request for the same
    // contacts under a new token does not.
    if (a.isFresh())
        return a.freshToken == b.freshToken && a.request == b.request;
    switch (a.kind) {
        // The in-call panels are for one call each: a request for another call is a new
        // state, so the panel always shows the call it was asked for (DTMF and transfers go
        // to that call, never to the one shown before).
        case AppStateKind::ShowKeyboardCall:
        case AppStateKind::ShowTransferCall:
        case AppStateKind::ShowAdd2Call:
        case AppStateKind::ShowParticipantsCall:
        case AppStateKind::ShowCallFailed:
        case AppStateKind::ShowModal:
        case AppStateKind::BadgeDialog:
        case AppStateKind::ShowSmsTranscriptionSlidingBox:
        // One number's panel: another number (or call) is a new panel.
        case AppStateKind::ShowSelectDefaultContactCall:
            // Requests holding different types are unequal, and those of one type compare by all
            // their fields, so the same SMS channel with another start date is a new state.
            return a.request == b.request;
        // The request is ignored here: two ShowAddNote states for calls "a" and "b" are equal when
        // badge and counters match. A kind whose request must tell states apart belongs in the
        // list above.
        default:
            // The base list: the badge and the counters only.
            return true;
    }
}

}  // namespace vennari
