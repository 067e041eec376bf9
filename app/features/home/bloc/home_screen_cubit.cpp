#include "app/features/home/bloc/home_screen_cubit.h"

#include <algorithm>

namespace vennari {

HomeScreenCubit::HomeScreenCubit(AppBloc& appBloc, Clock& clock)
    : Cubit("HomeScreen", HomeScreenState{}), _appBloc(appBloc), _clock(clock) {
    _previous = appBloc.state();
    _appStates = appBloc.listen([this](const AppState& s) { onAppState(s); });
}

HomeScreenCubit::~HomeScreenCubit() {
    if (_dismissTimer)
        _clock.cancelTimer(_dismissTimer);
}

std::optional<double> HomeScreenCubit::panelShare(AppStateKind kind) {
    switch (kind) {
        case AppStateKind::ShowAiAssistCall:
        case AppStateKind::ShowSlidingBoxBulkContactSharing:
        case AppStateKind::ShowSlidingBoxImportContact:
            return 0.85;
        case AppStateKind::ShowCallRating:
            return 0.7;
        case AppStateKind::ShowAudioSetting:
            return 0.9;
        case AppStateKind::AiAutonoteSlidingBox:
            return 0.75;
        case AppStateKind::ShowAdd2Call:
        case AppStateKind::ShowTransferCall:
        case AppStateKind::ShowAddNote:
        case AppStateKind::ShowDeskPhoneNotePanel:
        case AppStateKind::ShowKeyboardCall:
        case AppStateKind::ShowSelectDefaultContactCall:
        case AppStateKind::ShowSlidingBoxTeam:
        case AppStateKind::ShowSlidingBoxContact:
        case AppStateKind::ShowParticipantsCall:
        case AppStateKind::ShowTranscriptionSlidingBox:
        case AppStateKind::ShowSmsTranscriptionSlidingBox:
        case AppStateKind::ShowHistoricalSummarySlidingBox:
        case AppStateKind::ShowCallSummarySlidingBox:
            return 0.8;
        default:
            return std::nullopt;
    }
}

double HomeScreenCubit::sliderHeight(AppStateKind kind, double screenHeight, double keyboardInset,
                                     double available) {
    if (keyboardInset > 0)
        return std::min(0.95 * screenHeight - keyboardInset, available);
    auto share = panelShare(kind);
    double value = share ? *share * screenHeight : 0.6;
    return std::min(value + 0.65, available);
}

void HomeScreenCubit::onAppState(const AppState& next) {
    // A state of the same class whose counters changed is a counter update, not a new panel
    // request: the tab dots follow it, the panel does not.
    bool countersOnly =
        _previous && _previous->kind == next.kind && _previous->counts != next.counts;
    _previous = next;
    if (countersOnly)
        return;
    switch (next.kind) {
        case AppStateKind::ShowNetworkAssessmentOverlay: {
            auto held = state();
            held.networkAssessmentHeld = true;
            emit(held);
            return;
        }
        case AppStateKind::DismissSlidingBox:
            if (state().networkAssessmentHeld && !state().slideUpVisible)
                dropNetworkAssessment();
            hideSlideUp();
            return;
        case AppStateKind::BadgeDismissDialog:
        case AppStateKind::BadgeDialog:
        case AppStateKind::ReadyToDial:
        case AppStateKind::ShowKestraInsights:
        case AppStateKind::DismissKestraInsights:
            return;
        default:
            if (panelShare(next.kind))
                showSlideUp(next);
            else
                hideSlideUp();
            return;
    }
}

void HomeScreenCubit::showSlideUp(const AppState& next) {
    if (_dismissTimer)
        _clock.cancelTimer(_dismissTimer);
    _dismissTimer = 0;
    auto shown = state();
    shown.slideUpVisible = true;
    shown.panel = next.kind;
    shown.panelCallId = next.callId();
    const auto* past = next.as<appstate::ForPastCall>();
    shown.panelVoicemail = past && past->voicemail;
    emit(shown);
}

void HomeScreenCubit::hideSlideUp() {
    if (!state().slideUpVisible)
        return;
    auto hidden = state();
    hidden.slideUpVisible = false;
    emit(hidden);
    if (_dismissTimer)
        _clock.cancelTimer(_dismissTimer);
    auto token = lifeToken();
    _dismissTimer = _clock.startTimer(kDismissDelay, [this, token] {
        if (!token.alive())
            return;
        _dismissTimer = 0;
        _appBloc.add(AppDismissSlidingBoxEvent{});
    });
}

void HomeScreenCubit::dropNetworkAssessment() {
    auto next = state();
    next.networkAssessmentHeld = false;
    emit(next);
}

}  // namespace vennari
