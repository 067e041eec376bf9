/*
 * Turns events from sign-in, the call layer, connectivity, deep links and panels into one
 * AppState, and drives the shell and the other ports along the way. The constructor ties event
 * types to handlers and then hooks up the ports, whose callbacks add events instead of changing
 * the state themselves. Next states are built from state(), which carries the unread counters
 * along, except for the bare one that onReadyToDial starts with. Sign-in runs through onLoggedIn
 * and onReadyToDial, sign-out through onLogout and onLoggedOutComplete. close() undoes the port
 * hooks.
 */
#include "app/bloc/app_bloc.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QLocale>

#include "app/bloc/app_bloc_support.h"
#include "app/core/state/delay.h"
#include "app/core/state/state_observer.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_time.h"
#include "app/services/client.h"

namespace vennari {
namespace {

// Readiness shows the dial pad: its tab and the tab's root.
constexpr int kDialPadTab = 2;
constexpr const char* kDialPadPath = "/vuruzev";

}  // namespace

namespace {

// The one process-wide slot for the package details, created at the first call. initPackageInfo
// fills it and AppBloc::packageInfo() reads it.
std::optional<platform::PackageInfo>& packageInfoSlot() {
    static std::optional<platform::PackageInfo> info;
    return info;
}

// Loads the package details once per process and names the build, the platform, its locale
// and the process at the top of the session's log.
void initPackageInfo() {
    auto& info = packageInfoSlot();
    if (!info)
        info = platform::packageInfo();
    // Written for each AppBloc constructed, while the details above are loaded only while the slot
    // is empty.
    Log::d("AppBloc: Init → Vennari " + info->versionWithBuild() + " [" +
           platform::operatingSystemName() + " | " + QLocale::system().name().toStdString() +
           "] PID: [" + std::to_string(QCoreApplication::applicationPid()) + "]");
}

}  // namespace

// Empty until the first AppBloc has been constructed, since its constructor is what fills the
// slot. The reference stays valid for the whole process.
const std::optional<platform::PackageInfo>& AppBloc::packageInfo() {
    return packageInfoSlot();
}

// The order matters: the handlers are registered before the port callbacks are hooked up at the
// end, so an event added by a port finds its handler in place. Ports are pointers that may be
// null, and the code tests them before use.
AppBloc::AppBloc(Clock& clock, appbloc::Ports ports)
    : Bloc("AppBloc", AppState{}), _clock(clock), _ports(ports) {
    initPackageInfo();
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
    // The badge goes together with the change of kind. onCallLayerEvent adds this event for failed
    // calls as well as ended ones.
    on<AppBadgeDismissDialogEvent>([this](AppBadgeDismissDialogEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::BadgeDismissDialog).withoutBadge());
    });
    on<AppShowCallFailedEvent>(&AppBloc::onCallFailed);
    on<AppShowModalEvent>(&AppBloc::onShowModal);
    // Closing a modal leads to ReadyToDial whatever was shown before it; an earlier panel is not
    // brought back.
    on<AppDismissModalEvent>([this](AppDismissModalEvent, Emitter<AppState> emit) {
        show(emit, AppStateKind::ReadyToDial);
    });
    on<AppDismissSlidingBoxEvent>(&AppBloc::onDismissSlidingBox);
    // Differs from AppDismissSlidingBoxEvent in that it does not look at the current kind: it
    // emits DismissSlidingBox over an open modal too.
    on<OnAppDismissSlidingBoxEvent>([this](OnAppDismissSlidingBoxEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::DismissSlidingBox).withoutBadge());
    });
    // Ends in DismissSlidingBox like the event above, but through show(), so the overlay's rating
    // request is replaced by the default one.
    on<AppDismissNetworkAssessmentOverlayEvent>(
        [this](AppDismissNetworkAssessmentOverlayEvent, Emitter<AppState> emit) {
            show(emit, AppStateKind::DismissSlidingBox);
        });
    on<AppShowSlidingParticipantsEvent>(
        [this](AppShowSlidingParticipantsEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowParticipantsCall, appstate::ForCall{e.callId});
        });
    on<AppShowSlidingBoxKeyboardEvent>(
        [this](AppShowSlidingBoxKeyboardEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowKeyboardCall, appstate::ForCall{e.callId});
        });
    on<AppShowAdd2CallSlidingBoxEvent>(
        [this](AppShowAdd2CallSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowAdd2Call, appstate::ForCall{e.callId});
        });
    on<AppShowTransferCallEvent>(&AppBloc::onShowTransfer);
    on<AppShowAiAssistSlidingBoxEvent>([this](AppShowAiAssistSlidingBoxEvent e,
                                              Emitter<AppState> emit) {
        show(emit, AppStateKind::ShowAiAssistCall, appstate::ForParty{e.contactId, e.phoneNumber});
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
    on<OnOpenImportContactEvent>([this](OnOpenImportContactEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::ShowSlidingBoxImportContact).withoutBadge());
    });
    on<OnOpenBulkContactSharingEvent>(&AppBloc::onOpenBulkContactSharing);
    on<OnAppShowSlidingDefaultContactSelectEvent>(
        [this](OnAppShowSlidingDefaultContactSelectEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowSelectDefaultContactCall,
                 appstate::DefaultContact{e.contactId, e.phoneNumber, e.cdrCallId});
        });
    on<OnOpenTeamFilterEvent>([this](OnOpenTeamFilterEvent, Emitter<AppState> emit) {
        emit(state().withKind(AppStateKind::ShowSlidingBoxTeam).withoutBadge());
    });
    // Shares the Rating request with the call rating panel below but fills only its record; the
    // call id and the fromCallDetails value keep their defaults.
    on<AppShowNetworkAssessmentOverlayEvent>(
        [this](AppShowNetworkAssessmentOverlayEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowNetworkAssessmentOverlay,
                 appstate::Rating{.record = e.callRating});
        });
    on<AppShowCallRatingSlidingBoxEvent>(
        [this](AppShowCallRatingSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowCallRating,
                 appstate::Rating{e.callId, e.fromCallDetails, e.callRating});
        });
    on<AppShowKestraInsightsEvent>(&AppBloc::onShowKestra);
    on<AppDismissKestraInsightsEvent>(&AppBloc::onDismissKestra);
    // The three optional arguments stand for voicemail, message and call activity, in that order.
    // A count in the wrong place would still compile and change another counter.
    on<AppMessageUnreadCountEvent>([this](AppMessageUnreadCountEvent e, Emitter<AppState> emit) {
        emit(copyWithUnreadCounts(state(), std::nullopt, e.count, std::nullopt));
    });
    on<AppVoicemailUnreadCountEvent>(
        [this](AppVoicemailUnreadCountEvent e, Emitter<AppState> emit) {
            emit(copyWithUnreadCounts(state(), e.count, std::nullopt, std::nullopt));
        });
    on<AppMissedCallCountUpdateEvent>(&AppBloc::onMissedCount);
    on<AppRouteDeepLinkDialEvent>(&AppBloc::onDialLink);
    // The accept, decline and end links all go through onCallAction and differ only in the action
    // constant. These handlers emit no state themselves.
    on<AppRouteDeepLinkCallAcceptEvent>(
        [this](AppRouteDeepLinkCallAcceptEvent e, Emitter<AppState>) {
            onCallAction(e.callId, app_bloc_detail::kAccept);
        });
    on<AppRouteDeepLinkCallDeclineEvent>(
        [this](AppRouteDeepLinkCallDeclineEvent e, Emitter<AppState>) {
            onCallAction(e.callId, app_bloc_detail::kDecline);
        });
    on<AppRouteDeepLinkCallEndEvent>(&AppBloc::onAppRouteDeepLinkCallEnd);
    on<AppRouteDeepLinkMissedCallsEvent>([](AppRouteDeepLinkMissedCallsEvent, Emitter<AppState>) {
        Log::printWrapped("Routing to missed calls");
    });
    on<AppRouteDeepLinkVoicemailEvent>([](AppRouteDeepLinkVoicemailEvent, Emitter<AppState>) {
        Log::printWrapped("Routing to voicemail");
    });
    on<AppRouteDeepLinkForegroundEvent>(&AppBloc::onForegroundLink);
    on<AppRouteDeepLinkSmsEvent>(&AppBloc::onSmsLink);
    on<AppRouteDeepLinkConversationEvent>(&AppBloc::onConversationLink);
    on<AppRouteDeepLinkCallDetailsEvent>(&AppBloc::onCallDetailsLink);
    on<AppShowCallSummarySlidingBoxEvent>(
        [this](AppShowCallSummarySlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowCallSummarySlidingBox, appstate::ForPastCall{e.cdrCallId});
        });
    on<AppShowTranscriptionSlidingBoxEvent>(
        [this](AppShowTranscriptionSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowTranscriptionSlidingBox,
                 appstate::ForPastCall{e.cdrCallId, e.voicemail});
        });
    on<AppShowHistoricalSummarySlidingBoxEvent>(
        [this](AppShowHistoricalSummarySlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowHistoricalSummarySlidingBox,
                 appstate::ForPastCall{e.cdrCallId});
        });
    on<AppShowAiAutoNoteSlidingBoxEvent>(&AppBloc::onShowAiAutoNote);
    // Absent values become empty texts, so the request holds plain strings: an event without
    // endDateInMs gives "" there.
    on<AppShowSmsTranscriptionSlidingBoxEvent>(
        [this](AppShowSmsTranscriptionSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowSmsTranscriptionSlidingBox,
                 appstate::SmsWindow{e.channelId.value_or(""), e.startDateInMs.value_or(""),
                                     e.endDateInMs.value_or(""), e.messageFrom.value_or("")});
        });

    on<AppInboundCallEvent>(&AppBloc::onInboundCall);
    // An outgoing call changes no state here; it only brings the keypad to the front when there is
    // a shell.
    on<AppOutboundCallEvent>([this](AppOutboundCallEvent, Emitter<AppState>) {
        if (_ports.shell)
            _ports.shell->navigateToKeypad();
    });
    on<AppShowNoteSlidingBoxEvent>([this](AppShowNoteSlidingBoxEvent e, Emitter<AppState> emit) {
        show(emit, AppStateKind::ShowAddNote,
             appstate::Note{.lumoraCallId = e.lumoraCallId,
                            .contactId = e.contactId.value_or(""),
                            .phoneNumber = e.phoneNumber.value_or(""),
                            .cdrCallId = e.cdrCallId,
                            .entity = e.entity,
                            .isRecording = e.isRecording});
    });
    // The entry rides along whole, for the panel's queue interaction and call status.
    on<AppShowDeskPhoneNoteSlidingBoxEvent>(
        [this](AppShowDeskPhoneNoteSlidingBoxEvent e, Emitter<AppState> emit) {
            show(emit, AppStateKind::ShowDeskPhoneNotePanel,
                 appstate::DeskPhoneNote{std::move(e.liveFeedCall), e.entity, e.isRecording});
        });
    on<AppMaybeShowCallRatingEvent>(&AppBloc::onMaybeShowRating);
    on<AppRequestHistoricalSummaryEvent>(&AppBloc::onRequestHistoricalSummary);
    // Only their listeners on the event stream (the call summary panel) act on these.
    on<AppResultHistoricalSummaryEvent>([](AppResultHistoricalSummaryEvent, Emitter<AppState>) {});
    on<AppResultSummaryErrorEvent>([](AppResultSummaryErrorEvent, Emitter<AppState>) {});

    // From here until close() the connectivity watcher's changes and the real-time feed's
    // channel messages reach the holder.
    if (_ports.connection)
        _ports.connection->setTarget([this](bool online) {
            // The change is added as an event, so it takes the same path as any other and the
            // state is emitted by onOnline or onOffline.
            if (online)
                add(AppOnlineModeEvent{});
            else
                add(AppOfflineModeEvent{});
        });
    // The callback captures this, so the subscription is kept in a member for close() to cancel.
    // The same holds for the channel messages below.
    if (_ports.callEvents)
        _callSubscription = _ports.callEvents->listen(
            [this](const CallLayerEvent& event) { onCallLayerEvent(event); });
    if (_ports.channelMessages)
        _messageSubscription =
            _ports.channelMessages->listen([this](const std::optional<std::string>& conversation) {
                onChannelMessage(conversation);
            });
}

// The event is taken by value, so its contact list can be moved into the request without a copy.
// The fresh token sets this opening apart from an earlier one with the same contacts.
void AppBloc::onOpenBulkContactSharing(OnOpenBulkContactSharingEvent e, Emitter<AppState> emit) {
    auto next = state()
                    .withKind(AppStateKind::ShowSlidingBoxBulkContactSharing)
                    .withRequest(appstate::ContactSharing{std::move(e.contacts)});
    next.freshToken = nextToken();
    emit(next);
}

// Each opening is a new panel state, also for the call whose panel is still sliding away.
void AppBloc::onShowAiAutoNote(AppShowAiAutoNoteSlidingBoxEvent e, Emitter<AppState> emit) {
    auto next = state()
                    .withKind(AppStateKind::AiAutonoteSlidingBox)
                    .withRequest(appstate::ForPastCall{e.cdrCallId});
    next.freshToken = nextToken();
    emit(next);
}

void AppBloc::onAppRouteDeepLinkCallEnd(AppRouteDeepLinkCallEndEvent e, Emitter<AppState>) {
    Log::d("AppBloc: AppRouteDeepLinkCallEndEvent received callId=" + e.callId);
    onCallAction(e.callId, app_bloc_detail::kEnd);
}

// The ports may be gone by now (the session that owns them goes first); close() is where the
// holder lets go of them.
AppBloc::~AppBloc() = default;

// Keeps a plain pointer to the user holder and returns the subscription that detaches it. The
// weak_ptr makes a late detach harmless once the AppBloc is gone. The comparison protects a newer
// attachment: attach A, attach B, then detach A, and B stays attached.
Subscription AppBloc::attachUser(appbloc::UserBloc& user) {
    _attached->user = &user;
    return Subscription([attached = std::weak_ptr<Attached>(_attached), held = &user] {
        if (auto live = attached.lock(); live && live->user == held)
            live->user = nullptr;
    });
}

// Works like attachUser, with both pointers set and cleared as a pair. The call holder alone
// identifies the attachment, so the desk phone is never compared.
Subscription AppBloc::attachCalls(appbloc::CallBloc& calls, appbloc::DeskPhone& deskPhone) {
    _attached->calls = &calls;
    _attached->deskPhone = &deskPhone;
    return Subscription([attached = std::weak_ptr<Attached>(_attached), held = &calls] {
        if (auto live = attached.lock(); live && live->calls == held) {
            live->calls = nullptr;
            live->deskPhone = nullptr;
        }
    });
}

// The flag belongs to ServiceClient and is shared by the whole process, so it outlives any one
// AppBloc. onLoggedIn sets it and onLoggedOutComplete clears it.
bool AppBloc::isLoggedIn() {
    return ServiceClient::isLoggedIn;
}

void AppBloc::resetProcessStateForTesting() {
    ServiceClient::isLoggedIn = false;
}

// Sources are cut off before the base class closes, so no port calls into a holder that is
// shutting down. The connection keeps a callback that captures this, which is why its target is
// set to null. The ports must still exist at this point.
void AppBloc::close() {
    _deepLinkSubscription.cancel();
    _callSubscription.cancel();
    _messageSubscription.cancel();
    if (_ports.connection)
        _ports.connection->setTarget(nullptr);
    _events.close();
    Bloc::close();
}

// Returns the state with some counters replaced; nullopt keeps a counter, while 0 is a real value
// that clears it. With voicemail 2, message 5 and call activity 1, a call with only message 7
// gives 2, 7 and 1.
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
    // The new counts may also change the kind. The idle and assistant kinds become ReadyToDial, a
    // dismissed badge keeps its kind but is emitted without the badge, and every other kind, such
    // as an open notes panel, stays as it is.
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

// The shared path for states that carry a request. It always replaces the previous request, with
// the default one if the caller passes none, and does not call withoutBadge() itself; handlers
// that want the badge gone build their state on their own.
void AppBloc::show(Emitter<AppState>& emit, AppStateKind kind, appstate::Request request) {
    emit(state().withKind(kind).withRequest(std::move(request)));
}

// The flag is set first, so the steps that follow already see a signed-in process. badgeRequest
// shows no badge until it is set.
void AppBloc::onLoggedIn(AppLoggedInEvent, Emitter<AppState>) {
    ServiceClient::isLoggedIn = true;
    if (_attached->user)
        _attached->user->startUserInit();
    Log::d("AppBloc: AppLoggedInEvent → [LOGIN ➜ SUCCESS] >>> User logged in @ " +
           logTimestamp(toLocalDateTime(_clock.now())));
    reportAppEvent("signed in");
    if (_ports.logUpload)
        _ports.logUpload->uploadPendingLogs();
}

// Runs at every user fetch, so more than once per sign-in: each run starts again from a bare
// ready state and fetches the voicemail count anew.
QCoro::Task<> AppBloc::onReadyToDial(AppReadyToDialEvent, Emitter<AppState> emit) {
    // The token decides only about the message sync. Without one the rest of the handler still
    // runs, and a later run of this event can start the sync.
    if (!ServiceClient::currentAccessToken().empty()) {
        if (_ports.messageSync)
            _ports.messageSync->performEagerSync();
    } else {
        Log::d("AppBloc: Skipping subscription initialization - no token available yet");
    }
    // Built from scratch and not from state(), so counters, request and badge of the previous
    // state are gone once this is emitted.
    AppState ready;
    ready.kind = AppStateKind::ReadyToDial;
    emit(ready);
    if (_ports.shell && _ports.shell->mounted())
        _ports.shell->changeTab(kDialPadTab, kDialPadPath);
    if (_ports.callManager)
        _ports.callManager->targetRegistrationEvents();
    if (_ports.voicemail) {
        // Stays empty if the query fails, which is not the same as a count of 0, though neither
        // emits a state: the test below lets only 1 and more through.
        std::optional<int> unread;
        try {
            unread = co_await _ports.voicemail->unreadCount();
        } catch (...) {
            unread.reset();  // no count: the counters stay as they are
        }
        // The holder may have closed during the wait; emitting or touching the ports after that
        // would be too late.
        if (emit.isDone())
            co_return;
        // The message and missed counters of this moment: a counter event that came during
        // the wait is kept.
        if (unread && *unread >= 1) {
            auto next = state().withKind(AppStateKind::ReadyToDial);
            next.counts.voicemail = *unread;
            emit(next);
        }
    }
    if (_ports.connection) {
        // Comes after the voicemail step, so that being offline has the last word over
        // ReadyToDial. All counters are reset, including a voicemail count set just above.
        if (!_ports.connection->hasInternet()) {
            auto offline = state().withKind(AppStateKind::OfflineMode);
            offline.counts = {};
            emit(offline);
        }
        _ports.connection->checkConnection();
    }
}

// Every step of sign-out runs: a failure of one (the call layer, the subscriptions) is logged
// and the next one still runs, so nothing (the real-time socket above all) is left open.
QCoro::Task<> AppBloc::onLogout(AppLogoutEvent, Emitter<AppState> emit) {
    // The handler waits several times, so a second logout event can arrive while the first is
    // still running. It must not repeat the disposals.
    if (*_logoutRunning) {
        Log::d("AppBloc: logout already in progress — this request is the same sign-out");
        co_return;
    }
    *_logoutRunning = true;
    // Clears the flag however the coroutine ends: at its end, at an early co_return or by an
    // exception. The struct shares ownership of the flag, so the write stays valid even if the
    // AppBloc has been destroyed before the coroutine frame.
    struct Running {
        std::shared_ptr<bool> flag;
        ~Running() { *flag = false; }
    } running{_logoutRunning};
    Log::d("AppBloc: Processing logout...");
    reportAppEvent("signing out");
    auto failed = [](const std::exception_ptr& error) {
        Log::d("AppBloc: AppLogoutEvent → Exception:" + describeException(error));
    };
    // Credentials go first, so that a later step that fails or stops the sign-out does not leave
    // them uncleared.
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
    if (_attached->calls)
        _attached->calls->setStarted(false);
    // An awaited step: its failure is logged and the steps after it still run; false when the
    // sign-out's emitter closed meanwhile.
    auto awaitedStep = [&](auto start) -> QCoro::Task<bool> {
        // The step comes in as a callable and is started inside the try, so an exception thrown
        // before its first wait is caught like one thrown later.
        std::exception_ptr error;
        try {
            co_await start();
        } catch (...) {
            error = std::current_exception();
        }
        // Tested before the error is logged: with a closed emitter the caller returns at once, the
        // remaining steps are skipped and a failure of this step goes unlogged.
        if (emit.isDone())
            co_return false;
        if (error)
            failed(error);
        co_return true;
    };
    // The subscriptions are disposed of one after the other, and both waits finish before the
    // message sync, the cached user id and the cache are reset.
    if (_ports.subscriptionManager) {
        auto disposing = awaitedStep([&] { return _ports.subscriptionManager->dispose(); });
        if (!co_await std::move(disposing))
            co_return;
    }
    if (_ports.serviceClient) {
        auto disposing = awaitedStep([&] { return _ports.serviceClient->disposeSubscriptions(); });
        if (!co_await std::move(disposing))
            co_return;
    }
    if (_ports.messageSync)
        _ports.messageSync->reset();
    if (_ports.serviceClient) {
        _ports.serviceClient->clearCachedUserId();
        _ports.serviceClient->resetCache();
    }
    // Navigation needs a mounted shell. The signed-in flag is still true here; onLoggedOutComplete
    // clears it as the second half of sign-out.
    if (_ports.shell && _ports.shell->mounted()) {
        if (_attached->user)
            _attached->user->setFetchedUserValue();
        _ports.shell->resetTab();
        _ports.shell->go("/logout");
        Log::d("AppBloc: Navigated → logout");
    }
    // Needs only a shell, mounted or not. It is awaited last, so the running flag stays set until
    // the window has its default size again.
    if (_ports.shell)
        co_await _ports.shell->resetToDefaultSize();
}

// Finishes what onLogout began. The flag and the user's data are cleared before the shell goes to
// the login route, so that route does not open on the old user.
void AppBloc::onLoggedOutComplete(AppLoggedOutCompleteEvent, Emitter<AppState>) {
    ServiceClient::isLoggedIn = false;
    if (_attached->user)
        _attached->user->clearUserData();
    if (_ports.shell)
        _ports.shell->go("/login");
    Log::d("AppBloc: [LOGOUT COMPLETE] → Redirecting to LoginScreen @ " +
           logTimestamp(toLocalDateTime(_clock.now())));
    reportAppEvent("sign-in shown");
}

// Decides whether a connectivity change may replace what is on screen. A panel state is left alone
// without emitting. A kept panel survives only if the caller allows it, as onOnline and
// onRegistrationRestored do; onOffline and onRegistrationFailed replace it with their notice.
void AppBloc::connectivity(Emitter<AppState>& emit, AppStateKind kind, bool keepsKeptPanel,
                           std::optional<std::string> message) {
    const auto& current = state();
    if (current.isPanelState())
        return;
    if (current.isKeptPanel() && keepsKeptPanel) {
        emit(current);  // equal to the current state: the panel stays
        return;
    }
    show(emit, kind, appstate::Notice{std::move(message)});
}

void AppBloc::onOnline(AppOnlineModeEvent, Emitter<AppState> emit) {
    connectivity(emit, AppStateKind::OnlineMode, true);
}

void AppBloc::onOffline(AppOfflineModeEvent, Emitter<AppState> emit) {
    auto* calls = _ports.callManager;
    // One missing condition is enough to reset the started flag: no call manager, no user agent,
    // not registered or not connected. Only a call layer that passes all four keeps it. The
    // offline state is asked for below in both cases.
    if (!calls || !calls->hasUserAgent() || !calls->isRegistered() || !calls->isConnected()) {
        Log::d("CallBloc: Resetting hasStarted flag due to offline mode");
        if (_attached->calls)
            _attached->calls->setStarted(false);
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

// Shared by the inbound and outbound badges. Building the state without the old badge first keeps
// a previous call's badge body from showing under the new call's request.
void AppBloc::badgeRequest(Emitter<AppState>& emit, const std::string& callId,
                           const std::string& participant, const std::string& callState) {
    // Signed-out users and users already on the dial pad get no badge. The 2 is the value of
    // kDialPadTab, and both have to change together. Without a shell the tab is not tested and the
    // badge is emitted.
    if (!ServiceClient::isLoggedIn || (_ports.shell && _ports.shell->currentTab() == 2))
        return;
    emit(state()
             .withKind(AppStateKind::BadgeDialog)
             .withoutBadge()
             .withRequest(appstate::Badge{callId, participant, callState}));
}

void AppBloc::onInboundBadge(AppShowInboundBadgeEvent e, Emitter<AppState> emit) {
    badgeRequest(emit, e.callId, e.participant, e.callState);
}

void AppBloc::onOutboundBadge(AppShowOutboundBadgeEvent e, Emitter<AppState> emit) {
    badgeRequest(emit, e.callId, e.participant, e.callState);
}

// Stores the badge body in the state along with its request. Unlike badgeRequest, it tests neither
// sign-in nor the current tab.
void AppBloc::onStoreBadge(AppStoreCallBadgeEvent e, Emitter<AppState> emit) {
    auto next = state()
                    .withKind(AppStateKind::BadgeDialog)
                    .withRequest(appstate::Badge{e.callId, e.participant, e.callState});
    next.callBadgeDialog = e.badgeBody;
    emit(next);
}

void AppBloc::onCallFailed(AppShowCallFailedEvent e, Emitter<AppState> emit) {
    // A plain message is shown as it is, otherwise "Busy" becomes "Call Failed: Busy". The state
    // below carries the bare message in both cases.
    if (_ports.shell)
        _ports.shell->showToast(e.plainMessage ? e.message : "Call Failed: " + e.message,
                                "warning");
    show(emit, AppStateKind::ShowCallFailed, appstate::CallFailed{e.callId, e.message});
}

void AppBloc::onShowModal(AppShowModalEvent e, Emitter<AppState> emit) {
    show(emit, AppStateKind::ShowModal, appstate::Modal{e.modal});
}

void AppBloc::onDismissSlidingBox(AppDismissSlidingBoxEvent, Emitter<AppState> emit) {
    // An open modal is not a sliding box, so it must survive this event: the current state is
    // emitted again unchanged. Anything else returns to ReadyToDial without its badge.
    if (state().kind == AppStateKind::ShowModal) {
        emit(state());
        return;
    }
    emit(state().withKind(AppStateKind::ReadyToDial).withoutBadge());
}

// The transfer panel is for the last live call, and keeps the unread counters.
// The panel acts on the call it was asked for: the last live call may be another one (a call
// that rang in meanwhile).
void AppBloc::onShowTransfer(AppShowTransferCallEvent e, Emitter<AppState> emit) {
    // The id from the event wins. Only an empty one falls back to the last live call, and if there
    // is none the panel's request holds an empty id.
    std::string call = e.callId;
    if (call.empty() && _ports.callManager)
        call = _ports.callManager->lastLiveCall().value_or("");
    show(emit, AppStateKind::ShowTransferCall, appstate::ForCall{call});
}

void AppBloc::onShowKestra(AppShowKestraInsightsEvent e, Emitter<AppState> emit) {
    Log::d("[KestraToggle] AppBloc handling Show event contactId=" + e.contactId +
           " phoneNumber=" + e.phoneNumber + " cdrCallId=" + e.cdrCallId.value_or("null") +
           " prevStateType=" + state().name());
    reportAppEvent("assistant asked for contact=" + e.contactId + " phone=" + e.phoneNumber +
                   " cdr=" + e.cdrCallId.value_or(""));
    auto next = state()
                    .withKind(AppStateKind::ShowKestraInsights)
                    .withRequest(appstate::Assistant{
                        e.contactId, e.phoneNumber, e.cdrCallId, e.keepOpenOnCallStart,
                        e.callDurationSeconds, e.interactionId, e.callEndedAt, e.freshCallOpen});
    // Asking again for the same contact would otherwise build an equal state; the token makes each
    // request count as a new opening.
    next.freshToken = nextToken();
    emit(next);
    Log::d("[KestraToggle] AppBloc emitted AppShowKestraInsightsState");
}

void AppBloc::onDismissKestra(AppDismissKestraInsightsEvent, Emitter<AppState> emit) {
    // A copy is needed, because state() changes with the emit below and the notes panel is
    // restored from what was there before.
    AppState before = state();
    Log::d(std::string("[KestraToggle] AppBloc handling Dismiss event prevStateType=") +
           before.name());
    // The dismissal is emitted even when a notes panel follows, so listeners see the assistant
    // close before the panel returns. The panel comes back with the counters of the current state.
    auto next = before.withKind(AppStateKind::DismissKestraInsights);
    next.freshToken = nextToken();
    emit(next);
    Log::d("[KestraToggle] AppBloc emitted AppDismissKestraInsightsState");
    // An open notes panel comes back once the assistant has closed.
    if (before.kind == AppStateKind::ShowAddNote ||
        before.kind == AppStateKind::ShowDeskPhoneNotePanel)
        emit(before.withCounts(state().counts));
}

// The count replaces the old value and is not added to it: with 3 shown, an event with 1 gives 1.
void AppBloc::onMissedCount(AppMissedCallCountUpdateEvent e, Emitter<AppState> emit) {
    Log::d("AppBloc: AppMissedCallCountUpdateEvent count=" + std::to_string(e.count) +
           " prevUnseen=" + std::to_string(state().counts.callActivity) +
           " state=" + state().name());
    emit(copyWithUnreadCounts(state(), std::nullopt, std::nullopt, e.count));
}

// Bridges the time until the threads' owner recounts: a message for a conversation other than
// the one on screen raises the message counter by one.
void AppBloc::onChannelMessage(const std::optional<std::string>& conversationId) {
    if (isClosed())
        return;
    // Empty when there is no message sync or no open thread. A message without a conversation id
    // then compares equal and is not counted.
    const auto active =
        _ports.messageSync ? _ports.messageSync->activeThreadId() : std::optional<std::string>();
    if (conversationId == active)
        return;
    // The new total is worked out here and travels in the event: with 3 unread it carries 4, which
    // the handler stores as it stands.
    add(AppMessageUnreadCountEvent{state().counts.message + 1});
}

// The call layer's events as the holder's own: new calls, their end, and the panels a call
// control asks for.
void AppBloc::onCallLayerEvent(const CallLayerEvent& e) {
    if (isClosed())
        return;
    using Kind = CallLayerEvent::Kind;
    // Translates each kind into events and emits nothing directly. There is no default branch, so
    // a kind added to the enum does nothing until it gets a case, and compilers can warn that it
    // is missing.
    switch (e.kind) {
        case Kind::inbound:
            add(AppInboundCallEvent{e.callId, e.participant, e.callState});
            break;
        case Kind::outbound:
            add(AppOutboundCallEvent{e.callId, e.participant, e.callState});
            break;
        case Kind::failed:
        case Kind::ended:
            add(AppBadgeDismissDialogEvent{});
            break;
        case Kind::openTransfer:
            add(AppShowTransferCallEvent{e.callId});
            break;
        case Kind::openAiAssist:
            // The panel is asked for before its data, so its event is already ahead of the summary
            // request, whose answer comes later as an event of its own.
            add(AppShowAiAssistSlidingBoxEvent{e.contactId, e.remoteIdentity});
            add(AppRequestHistoricalSummaryEvent{e.contactId, e.remoteIdentity});
            break;
        case Kind::openKeypad:
            add(AppShowSlidingBoxKeyboardEvent{e.callId});
            break;
        case Kind::openAdd2Call:
            add(AppShowAdd2CallSlidingBoxEvent{e.callId});
            break;
        case Kind::openParticipants:
            add(AppShowSlidingParticipantsEvent{e.callId});
            break;
        case Kind::openNotePanel:
            // The values are matched by position, several of them alike in type, so their order
            // has to follow the event's members.
            add(AppShowNoteSlidingBoxEvent{e.lumoraCallId, e.cdrCallId, e.noteContactId,
                                           e.notePhoneNumber, e.noteEntity, e.isRecording});
            break;
    }
}

// The dial pad shows a new incoming call itself; on another tab the badge is asked for.
void AppBloc::onInboundCall(AppInboundCallEvent e, Emitter<AppState>) {
    if (_ports.shell && _ports.shell->currentTab() == kDialPadTab)
        return;
    // Added as an event and not emitted here; badgeRequest tests the tab once more when that event
    // is handled, in case the user has moved to the dial pad by then.
    add(AppShowInboundBadgeEvent{e.callId, e.participant, e.callState});
}

// The rating panel after a call: when the company and the user want it, and, for a user who
// wants it only after long calls, for calls of 180 s or more.
QCoro::Task<> AppBloc::onMaybeShowRating(AppMaybeShowCallRatingEvent e, Emitter<AppState> emit) {
    // Without an attached user holder the default settings decide. Both prompts must be on, so
    // either the company or the user can turn the panel off.
    const auto settings =
        _attached->user ? _attached->user->callFeedback() : appbloc::CallFeedbackSettings{};
    if (!settings.companyPrompt || !settings.userPrompt)
        co_return;
    // With longCallsOnly set, a call of 179 s ends here and one of 180 s goes on. Without it the
    // length does not matter.
    if (settings.longCallsOnly && e.callDurationSec < 180)
        co_return;
    if (e.delayed) {
        // Goes through the holder's clock, so a clock given by a test controls the wait. The
        // emitter is tested afterwards because the holder may have closed meanwhile.
        co_await delay(_clock, std::chrono::seconds(1));
        if (emit.isDone())
            co_return;
    }
    add(AppShowCallRatingSlidingBoxEvent{e.callId, e.callRating.value_or(""), e.fromCallDetails});
}

// Always answers its requester: the list (empty when the query failed or found nothing), or an
// error event when anything else went wrong.
QCoro::Task<> AppBloc::onRequestHistoricalSummary(AppRequestHistoricalSummaryEvent e,
                                                  Emitter<AppState> emit) {
    std::vector<HistoricalSummary> summaries;
    std::optional<std::string> error;
    // Two levels of handling keep the outcomes apart. A failed query is caught inside and becomes
    // an empty list; a failure in summaryUserIds() or in the sorting reaches the outer catch and
    // becomes the error event. Without a summaries port the answer is an empty list.
    try {
        if (_ports.summaries) {
            auto userIds = summaryUserIds();
            try {
                summaries = co_await _ports.summaries->callSummaryList(e.contactId, e.phoneNumber,
                                                                       std::move(userIds));
            } catch (...) {
                Log::printWrapped("Historical Summary API Error: " +
                                  describeException(std::current_exception()));
                summaries.clear();
            }
        }
        // Newest first, the summaries without a date last in the order they came: a strict
        // weak ordering (an undated one equal to every other is not one, and leaves the order
        // of the dated ones unspecified).
        std::stable_sort(summaries.begin(), summaries.end(),
                         [](const HistoricalSummary& a, const HistoricalSummary& b) {
                             // The text "null" counts as no date, like an empty one. As plain text
                             // it would sort ahead of dates that start with a digit.
                             const auto undated = [](const HistoricalSummary& s) {
                                 return s.createdAt.empty() || s.createdAt == "null";
                             };
                             // True only when a has a date and b has none. For two undated entries
                             // it is false both ways, so the stable sort keeps their order: "b",
                             // "", "c" ends as "c", "b", "".
                             if (undated(a) || undated(b))
                                 return !undated(a) && undated(b);
                             // Compares the dates as text, so newest first holds for formats whose
                             // text order is also their time order.
                             return a.createdAt > b.createdAt;
                         });
    } catch (...) {
        error = describeException(std::current_exception());
    }
    // The one case without an answer: once the emitter is done, neither result event is added.
    if (emit.isDone())
        co_return;
    if (error)
        add(AppResultSummaryErrorEvent{*error});
    else
        add(AppResultHistoricalSummaryEvent{std::move(summaries)});
}

void AppBloc::setBrowserExtensionBloc(BrowserExtensionBloc* bridge) {
    // The bridge can be set once. A second call throws, even with the same pointer, so a
    // replacement cannot slip in unnoticed. It is kept as a plain pointer.
    if (_browserExtensionBloc)
        throw std::logic_error("AppBloc: the browser extension bridge is set already");
    _browserExtensionBloc = bridge;
}

}  // namespace vennari
