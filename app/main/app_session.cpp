#include "app/main/app_session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/bloc/app_bloc.h"
#include "app/bloc/user_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/core/state/liveness.h"
#include "app/features/calls/presentation/history_scope.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/presentation/presence_faces.h"
#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/message_sync_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/services/analytics_services.h"
#include "app/services/client.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/url_launcher.h"
#include "platform/clock_qt/qt_clock.h"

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
};

AppSession::AppSession(sip::CallManager& calls, CallSettings settings)
    : _calls(calls),
      _settings(std::move(settings)),
      _callPort(std::make_unique<CallManagerPort>(calls)),
      _starter(std::make_unique<CallStarter>(calls, _settings.endpoint)),
      _plain(std::make_unique<PlainPorts>()),
      _userSlot(std::make_unique<UserSlot>()) {
    auto layer = calls.settings();
    layer.defaultEndpoint = _settings.endpoint;
    layer.caCertificateFiles = _settings.caFiles;
    layer.stunHosts = _settings.stunHosts;
    calls.setSettings(std::move(layer));
}

AppSession::~AppSession() {
    if (!_callLayerEnded)
        _calls.setAppEvents({});
    _listeners.clear();
    _userSlot->target = nullptr;
    _contacts.reset();
    _history.reset();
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
    startHistory(appBloc, engine);
    startContacts(appBloc, engine);
}

// Not awaited: the link opens in the desktop's browser whenever it answers.
static QCoro::Task<> openOutside(std::string url) {
    try {
        co_await UrlLauncher::launch(std::move(url));
    } catch (const std::exception&) {
        Log::d("AppSession: the desktop did not open the contact's CRM link");
    }
}

void AppSession::startContacts(AppBloc& appBloc, QQmlEngine& engine) {
    auto& storage = AppStorage::instance();
    auto& clock = QtClock::instance();
    auto& connection = ConnectionManager::instance();
    ContactBlocDeps contactDeps;
    contactDeps.storage = &storage;
    contactDeps.clock = &clock;
    contactDeps.user = _userBloc.get();
    contactDeps.online = [&connection] { return connection.hasInternet(); };
    contactDeps.connectivity = &connection.connectionStream();
    contactDeps.listenAppEvents = [&appBloc](std::function<void(const AppEvent&)> onEvent) {
        return appBloc.listenEvents(std::move(onEvent));
    };
    TeammateBlocDeps teammateDeps;
    teammateDeps.storage = &storage;
    teammateDeps.presence = _presenceBloc.get();
    _contacts = std::make_unique<ContactsHolders>(std::move(contactDeps), std::move(teammateDeps));

    ContactsHooks hooks;
    auto* user = _userBloc.get();
    hooks.smsAllowed = [user] {
        const auto settings = user->userSettings();
        return settings && settings->sms.value_or(false);
    };
    hooks.assistantEnabled = [user] { return user->isKestraCallEnabled(); };
    hooks.ownUserId = [] {
        const auto stored = AppStorage::instance().getUser();
        return stored ? stored->id : std::string();
    };
    hooks.storeEmpty = [] { return AppStorage::instance().getContacts().isEmpty(); };
    hooks.track = [](const std::string& event, const std::string& pageSource) {
        AnalyticsService::getInstance().track(event, {{"pageSource", pageSource}});
    };
    hooks.screen = [](const std::string& name) { AnalyticsService::getInstance().screen(name); };
    auto* scope = AppScope::of(&engine);
    if (scope) {
        auto* router = &scope->router();
        hooks.go = [router](const std::string& location, nlohmann::ordered_json extra) {
            router->go(location, std::move(extra));
        };
        hooks.back = [router] {
            if (router->canPop())
                router->pop();
        };
        hooks.routeExtra = [router] { return router->current().extra; };
    }
    hooks.openLink = [](const std::string& url) { openOutside(url); };
    ContactsScope::attach(engine,
                          std::make_unique<ContactsScope>(clock, *_contacts, std::move(hooks)));
}

void AppSession::startHistory(AppBloc& appBloc, QQmlEngine& engine) {
    auto context = defaultHistoryContext();
    auto screen = [](const std::string& name) { AnalyticsService::getInstance().screen(name); };
    _history = std::make_unique<HistoryHolders>(context, &appBloc, screen);
    HistoryHooks hooks;
    auto* user = _userBloc.get();
    hooks.showsLiveFeed = [user] { return user->isAdmin() || user->isSupervisor(); };
    hooks.hasSmsPermission = [user] { return user->hasSmsPermission(); };
    hooks.mwbSetting = [user] { return user->isMWBSettings(); };
    hooks.ownUserId = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->id : std::string();
    };
    hooks.track = [](const std::string& event, const std::string& pageSource) {
        AnalyticsService::getInstance().track(event, nlohmann::ordered_json::object(), pageSource);
    };
    hooks.screen = screen;
    hooks.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    hooks.toast = [](const std::string& text) {
        AppToastController::instance().show(text, "", {}, "", std::chrono::seconds(2));
    };
    HistoryScope::attach(engine, std::make_unique<HistoryScope>(*context.clock, *_history, &appBloc,
                                                                std::move(hooks)));
}

void AppSession::endCallLayer() {
    if (_callLayerEnded)
        return;
    _listeners.clear();
    _calls.setAppEvents({});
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
