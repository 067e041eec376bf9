// The application-wide state holder of the shell: features send it events, it emits the state
// that says which panel, overlay or modal the home screen shows, and it re-publishes every
// event on eventStream() for the feature holders that listen there.
// UI thread only; created by the application scope and kept for the life of the main window.
#pragma once

#include <memory>

#include "app/bloc/app_bloc_ports.h"
#include "app/bloc/app_event.h"
#include "app/bloc/app_state.h"
#include "app/core/state/bloc.h"
#include "platform/clock/clock.h"
#include "platform/device_info/device_info.h"

namespace vennari {

class BrowserExtensionBloc;
using appbloc::CallLayerEvent;

class AppBloc : public Bloc<AppState> {
public:
    AppBloc(Clock& clock, appbloc::Ports ports);
    ~AppBloc() override;

    // A user is signed in: set at sign-in, cleared when the sign-out screen has finished. The
    // service client's flag, the one the whole process reads (the holder only sets it); it
    // outlives the holder.
    static bool isLoggedIn();
    static void resetProcessStateForTesting();
    // This build's package details, loaded by the first holder and kept for the process: the
    // call rating, the side menu's version and analytics read them. None before that.
    static const std::optional<platform::PackageInfo>& packageInfo();

    // Every event reaches eventStream() once, before its own handler runs.
    template <class Event>
    void add(Event event) {
        if (isClosed())
            return;
        _events.add(AppEvent(event));
        Bloc<AppState>::add(std::move(event));
    }
    Subscription listenEvents(BroadcastStream<AppEvent>::OnData onEvent) {
        return _events.listen(std::move(onEvent));
    }

    // The link gate of the URL scheme: links count only while a user is signed in; earlier or
    // later ones are dropped, not queued.
    template <class Event>
    void addDeepLink(Event event) {
        if (isClosed())
            return;
        if (!isLoggedIn()) {
            logLinkDropped();
            return;
        }
        dismissKestraForDeeplink(event);
        add(std::move(event));
    }
    void addDeepLink(const AppRouteDeepLinkEvent& event) {
        std::visit([this](const auto& e) { addDeepLink(e); }, event);
    }
    // Admits the links of `stream` (the deep-link manager's) through the gate until close().
    void listenToDeepLinks(BroadcastStream<AppRouteDeepLinkEvent>& stream);

    // The browser extension bridge's state holder, for the views that open CRM contacts. Set
    // once, right after the root view made it; a second setting is a programming error
    // (std::logic_error). Not owned.
    void setBrowserExtensionBloc(BrowserExtensionBloc* bridge);
    BrowserExtensionBloc* browserExtensionBloc() const { return _browserExtensionBloc; }

    // The signed-in user's holder and the call state holder with its desk-phone side are built
    // over this holder, later than it: each attaches itself once it exists, and cancelling the
    // returned subscription detaches it. Until then, and afterwards, what they would do is
    // skipped (sign-in reaches no user holder, a dial link no call). The one attached last counts.
    Subscription attachUser(appbloc::UserBloc& user);
    Subscription attachCalls(appbloc::CallBloc& calls, appbloc::DeskPhone& deskPhone);

    // The users whose earlier calls' summaries a request covers (the attached user's); empty
    // without a user holder.
    std::vector<std::string> summaryUserIds() const {
        return _attached->user ? _attached->user->summaryUserIds() : std::vector<std::string>{};
    }

    // Given state with the given counters replaced and the rest kept.
    static AppState copyWithUnreadCounts(const AppState& state, std::optional<int> voicemail,
                                         std::optional<int> message,
                                         std::optional<int> callActivity);

    void close() override;

private:
    BrowserExtensionBloc* _browserExtensionBloc = nullptr;
    void onLoggedIn(AppLoggedInEvent, Emitter<AppState>);
    QCoro::Task<> onLogout(AppLogoutEvent, Emitter<AppState>);
    void onLoggedOutComplete(AppLoggedOutCompleteEvent, Emitter<AppState>);
    QCoro::Task<> onReadyToDial(AppReadyToDialEvent, Emitter<AppState>);
    void onOnline(AppOnlineModeEvent, Emitter<AppState>);
    void onOffline(AppOfflineModeEvent, Emitter<AppState>);
    void onRegistrationRestored(AppRegistrationRestoredEvent, Emitter<AppState>);
    void onRegistrationFailed(AppRegistrationFailedEvent, Emitter<AppState>);
    void onInboundBadge(AppShowInboundBadgeEvent, Emitter<AppState>);
    void onOutboundBadge(AppShowOutboundBadgeEvent, Emitter<AppState>);
    void onStoreBadge(AppStoreCallBadgeEvent, Emitter<AppState>);
    void onCallFailed(AppShowCallFailedEvent, Emitter<AppState>);
    void onShowModal(AppShowModalEvent, Emitter<AppState>);
    void onDismissSlidingBox(AppDismissSlidingBoxEvent, Emitter<AppState>);
    void onShowTransfer(AppShowTransferCallEvent, Emitter<AppState>);
    void onShowKestra(AppShowKestraInsightsEvent, Emitter<AppState>);
    void onDismissKestra(AppDismissKestraInsightsEvent, Emitter<AppState>);
    void onMissedCount(AppMissedCallCountUpdateEvent, Emitter<AppState>);
    QCoro::Task<> onDialLink(AppRouteDeepLinkDialEvent, Emitter<AppState>);
    void openAssistantForDialLink(const AppRouteDeepLinkDialEvent& e);
    void onCallAction(const std::string& callId, int action);
    QCoro::Task<> onForegroundLink(AppRouteDeepLinkForegroundEvent, Emitter<AppState>);
    void onSmsLink(AppRouteDeepLinkSmsEvent, Emitter<AppState>);
    QCoro::Task<> onConversationLink(AppRouteDeepLinkConversationEvent, Emitter<AppState>);
    void onCallDetailsLink(AppRouteDeepLinkCallDetailsEvent, Emitter<AppState>);
    void onChannelMessage(const std::optional<std::string>& conversationId);
    void onCallLayerEvent(const CallLayerEvent& event);
    void onInboundCall(AppInboundCallEvent, Emitter<AppState>);
    QCoro::Task<> onMaybeShowRating(AppMaybeShowCallRatingEvent, Emitter<AppState>);
    QCoro::Task<> onRequestHistoricalSummary(AppRequestHistoricalSummaryEvent, Emitter<AppState>);
    QCoro::Task<bool> waitForRegistration();
    static void logLinkDropped();
    // A link takes the user elsewhere, so an open assistant panel closes; a dial link that runs
    // a plan or asks for the summary keeps it.
    void dismissKestraForDeeplink(const AppRouteDeepLinkDialEvent& event);
    template <class Event>
    void dismissKestraForDeeplink(const Event&) {
        dismissKestraInsightsIfOpen();
    }
    void dismissKestraInsightsIfOpen();

    // Emits `kind` over the current state (badge and counters kept) with `request`.
    void show(Emitter<AppState>& emit, AppStateKind kind, appstate::Request request = {});
    void badgeRequest(Emitter<AppState>& emit, const std::string& callId,
                      const std::string& participant, const std::string& callState);
    void connectivity(Emitter<AppState>& emit, AppStateKind kind, bool keepsKeptPanel,
                      std::optional<std::string> message = std::nullopt);
    uint64_t nextToken() { return ++_tokens; }

    Clock& _clock;
    appbloc::Ports _ports;
    // The holders attached; shared with the subscriptions that detach them, which may outlive
    // this holder.
    struct Attached {
        appbloc::UserBloc* user = nullptr;
        appbloc::CallBloc* calls = nullptr;
        appbloc::DeskPhone* deskPhone = nullptr;
    };
    std::shared_ptr<Attached> _attached = std::make_shared<Attached>();
    BroadcastStream<AppEvent> _events;
    Subscription _deepLinkSubscription;
    Subscription _messageSubscription;
    Subscription _callSubscription;
    uint64_t _tokens = 0;
    // Set while a sign-out runs: a second request then (the token holder giving up while a
    // request's refusal asks too) is the same sign-out. Shared so the handler's end can clear it
    // after the holder has gone.
    std::shared_ptr<bool> _logoutRunning = std::make_shared<bool>(false);
    void onOpenBulkContactSharing(OnOpenBulkContactSharingEvent e, Emitter<AppState> emit);
    void onShowAiAutoNote(AppShowAiAutoNoteSlidingBoxEvent e, Emitter<AppState> emit);
    void onAppRouteDeepLinkCallEnd(AppRouteDeepLinkCallEndEvent e, Emitter<AppState>);
};

}  // namespace vennari
