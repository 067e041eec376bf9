#include "app/bloc/app_bloc.h"

#include <chrono>
#include <exception>

#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_time.h"
#include "app/services/client.h"

namespace vennari {
namespace {

bool gLoggedIn = false;

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

enum CallAction { kAccept, kDecline, kEnd };

}  // namespace

AppBloc::AppBloc(Clock& clock, appbloc::Ports ports)
    : Bloc("AppBloc", AppState{}), _clock(clock), _ports(ports) {
    on<AppLoggedInEvent>(&AppBloc::onLoggedIn);
    on<AppReadyToDialEvent>(&AppBloc::onReadyToDial);
    on<AppLogoutEvent>(&AppBloc::onLogout);
    on<AppLoggedOutCompleteEvent>(&AppBloc::onLoggedOutComplete);
    on<AppOnlineModeEvent>(&AppBloc::onOnline);
    on<AppOfflineModeEvent>(&AppBloc::onOffline);
    on<AppRegistrationRestoredEvent>(&AppBloc::onRegistrationRestored);
    on<AppRegistrationFailedEvent>(&AppBloc::onRegistrationFailed);
    // Only their listeners on the event stream act on these.
    on<AppProductTypeChangedEvent>([](AppProductTypeChangedEvent, Emitter<AppState>) {});
    on<AppStartContactSyncEvent>([](AppStartContactSyncEvent, Emitter<AppState>) {});
    on<AppShowInboundBadgeEvent>(&AppBloc::onInboundBadge);
    on<AppShowOutboundBadgeEvent>(&AppBloc::onOutboundBadge);
    on<AppStoreCallBadgeEvent>(&AppBloc::onStoreBadge);
    on<AppBadgeDismissDialogEvent>([this](AppBadgeDismissDialogEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::BadgeDismissDialog).withoutBadge());
    });
    on<AppShowCallFailedEvent>(&AppBloc::onCallFailed);
    on<AppShowModalEvent>(&AppBloc::onShowModal);
    on<AppDismissModalEvent>([this](AppDismissModalEvent, Emitter<AppState> emit) {
        show(emit, AppStateKind::ReadyToDial);
    });
    on<AppDismissSlidingBoxEvent>(&AppBloc::onDismissSlidingBox);
    on<OnAppDismissSlidingBoxEvent>([this](OnAppDismissSlidingBoxEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::DismissSlidingBox).withoutBadge());
    });
    on<AppDismissNetworkAssessmentOverlayEvent>(
        [this](AppDismissNetworkAssessmentOverlayEvent, Emitter<AppState> emit) {
            show(emit, AppStateKind::DismissSlidingBox);
        });
    on<AppShowSlidingParticipantsEvent>(
        [this](AppShowSlidingParticipantsEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowParticipantsCall, {.callId = e.callId});
        });
    on<AppShowSlidingBoxKeyboardEvent>(
        [this](AppShowSlidingBoxKeyboardEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowKeyboardCall, {.callId = e.callId});
        });
    on<AppShowAdd2CallSlidingBoxEvent>(
        [this](AppShowAdd2CallSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowAdd2Call, {.callId = e.callId});
        });
    on<AppShowTransferCallEvent>(&AppBloc::onShowTransfer);
    on<AppShowAiAssistSlidingBoxEvent>(
        [this](AppShowAiAssistSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowAiAssistCall,
                 {.contactId = e.contactId, .phoneNumber = e.phoneNumber});
        });
    on<AppShowAudioSettingSlidingBoxEvent>(
        [this](AppShowAudioSettingSlidingBoxEvent, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowAudioSetting);
        });
    // The filter panels keep the unread counters: opening a panel is no reason for the tab
    // dots to vanish.
    on<OnOpenContactFilterEvent>([this](OnOpenContactFilterEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::ShowSlidingBoxContact).withoutBadge());
    });
    on<OnOpenTeamFilterEvent>([this](OnOpenTeamFilterEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::ShowSlidingBoxTeam).withoutBadge());
    });
    on<AppShowNetworkAssessmentOverlayEvent>(
        [this](AppShowNetworkAssessmentOverlayEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowNetworkAssessmentOverlay, {.extra = e.callRating});
        });
    on<AppShowCallRatingSlidingBoxEvent>(
        [this](AppShowCallRatingSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowCallRating,
                 {.callId = e.callId, .fromCallDetails = e.fromCallDetails, .extra = e.callRating});
        });
    on<AppShowKestraInsightsEvent>(&AppBloc::onShowKestra);
    on<AppDismissKestraInsightsEvent>(&AppBloc::onDismissKestra);
    on<AppEventMessageUnreadCount>([this](AppEventMessageUnreadCount e, Emitter<AppState> emit) {
        emit(copyWithUnreadCounts(state(), std::nullopt, e.count, std::nullopt));
    });
    on<AppEventVoicemailUnreadCount>(
        [this](AppEventVoicemailUnreadCount e, Emitter<AppState> emit) {
            emit(copyWithUnreadCounts(state(), e.count, std::nullopt, std::nullopt));
        });
    on<AppMissedCallCountUpdateEvent>(&AppBloc::onMissedCount);
    on<AppRouteDeepLinkDialEvent>(&AppBloc::onDialLink);
    on<AppRouteDeepLinkCallAcceptEvent>(
        [this](AppRouteDeepLinkCallAcceptEvent e, Emitter<AppState>) {
            onCallAction(e.callId, kAccept);
        });
    on<AppRouteDeepLinkCallDeclineEvent>(
        [this](AppRouteDeepLinkCallDeclineEvent e, Emitter<AppState>) {
            onCallAction(e.callId, kDecline);
        });
    on<AppRouteDeepLinkCallEndEvent>([this](AppRouteDeepLinkCallEndEvent e, Emitter<AppState>) {
        Log::d("AppBloc: AppRouteDeepLinkCallEndEvent received callId=" + e.callId);
        onCallAction(e.callId, kEnd);
    });
    on<AppRouteDeepLinkMissedCallsEvent>([](AppRouteDeepLinkMissedCallsEvent, Emitter<AppState>) {
        Log::printWrapped("Routing to missed calls");
    });
    on<AppRouteDeepLinkVoicemailEvent>([](AppRouteDeepLinkVoicemailEvent, Emitter<AppState>) {
        Log::printWrapped("Routing to voicemail");
    });
    on<AppRouteDeepLinkForegroundEvent>(&AppBloc::onForegroundLink);
    // The message and call-details screens take these from the event stream.
    on<AppRouteDeepLinkSmsEvent>([](AppRouteDeepLinkSmsEvent, Emitter<AppState>) {});
    on<AppRouteDeepLinkConversationEvent>(
        [](AppRouteDeepLinkConversationEvent, Emitter<AppState>) {});
    on<AppRouteDeepLinkCallDetailsEvent>(
        [](AppRouteDeepLinkCallDetailsEvent, Emitter<AppState>) {});
}

AppBloc::~AppBloc() = default;

bool AppBloc::isLoggedIn() {
    return gLoggedIn;
}

void AppBloc::resetProcessStateForTesting() {
    gLoggedIn = false;
    ServiceClient::isLoggedIn = false;
}

void AppBloc::listenToDeepLinks(BroadcastStream<AppRouteDeepLinkEvent>& stream) {
    _deepLinkSubscription =
        stream.listen([this](const AppRouteDeepLinkEvent& event) { addDeepLink(event); });
}

void AppBloc::logLinkDropped() {
    Log::d("AppBloc: link dropped, no user is signed in");
}

void AppBloc::close() {
    _deepLinkSubscription.cancel();
    _events.close();
    Bloc::close();
}

AppState AppBloc::copyWithUnreadCounts(const AppState& state, std::optional<int> voicemail,
                                       std::optional<int> message,
                                       std::optional<int> callActivity) {
    UnreadCounts counts = state.counts;
    if (voicemail)
        counts.voicemail = *voicemail;
    if (message)
        counts.message = *message;
    if (callActivity)
        counts.callActivity = *callActivity;
    switch (state.kind) {
        case AppStateKind::BadgeDismissDialog:
            return state.withoutBadge().withCounts(counts);
        case AppStateKind::Initial:
        case AppStateKind::ReadyToDial:
        case AppStateKind::ShowKestraInsights:
        case AppStateKind::DismissKestraInsights:
            return state.withKind(AppStateKind::ReadyToDial).withCounts(counts);
        default:
            return state.withCounts(counts);
    }
}

void AppBloc::show(Emitter<AppState>& emit, AppStateKind kind, AppStatePayload payload) {
    emit(state().withKind(kind).withPayload(std::move(payload)));
}

void AppBloc::onLoggedIn(AppLoggedInEvent, Emitter<AppState>) {
    gLoggedIn = true;
    ServiceClient::isLoggedIn = true;
    if (_ports.userBloc)
        _ports.userBloc->startUserInit();
    Log::d("AppBloc: AppLoggedInEvent → [LOGIN ➜ SUCCESS] >>> User logged in @ " +
           logTimestamp(toLocalDateTime(_clock.now())));
}

void AppBloc::onReadyToDial(AppReadyToDialEvent, Emitter<AppState> emit) {
    if (!ServiceClient::currentAccessToken().empty()) {
        if (_ports.messageSync)
            _ports.messageSync->performEagerSync();
    } else {
        Log::d("AppBloc: Skipping subscription initialization - no token available yet");
    }
    AppState ready;
    ready.kind = AppStateKind::ReadyToDial;
    emit(ready);
    if (_ports.shell && _ports.shell->mounted())
        _ports.shell->navigateToKeypad();
    if (_ports.callManager)
        _ports.callManager->targetRegistrationEvents();
}

// Every step of sign-out runs: a failure of one (the call layer, the subscriptions) is logged
// and the next one still runs, so nothing (the real-time socket above all) is left open.
QCoro::Task<> AppBloc::onLogout(AppLogoutEvent, Emitter<AppState> emit) {
    Log::d("AppBloc: Processing logout...");
    auto failed = [](const std::exception_ptr& error) {
        Log::d("AppBloc: AppLogoutEvent → Exception:" + describe(error));
    };
    if (_ports.credentials) {
        try {
            _ports.credentials->clearCredentials();
        } catch (...) {
            failed(std::current_exception());
        }
    }
    try {
        if (_ports.callManager)
            _ports.callManager->stopAndLogout();
    } catch (...) {
        failed(std::current_exception());
    }
    if (_ports.callBloc)
        _ports.callBloc->setStarted(false);
    if (_ports.subscriptionManager) {
        std::exception_ptr error;
        try {
            co_await _ports.subscriptionManager->dispose();
        } catch (...) {
            error = std::current_exception();
        }
        if (emit.isDone())
            co_return;
        if (error)
            failed(error);
    }
    if (_ports.serviceClient) {
        std::exception_ptr error;
        try {
            co_await _ports.serviceClient->disposeSubscriptions();
        } catch (...) {
            error = std::current_exception();
        }
        if (emit.isDone())
            co_return;
        if (error)
            failed(error);
    }
    if (_ports.messageSync)
        _ports.messageSync->reset();
    if (_ports.serviceClient) {
        _ports.serviceClient->clearCachedUserId();
        _ports.serviceClient->resetCache();
    }
    if (_ports.shell && _ports.shell->mounted()) {
        if (_ports.userBloc)
            _ports.userBloc->setFetchedUserValue();
        _ports.shell->resetTab();
        _ports.shell->go("/logout");
        Log::d("AppBloc: Navigated → logout");
    }
    if (_ports.shell)
        co_await _ports.shell->resetToDefaultSize();
}

void AppBloc::onLoggedOutComplete(AppLoggedOutCompleteEvent, Emitter<AppState>) {
    gLoggedIn = false;
    ServiceClient::isLoggedIn = false;
    if (_ports.shell)
        _ports.shell->go("/login");
    Log::d("AppBloc: [LOGOUT COMPLETE] → Redirecting to LoginScreen @ " +
           logTimestamp(toLocalDateTime(_clock.now())));
}

void AppBloc::connectivity(Emitter<AppState>& emit, AppStateKind kind, bool keepsKeptPanel,
                           std::optional<std::string> message) {
    const auto& current = state();
    if (current.isPanelState())
        return;
    if (current.isKeptPanel() && keepsKeptPanel) {
        emit(current);  // equal to the current state: the panel stays
        return;
    }
    AppStatePayload payload;
    payload.message = std::move(message);
    show(emit, kind, std::move(payload));
}

void AppBloc::onOnline(AppOnlineModeEvent, Emitter<AppState> emit) {
    connectivity(emit, AppStateKind::OnlineMode, true);
}

void AppBloc::onOffline(AppOfflineModeEvent, Emitter<AppState> emit) {
    auto* calls = _ports.callManager;
    if (!calls || !calls->hasUserAgent() || !calls->isRegistered() || !calls->isConnected()) {
        Log::d("CallBloc: Resetting hasStarted flag due to offline mode");
        if (_ports.callBloc)
            _ports.callBloc->setStarted(false);
    } else {
        Log::d("CallBloc: Socket still connected despite offline event, keeping hasStarted=true");
    }
    connectivity(emit, AppStateKind::OfflineMode, false);
}

void AppBloc::onRegistrationRestored(AppRegistrationRestoredEvent, Emitter<AppState> emit) {
    connectivity(emit, AppStateKind::RegistrationRestored, true);
}

void AppBloc::onRegistrationFailed(AppRegistrationFailedEvent e, Emitter<AppState> emit) {
    connectivity(emit, AppStateKind::RegistrationFailed, false, e.message);
}

void AppBloc::badgeRequest(Emitter<AppState>& emit, const std::string& callId,
                           const std::string& participant, const std::string& callState) {
    if (!gLoggedIn || (_ports.shell && _ports.shell->currentTab() == 2))
        return;
    emit(state()
             .withKind(AppStateKind::BadgeDialog)
             .withoutBadge()
             .withPayload({.callId = callId, .participant = participant, .callState = callState}));
}

void AppBloc::onInboundBadge(AppShowInboundBadgeEvent e, Emitter<AppState> emit) {
    badgeRequest(emit, e.callId, e.participant, e.callState);
}

void AppBloc::onOutboundBadge(AppShowOutboundBadgeEvent e, Emitter<AppState> emit) {
    badgeRequest(emit, e.callId, e.participant, e.callState);
}

void AppBloc::onStoreBadge(AppStoreCallBadgeEvent e, Emitter<AppState> emit) {
    auto next =
        state()
            .withKind(AppStateKind::BadgeDialog)
            .withPayload(
                {.callId = e.callId, .participant = e.participant, .callState = e.callState});
    next.callBadgeDialog = e.badgeBody;
    emit(next);
}

void AppBloc::onCallFailed(AppShowCallFailedEvent e, Emitter<AppState> emit) {
    if (_ports.shell)
        _ports.shell->showToast(e.plainMessage ? e.message : "Call Failed: " + e.message,
                                "warning");
    show(emit, AppStateKind::ShowCallFailed, {.callId = e.callId, .message = e.message});
}

void AppBloc::onShowModal(AppShowModalEvent e, Emitter<AppState> emit) {
    show(emit, AppStateKind::ShowModal, {.modal = e.modal});
}

void AppBloc::onDismissSlidingBox(AppDismissSlidingBoxEvent, Emitter<AppState> emit) {
    if (state().kind == AppStateKind::ShowModal) {
        emit(state());
        return;
    }
    emit(state().withKind(AppStateKind::ReadyToDial).withoutBadge());
}

// The transfer panel is for the last live call, and keeps the unread counters.
void AppBloc::onShowTransfer(AppShowTransferCallEvent, Emitter<AppState> emit) {
    std::string call;
    if (_ports.callManager)
        call = _ports.callManager->lastLiveCall().value_or("");
    show(emit, AppStateKind::ShowTransferCall, {.callId = call});
}

void AppBloc::onShowKestra(AppShowKestraInsightsEvent e, Emitter<AppState> emit) {
    Log::d("[KestraToggle] AppBloc handling Show event contactId=" + e.contactId +
           " phoneNumber=" + e.phoneNumber + " prevStateType=" + state().name());
    auto next = state()
                    .withKind(AppStateKind::ShowKestraInsights)
                    .withPayload({.contactId = e.contactId,
                                  .phoneNumber = e.phoneNumber,
                                  .keepOpenOnCallStart = e.keepOpenOnCallStart});
    next.freshToken = nextToken();
    emit(next);
    Log::d("[KestraToggle] AppBloc emitted AppShowKestraInsightsState");
}

void AppBloc::onDismissKestra(AppDismissKestraInsightsEvent, Emitter<AppState> emit) {
    AppState before = state();
    Log::d(std::string("[KestraToggle] AppBloc handling Dismiss event prevStateType=") +
           before.name());
    auto next = before.withKind(AppStateKind::DismissKestraInsights);
    next.freshToken = nextToken();
    emit(next);
    Log::d("[KestraToggle] AppBloc emitted AppDismissKestraInsightsState");
    // An open notes panel comes back once the assistant has closed.
    if (before.kind == AppStateKind::ShowAddNote ||
        before.kind == AppStateKind::ShowDeskPhoneNotePanel)
        emit(before.withCounts(state().counts));
}

void AppBloc::onMissedCount(AppMissedCallCountUpdateEvent e, Emitter<AppState> emit) {
    Log::d("AppBloc: AppMissedCallCountUpdateEvent count=" + std::to_string(e.count) +
           " prevUnseen=" + std::to_string(state().counts.callActivity) +
           " state=" + state().name());
    emit(copyWithUnreadCounts(state(), std::nullopt, std::nullopt, e.count));
}

QCoro::Task<bool> AppBloc::waitForRegistration() {
    using namespace std::chrono;
    Log::d("AppBloc: Waiting for SIP registration to complete...");
    auto token = lifeToken();
    auto start = _clock.monotonic();
    auto elapsedMs = [&] {
        return std::to_string(duration_cast<milliseconds>(_clock.monotonic() - start).count());
    };
    while (_clock.monotonic() - start < seconds(15)) {
        auto* calls = _ports.callManager;
        if (calls && calls->hasUserAgent() && calls->isRegistered()) {
            Log::d("AppBloc: SIP registration complete after " + elapsedMs() + "ms");
            co_return true;
        }
        co_await delay(_clock, milliseconds(500));
        if (!token.alive())
            co_return false;
    }
    Log::d("AppBloc: SIP registration timed out after " + elapsedMs() + "ms");
    co_return false;
}

QCoro::Task<> AppBloc::onDialLink(AppRouteDeepLinkDialEvent e, Emitter<AppState> emit) {
    Log::printWrapped("Handling dial deep link: " + e.number.value_or(""));
    bool registered = co_await waitForRegistration();
    if (emit.isDone())
        co_return;
    // A sign-out may have happened during the wait: a call is placed only for a signed-in user.
    if (!gLoggedIn)
        co_return;
    if (registered && _ports.shell && _ports.shell->mounted() && _ports.callBloc)
        _ports.callBloc->placeClickToCall(e.number.value_or(""), e.contactId.value_or(""));
}

// Answering, declining or ending a call from a link needs a signed-in user, also when the
// link was admitted earlier and handled later.
void AppBloc::onCallAction(const std::string& callId, int action) {
    if (!gLoggedIn || !_ports.shell || !_ports.shell->mounted())
        return;
    auto call =
        _ports.callManager ? _ports.callManager->findCallByLumoraCallId(callId) : std::nullopt;
    if (!call) {
        _ports.shell->showToast("Can not complete operation, Call not found", "warning");
        return;
    }
    if (!_ports.callBloc)
        return;
    switch (action) {
        case kAccept:
            _ports.callBloc->accept(*call);
            break;
        case kDecline:
            _ports.callBloc->decline(*call);
            break;
        default:
            _ports.callBloc->hangUp(*call, "deeplink.end");
            break;
    }
}

QCoro::Task<> AppBloc::onForegroundLink(AppRouteDeepLinkForegroundEvent, Emitter<AppState> emit) {
    if (!_ports.shell)
        co_return;
    co_await _ports.shell->restoreWindow();
    if (emit.isDone())
        co_return;
    if (_ports.shell->mounted() && _ports.callManager && _ports.callManager->hasActiveCalls())
        _ports.shell->navigateToKeypad();
}

}  // namespace vennari
