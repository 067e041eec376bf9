#include "app/main/app_session.h"

#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/bloc/app_bloc.h"
#include "app/bloc/user_bloc.h"
#include "app/core/state/liveness.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/presentation/presence_faces.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/message_sync_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/services/analytics_services.h"
#include "app/services/client.h"
#include "app/services/domain/subscription_services.h"
#include "app/services/domain/voicemail_service.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/date_time_text.h"

namespace vennari {

// The call manager as the application state holder sees it; readiness points the registration
// manager's events at that holder.
class AppSession::CallManagerPort final : public appbloc::CallManager {
public:
    explicit CallManagerPort(sip::CallManager& calls) : _calls(calls) {}
    void bind(AppBloc* appBloc) { _appBloc = appBloc; }

    void stopAndLogout() override { _calls.stopAndLogout(); }
    bool hasActiveCalls() const override { return _calls.hasActiveCalls(); }
    bool hasUserAgent() const override { return _calls.ua() != nullptr; }
    bool isRegistered() const override { return _calls.uaRegistered(); }
    bool isConnected() const override { return _calls.connected(); }
    std::optional<std::string> findCallByLumoraCallId(const std::string& id) const override {
        auto call = _calls.findCallByLumoraCallId(id);
        return call ? std::optional<std::string>(call->id) : std::nullopt;
    }
    std::optional<std::string> lastLiveCall() const override {
        const auto& calls = _calls.callStack();
        return calls.empty() ? std::nullopt : std::optional<std::string>(calls.back()->id);
    }
    void targetRegistrationEvents() override {
        // The holder outlives the call manager's use of these: the session clears them before
        // the holder goes.
        AppBloc* bloc = _appBloc;
        if (!bloc)
            return;
        _calls.setAppEvents({[bloc] { bloc->add(AppOnlineModeEvent{}); },
                             [bloc] { bloc->add(AppRegistrationRestoredEvent{}); },
                             [bloc](std::optional<std::string> message) {
                                 bloc->add(AppRegistrationFailedEvent{std::move(message)});
                             }});
    }

private:
    sip::CallManager& _calls;
    AppBloc* _appBloc = nullptr;
};

// Starts the call layer once a fetched user's SIP account is known (the account for this
// platform, else the backup copy of the last one), once per sign-in: the sign-out and offline
// handling clear the started flag so that the next fetched user starts it again. It also answers,
// declines and ends calls by id for the application state holder's links.
class AppSession::CallStarter final : public appbloc::CallBloc {
public:
    CallStarter(sip::CallManager& calls, std::string endpoint)
        : _calls(calls), _endpoint(std::move(endpoint)) {}
    ~CallStarter() override { _life->exists = false; }

    void setStarted(bool started) override { _started = started; }
    bool started() const { return _started; }

    void accept(const std::string& callId) override {
        if (auto call = _calls.callById(callId))
            call->answer(_calls.answerOptions());
    }
    void decline(const std::string& callId) override { end(callId); }
    void hangUp(const std::string& callId, const std::string& reason) override {
        Log::d("CallBloc: hang-up of " + callId + " (" + reason + ")");
        end(callId);
    }
    void placeClickToCall(const std::string& number, const std::string&) override {
        Log::d("CallBloc: click-to-call to " + number + " is not available in this build");
    }

    // A user record arrived: start unless started.
    void userFetched(std::optional<user::Credentials> credentials) {
        if (_started || _starting) {
            if (_started)
                Log::d(
                    "CallBloc: CallManager already started, ensuring CallNativeInboundManager "
                    "is initialized");
            return;
        }
        startWith(std::move(credentials));
    }

private:
    void end(const std::string& callId) {
        if (auto call = _calls.callById(callId))
            call->hangup();
    }

    QCoro::Task<> startWith(std::optional<user::Credentials> credentials) {
        LifeToken alive(_life);
        std::string username = credentials ? credentials->username.value_or("") : "";
        std::string password = credentials ? credentials->password.value_or("") : "";
        if (username.empty() || password.empty()) {
            Log::d("CallBloc: Primary credentials missing, attempting to use backup credentials");
            _starting = true;
            auto reading = CredentialsManager::instance().getCredentials();
            auto backup = co_await std::move(reading);
            if (!alive.alive())
                co_return;
            _starting = false;
            if (!backup) {
                Log::d("CallBloc: No backup credentials available - cannot start");
                auto describing = CredentialsManager::instance().getCredentialInfo();
                const auto info = co_await std::move(describing);
                if (alive.alive())
                    Log::d("CallBloc: Backup credential info: " + info);
                co_return;
            }
            username = backup->username;
            password = backup->password;
            Log::d("CallBloc: Using backup credentials for user: " + username);
        }
        if (_started)
            co_return;
        _started = true;
        Log::d("CallBloc: Setting hasStarted = true, starting CallManager for user: " + username);
        sip::CallManagerConfig config;
        config.endpoint = _endpoint;
        config.authUser = username;
        config.password = std::move(password);
        config.transportSchema = "wss";
        config.transportType = sip::TransportType::WS;
        Log::d("CallManager CallBloc CallManagerStartEvent " + config.endpoint + " " +
               config.authUser);
        _calls.startWithConfig(std::move(config));
        Log::d("CallBloc: userBlocSubscription creating startEvent " + _endpoint +
               " userName: " + username);
    }

    sip::CallManager& _calls;
    std::string _endpoint;
    bool _started = false;
    bool _starting = false;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

// The process-wide managers behind the remaining ports.
class AppSession::PlainPorts final : public appbloc::SubscriptionManager,
                                     public appbloc::ServiceClient,
                                     public appbloc::CredentialsManager,
                                     public appbloc::MessageSyncManager {
public:
    QCoro::Task<> dispose() override {
        auto disposing = vennari::SubscriptionManager::instance().dispose();
        co_await std::move(disposing);
    }
    QCoro::Task<> disposeSubscriptions() override {
        auto disposing = vennari::ServiceClient::disposeSubscriptions();
        co_await std::move(disposing);
    }
    void clearCachedUserId() override { vennari::ServiceClient::resetCachedUserId(); }
    // Every request of this client fetches afresh; there is no normalised cache to empty.
    void resetCache() override {}
    void clearCredentials() override { vennari::CredentialsManager::instance().clearCredentials(); }
    void reset() override { vennari::MessageSyncManager::instance().reset(); }
    void performEagerSync() override { vennari::MessageSyncManager::instance().performEagerSync(); }
    std::optional<std::string> activeThreadId() const override {
        return vennari::MessageSyncManager::instance().activeThreadId;
    }
};

// What readiness, the counters and the conversation links read: the connectivity watcher, the
// voicemail count, the real-time feed's channel messages and the SMS access check.
class AppSession::Feeds final : public appbloc::Connection,
                                public appbloc::Voicemail,
                                public appbloc::ChannelMessages,
                                public appbloc::Messages,
                                public appbloc::Summaries {
public:
    // The signed-in user's holder, once the session has made it; null before and after.
    void setUser(const vennari::UserBloc* user) { _user = user; }
    // The session goes before the application state holder: what that holder was given ends
    // here, and its own later cancelling finds nothing left to do.
    ~Feeds() override {
        if (_targetSet)
            ConnectionManager::instance().setAppBloc(nullptr);
        _held.clear();
    }
    bool hasInternet() const override { return ConnectionManager::instance().hasInternet(); }
    void checkConnection() override { ConnectionManager::instance().checkConnection(); }
    void setTarget(std::function<void(bool)> target) override {
        _targetSet = bool(target);
        ConnectionManager::instance().setAppBloc(std::move(target));
    }
    QCoro::Task<std::optional<int>> unreadCount() override {
        VoicemailService service;
        auto counting = service.getUnreadCount();
        co_return co_await std::move(counting);
    }
    Subscription listen(OnMessage onMessage) override {
        auto held =
            std::make_shared<Subscription>(SubscriptionManager::instance().messageStream.listen(
                [onMessage = std::move(onMessage)](const graphql::PublishChannelMessageResult& e) {
                    onMessage(
                        vennari::MessageSyncManager::conversationIdFromChannelMessageEvent(e));
                }));
        _held.push_back(held);
        return Subscription([weak = std::weak_ptr<Subscription>(held)] {
            if (auto subscription = weak.lock())
                subscription->cancel();
        });
    }
    QCoro::Task<bool> isAllowedToAccessSms(std::string channelId) override {
        MessageService service;
        auto checking = service.isAllowedToAccessSms(std::move(channelId));
        co_return co_await std::move(checking);
    }
    // The thread list's holder is not application-wide yet: no thread counts as owned, so a
    // link opens the conversation by its channel id, or its transcript for a time window.
    QCoro::Task<std::optional<Thread>> findOwnedThread(std::string) override {
        co_return std::nullopt;
    }

    std::vector<std::string> summaryUserIds() override {
        if (!_user || _user->isAgent())
            return {};
        auto stored = _user->storedUser();
        if (!stored || stored->id.empty())
            return {};
        return {stored->id};
    }
    QCoro::Task<std::vector<HistoricalSummary>> callSummaryList(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) override {
        std::vector<std::optional<std::string>> ids(userIds.begin(), userIds.end());
        auto pending = graphql::Query::callSummaryList(
            graphql::InputCallSummaryFilterInput({.contactId = std::move(contactId),
                                                  .phoneNumber = std::move(phoneNumber),
                                                  .userIds = std::move(ids)}),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        auto result = co_await std::move(pending);
        std::vector<HistoricalSummary> summaries;
        if (result && result->data)
            for (const auto& item : *result->data)
                if (item)
                    summaries.push_back(toHistoricalSummary(*item));
        co_return summaries;
    }

private:
    static HistoricalSummary toHistoricalSummary(const graphql::CallSummary& item) {
        HistoricalSummary summary;
        if (item.status)
            summary.status = Status{graphql::toString(*item.status)};
        summary.summary = item.summary;
        if (item.contact)
            summary.contact = {item.contact->firstName, item.contact->lastName};
        if (item.agent)
            summary.agent = {item.agent->firstName, item.agent->lastName};
        summary.vennariUserId = item.vennariUserId;
        summary.id = item.id;
        if (item.direction)
            summary.direction = Status{graphql::toString(*item.direction)};
        summary.localCallerIdNumber = item.localCallerIdNumber;
        summary.remoteCallerIdNumber = item.remoteCallerIdNumber;
        summary.recordingId = item.recordingId;
        summary.duration = item.duration;
        summary.createdAt = item.createdAt ? toIso8601String(item.createdAt->instant) : "null";
        return summary;
    }

    const vennari::UserBloc* _user = nullptr;
    bool _targetSet = false;
    std::vector<std::shared_ptr<Subscription>> _held;
};

// The call layer's call-event stream as the application state holder reads it: each new call
// with its direction, and the end of each call.
class AppSession::CallEventFeed final : public appbloc::CallEvents {
public:
    explicit CallEventFeed(sip::CallManager& calls) : _calls(calls) {}
    // Ends what it handed out while the call layer is still there.
    void end() { _held.clear(); }
    Subscription listen(std::function<void(const CallLayerEvent&)> onEvent) override {
        auto held = std::make_shared<Subscription>(_calls.callEventStream().listen(
            [this, onEvent = std::move(onEvent)](const sip::CallManagerEvent& e) {
                if (auto event = translate(e))
                    onEvent(*event);
            }));
        _held.push_back(held);
        return Subscription([weak = std::weak_ptr<Subscription>(held)] {
            if (auto subscription = weak.lock())
                subscription->cancel();
        });
    }

private:
    std::optional<CallLayerEvent> translate(const sip::CallManagerEvent& e) const {
        using Kind = CallLayerEvent::Kind;
        CallLayerEvent event;
        event.callId = e.id.value_or("");
        event.callState = sip::toString(e.type);
        switch (e.type) {
            case sip::CallStateEnum::CALL_INITIATION: {
                auto call = e.id ? _calls.callById(*e.id) : nullptr;
                if (!call)
                    return std::nullopt;
                event.kind = call->direction == sip::CallDirectionEnum::INBOUND ? Kind::inbound
                                                                                : Kind::outbound;
                auto participant = call->firstExternalParticipant();
                event.participant = participant ? participant->dump() : "{}";
                return event;
            }
            case sip::CallStateEnum::FAILED:
                event.kind = Kind::failed;
                return event;
            case sip::CallStateEnum::ENDED:
                event.kind = Kind::ended;
                return event;
            default:
                return std::nullopt;
        }
    }

    sip::CallManager& _calls;
    std::vector<std::shared_ptr<Subscription>> _held;
};

// The application state holder is built before the user state holder, which needs it: until
// the session starts, sign-in reaches no user holder.
class AppSession::UserSlot final : public appbloc::UserBloc {
public:
    vennari::UserBloc* target = nullptr;
    void startUserInit() override {
        if (target)
            target->startUserInit();
    }
    void setFetchedUserValue() override {
        if (target)
            target->setFetchedUserValue();
    }
    appbloc::CallFeedbackSettings callFeedback() const override {
        appbloc::CallFeedbackSettings settings;
        if (!target)
            return settings;
        if (auto company = target->company(); company && company->settings)
            settings.companyPrompt = company->settings->callFeedbackPrompt.value_or(false);
        if (auto user = target->userSettings(); user && user->callFeedbackPrompt) {
            settings.userPrompt = user->callFeedbackPrompt->enabled.value_or(false);
            settings.longCallsOnly =
                user->callFeedbackPrompt->enabledForCallsOverNDuration.value_or(true);
        }
        return settings;
    }
};

AppSession::AppSession(sip::CallManager& calls, CallSettings settings)
    : _calls(calls),
      _settings(std::move(settings)),
      _callPort(std::make_unique<CallManagerPort>(calls)),
      _starter(std::make_unique<CallStarter>(calls, _settings.endpoint)),
      _plain(std::make_unique<PlainPorts>()),
      _userSlot(std::make_unique<UserSlot>()),
      _feeds(std::make_unique<Feeds>()),
      _callEvents(std::make_unique<CallEventFeed>(calls)) {
    auto layer = calls.settings();
    layer.defaultEndpoint = _settings.endpoint;
    layer.caCertificateFiles = _settings.caFiles;
    layer.stunHosts = _settings.stunHosts;
    calls.setSettings(std::move(layer));
}

AppSession::~AppSession() {
    if (!_callLayerEnded) {
        _calls.setAppEvents({});
        _callEvents->end();
    }
    _listeners.clear();
    _userSlot->target = nullptr;
    _feeds->setUser(nullptr);
    _presenceBloc.reset();
    _userBloc.reset();
}

appbloc::Ports AppSession::ports() {
    appbloc::Ports ports;
    ports.callManager = _callPort.get();
    ports.callBloc = _starter.get();
    ports.subscriptionManager = _plain.get();
    ports.serviceClient = _plain.get();
    ports.credentials = _plain.get();
    ports.messageSync = _plain.get();
    ports.userBloc = _userSlot.get();
    ports.connection = _feeds.get();
    ports.voicemail = _feeds.get();
    ports.channelMessages = _feeds.get();
    ports.messages = _feeds.get();
    ports.callEvents = _callEvents.get();
    ports.summaries = _feeds.get();
    return ports;
}

void AppSession::start(AppBloc& appBloc, QQmlEngine& engine) {
    _callPort->bind(&appBloc);
    UserBloc::Dependencies deps;
    deps.appBloc = &appBloc;
    auto& subscriptions = SubscriptionManager::instance();
    deps.ddiUpdates = &subscriptions.ddiUpdateStream;
    deps.initializeSubscriptions = []() -> QCoro::Task<> {
        auto opening = SubscriptionManager::instance().initializeSubscriptions();
        co_await std::move(opening);
    };
    _userBloc = std::make_unique<UserBloc>(std::move(deps));
    _userSlot->target = _userBloc.get();
    _feeds->setUser(_userBloc.get());
    _presenceBloc = std::make_unique<PresenceBloc>(*_userBloc, AppStorage::instance(),
                                                   subscriptions.presenceStream);
    PresenceScope::attach(engine, std::make_unique<PresenceScope>(
                                      *_userBloc, *_presenceBloc, [](const std::string& event) {
                                          AnalyticsService::getInstance().track(event);
                                      }));
    // The fetched user's SIP account starts the call layer: new accounts through the account
    // stream, a fetch after sign-out and sign-in again (the same account) through the state.
    _listeners.push_back(_userBloc->sipCredentialsStream().listen(
        [this](const user::Credentials& credentials) { _starter->userFetched(credentials); }));
    _listeners.push_back(_userBloc->listen([this](const UserState& state) {
        if (state.isFetched() && !_starter->started())
            _starter->userFetched(state.credentials ? state.credentials
                                                    : _userBloc->sipCredentials());
    }));
}

void AppSession::endCallLayer() {
    if (_callLayerEnded)
        return;
    _listeners.clear();
    _calls.setAppEvents({});
    _callEvents->end();
    _callLayerEnded = true;
    sip::CallManager::releaseInstance();
}

void AppSession::bindPresence(auth::SignInPorts& ports) {
    // Signed in: the user is available. Signed out: the service is told the user is offline
    // (the holder logs a refusal; the sign-out goes on).
    ports.presenceSignedIn = [this] {
        if (_userBloc)
            _userBloc->add(OnUpdatePresenceStatusEvent{UserPresenceStatusEnum::AVAILABLE});
    };
    ports.presenceSignedOut = [this] {
        if (_userBloc)
            _userBloc->setPresenceOffline();
    };
}

}  // namespace vennari
