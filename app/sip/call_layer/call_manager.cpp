// CallManager core: the instance, start and stop of the user agent, listeners and the
// call-event stream, placing and ending calls, look-ups. The session-event handlers are in
// call_manager_session_events.cpp, recovery and the registration before a call in
// call_manager_recovery.cpp.
#include "app/sip/call_layer/call_manager.h"

#include <QUuid>
#include <algorithm>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/services/client.h"
#include "app/sip/call_layer/call_connection_manager.h"
#include "app/sip/call_layer/registration_manager.h"
#include "app/sip/timers/timers.h"
#include "app/sip/transports/tcp_socket.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "kit/call_reconnection_player.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/device_info/device_info.h"
#include "platform/webrtc/webrtc_platform.h"
#include "platform/webrtc/webrtc_types.h"

namespace vennari::sip {

namespace {

std::string upperUuid5(const std::string& name) {
    static const QUuid dns("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    return QUuid::createUuidV5(dns, QByteArray::fromStdString(name))
        .toString(QUuid::WithoutBraces)
        .toUpper()
        .toStdString();
}

// "alice" + "wss://edge:19306/ws" -> "alice@edge:19306": the endpoint's scheme and path are not
// part of a SIP URI.
std::string sipUriText(const std::string& user, std::string endpoint) {
    for (const char* scheme : {"wss://", "ws://"})
        for (auto at = endpoint.find(scheme); at != std::string::npos; at = endpoint.find(scheme))
            endpoint.erase(at, std::char_traits<char>::length(scheme));
    endpoint = endpoint.substr(0, endpoint.find('/'));
    return user + "@" + endpoint;
}

}  // namespace

CallManager& CallManager::instance() {
    // The process-wide managers it uses are taken before its own slot, so that at exit they are
    // destroyed after it: its destructor still removes its listener from the power tracker.
    static QtClock clock;
    auto& connection = ConnectionManager::instance();
    auto& lifecycle = DesktopAppLifecycleTracker::instance();
    auto& ping = CallReconnectionPlayer::instance();
    auto& slot = instanceSlot<CallManager>();
    if (!slot) {
        Dependencies deps;
        deps.clock = &clock;
        deps.connection = &connection;
        deps.lifecycle = &lifecycle;
        deps.ping = &ping;
        deps.backupCredentials = [] { return CredentialsManager::instance().getCredentials(); };
        deps.backupCredentialInfo = [] {
            return CredentialsManager::instance().getCredentialInfo();
        };
        slot.reset(new CallManager(std::move(deps)));
    }
    return *slot;
}

std::unique_ptr<CallManager> CallManager::create(Dependencies dependencies) {
    return std::unique_ptr<CallManager>(new CallManager(std::move(dependencies)));
}

void CallManager::setInstanceForTesting(std::unique_ptr<CallManager> manager) {
    instanceSlot<CallManager>() = std::move(manager);
}

void CallManager::releaseInstance() {
    instanceSlot<CallManager>().reset();
}

CallManager::CallManager(Dependencies dependencies) : _deps(std::move(dependencies)) {
    Log::d("CallManager instance created");
    if (!_deps.isLoggedIn)
        _deps.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    if (_deps.lifecycle) {
        auto token = lifeToken();
        _lifecycleListener =
            _deps.lifecycle->addEventListener([this, token](DesktopLifecycleState s) {
                if (!token.alive() || s != DesktopLifecycleState::active)
                    return;
                _wokeFromSleepAt = clock().monotonic();
                Log::d("CallManager: woke from sleep at " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          clock().now().time_since_epoch())
                                          .count()));
            });
    }
}

CallManager::~CallManager() {
    _life->exists = false;
    if (_deps.lifecycle && _lifecycleListener)
        _deps.lifecycle->removeEventListener(*_lifecycleListener);
    // The supervisors listen here; they go before the user agent and the calls.
    _registrationManager.reset();
    _connectionSupervisor.reset();
    _ua.reset();
    _calls.clear();
    _callStack.clear();
    _recentlyEndedCalls.clear();
}

void CallManager::setWebRtcPlatform(webrtc::WebRtcPlatform* platform) {
    _deps.webrtc = platform;
    if (_ua)
        _ua->setWebRtcPlatform(platform);
}

ConnectionManager& CallManager::connection() const {
    return _deps.connection ? *_deps.connection : ConnectionManager::instance();
}

bool CallManager::isLoggedIn() const {
    return _deps.isLoggedIn();
}

RegistrationManager& CallManager::registrationManager() {
    if (!_registrationManager)
        _registrationManager = std::make_unique<RegistrationManager>(*this);
    return *_registrationManager;
}

CallConnectionManager& CallManager::connectionSupervisor() {
    if (!_connectionSupervisor)
        _connectionSupervisor = std::make_unique<CallConnectionManager>(*this, _deps.ping);
    return *_connectionSupervisor;
}

// ---- start and stop -------------------------------------------------------------------------

QCoro::Task<bool> CallManager::startWithConfig(CallManagerConfig config) {
    _storedConfig = config;
    co_return co_await start(config.authUser, config.endpoint, config.host, config.password,
                             config.port, config.transportSchema, config.transportType);
}

bool CallManager::isRedundantRegistration(WallTime now) {
    if (!_lastStartAt || now - *_lastStartAt >= std::chrono::milliseconds(1800)) {
        _lastStartAt = now;
        return false;
    }
    Log::d("CallManager: isRedundantRegistration - blocking duplicate attempt (" +
           std::to_string(
               std::chrono::duration_cast<std::chrono::milliseconds>(now - *_lastStartAt).count()) +
           "ms since last)");
    return true;
}

bool CallManager::toggleSpeaker() {
    const WallTime now = clock().now();
    if (_lastSpeakerToggleAt && now - *_lastSpeakerToggleAt < std::chrono::seconds(2))
        return false;
    _lastSpeakerToggleAt = now;
    return true;
}

QCoro::Task<bool> CallManager::start(std::string authUser, std::string endpoint,
                                     std::optional<std::string> host, std::string password,
                                     std::optional<std::string> port, std::string transportSchema,
                                     TransportType transportType) {
    auto token = lifeToken();
    if (hasActiveCalls()) {
        Log::d(
            "CallManager.start() called with active calls - using reconnection instead of full "
            "restart");
        if (!_ua || !_ua->transport())
            co_return false;
        if (_ua->isConnected()) {
            Log::d("Transport already connected with active calls");
        } else {
            Log::d("Transport disconnected with active calls, triggering reconnection");
            _ua->transport()->connect();
        }
        const bool registered = _ua->isRegistered();
        if (!registered) {
            Log::d(
                "CallManager: Transport connected but unregistered - triggering registration "
                "for new call");
            _ua->register_();
        }
        co_return registered;
    }
    const bool redundant = isRedundantRegistration(clock().now());
    _endpoint = endpoint;
    if (redundant)
        co_return uaRegistered();
    if (!connection().hasInternet() && !connected() &&
        _registrationState.state != RegistrationStateEnum::REGISTERED) {
        Log::d("CallManager: No internet connection detected, skipping calling");
        co_return false;
    }
    if (_ua) {
        Log::d("CallManager: UA instance exists, cleaning up before creating new one...");
        // What the old user agent reports while it is taken down (its un-REGISTER failing with
        // the closed transport, the disconnection) is not news about the account.
        _liveUa = nullptr;
        try {
            if (_ua->isRegistered())
                _ua->unregister();
            if (_ua->transport())
                _ua->transport()->disconnect();
        } catch (const std::exception& error) {
            Log::d(std::string("Error cleaning up existing UA: ") + error.what());
        }
        _ua.reset();
        if (!_deferredByeQueue.empty()) {
            std::string ids;
            for (const auto& [id, session] : _deferredByeQueue)
                ids += (ids.empty() ? "" : ", ") + id;
            const auto n = _deferredByeQueue.size();
            Log::d("CallManager: UA recreated — dropping " + std::to_string(n) +
                   " deferred BYE retr" + (n == 1 ? "y" : "ies") +
                   " bound to the old transport: " + ids);
            _deferredByeQueue.clear();
        }
    }
    try {
        const auto& settings = _deps.settings;
        Settings s;
        std::shared_ptr<SIPUASocketInterface> socket;
        if (transportType == TransportType::TCP) {
            socket = std::make_shared<SIPUATcpSocket>(clock(), host.value_or("0.0.0.0"),
                                                      port.value_or("5060"));
        } else {
            WebSocketSettings ws;
            ws.transportSchema = transportSchema;
            ws.pingInterval = 20000;
            ws.caCertificateFiles = settings.caCertificateFiles;
            socket = std::make_shared<SIPUAWebSocket>(clock(), endpoint, ws);
        }
        s.sockets = {socket};
        s.transport_type = TransportType::WS;
        s.uri_text = sipUriText(authUser, endpoint);
        s.authorization_user = authUser;
        s.display_name = authUser;
        s.password = password;
        const platform::PackageInfo package = platform::packageInfo();
        s.user_agent = "Vennari " + package.version + "(" + package.buildNumber + ") LumoraWebRTC";
        s.register_ = true;
        s.register_expires = 300;
        s.session_timers = false;
        s.session_timers_refresh_method = SipMethod::UPDATE;
        s.ice_gathering_timeout = 1500;
        s.connection_recovery_min_interval = 2;
        s.connection_recovery_max_interval = 30;
        if (transportType == TransportType::WS)
            s.sip_edge_url = endpoint;
        _ua = std::make_unique<UA>(clock(), s, *this, &connection().connectionStream());
        _liveUa = _ua.get();
        _ua->setWebRtcPlatform(_deps.webrtc);
        addRingingListeners();
        attachUaListeners();
        _ua->start();
        registrationManager().initFailOverTimer();
        _isRegistering = true;
        // After isRegistering is set: a transport attempt in between sees the flag.
        setTimeout(
            clock(),
            [this, token] {
                if (token.alive())
                    registrationManager().start();
            },
            0);
    } catch (const std::exception& error) {
        Log::e(std::string("CallManager: start failed: ") + error.what());
        co_return false;
    }
    const bool registered = co_await waitForRegistrationResult();
    co_return token.alive() && registered;
}

void CallManager::attachUaListeners() {
    auto& ua = *_ua;
    UA* owner = &ua;
    // Each handler first drops what a user agent being replaced reports.
    auto live = [this, owner] { return _liveUa == owner; };
    ua.on<EventSocketConnecting>([this, live](const EventSocketConnecting&) {
        if (!live())
            return;
        Log::d("CallManager EventSocketConnecting");
        notifyTransport({TransportStateEnum::CONNECTING, std::nullopt});
    });
    ua.on<EventSocketConnected>([this, live](const EventSocketConnected&) {
        if (!live())
            return;
        Log::d("CallManager EventSocketConnected");
        notifyTransport({TransportStateEnum::CONNECTED, std::nullopt});
        setWebSocketPingInterval();
    });
    ua.on<EventSocketDisconnected>([this, live](const EventSocketDisconnected& e) {
        if (!live())
            return;
        Log::d("CallManager EventSocketDisconnected");
        notifyTransport({TransportStateEnum::DISCONNECTED, e.cause});
    });
    ua.on<EventReconnectToCall>([this, live](const EventReconnectToCall&) {
        if (!live())
            return;
        Log::d("CallManager EventReconnectToCall received");
        handleReconnectToCall();
    });
    ua.on<EventRegistered>([this, live](const EventRegistered& e) {
        if (!live())
            return;
        Log::d("CallManager EventRegistered");
        registrationOutcome(RegistrationStateEnum::REGISTERED, e.cause);
    });
    ua.on<EventUnregister>([this, live](const EventUnregister& e) {
        if (!live())
            return;
        Log::d("CallManager EventUnregister " + std::to_string(_calls.size()));
        registrationOutcome(RegistrationStateEnum::UNREGISTERED, e.cause);
    });
    ua.on<EventRegistrationFailed>([this, live](const EventRegistrationFailed& e) {
        if (!live())
            return;
        Log::d("CallManager EventRegistrationFailed " + toString(e.cause) +
               " /  Active calls at unregister: " + std::to_string(_calls.size()));
        registrationOutcome(RegistrationStateEnum::REGISTRATION_FAILED, e.cause);
    });
    ua.on<EventNewRTCSession>([this, live](const EventNewRTCSession& e) {
        if (!live())
            return;
        Log::d("CallManager EventNewRTCSession");
        onNewSession(e);
    });
    ua.on<EventNewMessage>([this, live](const EventNewMessage& e) {
        if (!live())
            return;
        Log::d("CallManager EventNewMessage");
        if (e.originator == Originator::remote)
            for (auto* listener : listenersCopy())
                listener->incomingMessageReceived();
    });
}

void CallManager::registrationOutcome(RegistrationStateEnum state, const ErrorCause& cause) {
    _registrationState = {state, cause};
    _isRegistering = false;
    notifyRegistration(_registrationState);
}

QCoro::Task<bool> CallManager::waitForRegistrationResult() {
    struct Waiter final : CallManagerListener {
        Completion<bool> result;
        void registrationStateChanged(const RegistrationState& s) override {
            if (s.state == RegistrationStateEnum::REGISTERED)
                result.complete(true);
            else if (s.state == RegistrationStateEnum::REGISTRATION_FAILED)
                result.complete(false);
        }
    };
    auto token = lifeToken();
    auto waiter = std::make_shared<Waiter>();
    addListener(waiter.get());
    auto timer = setTimeout(
        clock(),
        [waiter] {
            if (!waiter->result.isCompleted())
                Log::d("Registration wait timed out after 30 seconds");
            waiter->result.complete(false);
        },
        30000);
    const bool registered = co_await waiter->result;
    clearTimeout(timer);
    if (token.alive())
        removeListener(waiter.get());
    co_return registered;
}

QCoro::Task<bool> CallManager::restartWithStoredConfig(std::string endpoint) {
    auto token = lifeToken();
    if (!_storedConfig) {
        Log::d("CallManager: No stored config available for restart");
        co_return false;
    }
    const CallManagerConfig config = *_storedConfig;
    if (!config.authUser.empty() && !config.password.empty())
        co_return co_await start(config.authUser, endpoint, config.host, config.password,
                                 config.port, config.transportSchema, config.transportType);
    Log::d("CallManager: Stored config missing credentials, attempting to use backup credentials");
    std::optional<BackupCredentials> backup;
    if (_deps.backupCredentials)
        backup = co_await _deps.backupCredentials();
    if (!token.alive())
        co_return false;
    if (backup) {
        Log::d("CallManager: Using backup credentials for restart: " + backup->username);
        co_return co_await start(backup->username, endpoint, config.host, backup->password,
                                 config.port, config.transportSchema, config.transportType);
    }
    Log::d("CallManager: No backup credentials available for restart");
    std::string info = "none";
    if (_deps.backupCredentialInfo)
        info = co_await _deps.backupCredentialInfo();
    Log::d("CallManager: Backup credential info: " + info);
    co_return false;
}

void CallManager::stop() {
    if (!_ua) {
        Log::d("ERROR: stop called but not started, call start first.");
        return;
    }
    _ua->stop();
    _isRegistering = false;
}

void CallManager::stopAndLogout() {
    try {
        registrationManager().stop();
        _isRegistering = false;
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: Error stopAndLogout ") + error.what());
    }
}

void CallManager::register_() {
    if (!_ua) {
        Log::d("ERROR: register called but UA not initialized, you must call start first.");
        return;
    }
    _ua->register_();
}

QCoro::Task<bool> CallManager::unregisterAll() {
    if (!_ua) {
        Log::d("ERROR: unregister called, you must call start first.");
        co_return false;
    }
    Completion<bool> done;
    try {
        _ua->unregisterAll([done](bool ok) mutable { done.complete(ok); });
    } catch (const std::exception&) {
        Log::d("ERROR: unregisterAll failed");
        co_return false;
    }
    co_return co_await done;
}

// ---- listeners ------------------------------------------------------------------------------

void CallManager::addListener(CallManagerListener* listener) {
    if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void CallManager::removeListener(CallManagerListener* listener) {
    std::erase(_listeners, listener);
}

void CallManager::notifyCallState(const CallManagerEvent& event, const CallManagerState& state) {
    auto it = event.id ? _calls.find(*event.id) : _calls.end();
    if (it == _calls.end()) {
        Log::d("CallManager: _notifyCallStateListeners — " + event.id.value_or("null") +
               " not in _calls (likely a deferred-BYE retry); skipping listener notification");
        return;
    }
    auto call = it->second;  // a listener may remove it
    call->state = state.state;
    debugLogActiveLegInvariant("stateChange:" + toString(state.state));
    for (auto* listener : listenersCopy())
        listener->callStateChanged(*call, state);
    _callEventStream.add(event);
}

int CallManager::debugLogActiveLegInvariant(const std::string& label) const {
    std::vector<const Call*> legs;
    for (const auto& [id, call] : _calls)
        if (!call->isEnded && call->isActive() && !call->isOnHold() && !call->isInConference &&
            !call->isMergingConference)
            legs.push_back(call.get());
    if (legs.size() > 1) {
        std::string line = "CallManager: INVARIANT VIOLATION [" + label + "] " +
                           std::to_string(legs.size()) +
                           " legs are connected and not on hold; the service will send BYE to "
                           "one of these legs:";
        for (const auto* leg : legs)
            line += " {id=" + leg->id + " lumoraCallId=" + leg->lumoraCallId() +
                    " uuid5=" + leg->uuid5 + " state=" + toString(leg->state) + "}";
        Log::w(line);
    }
    return static_cast<int>(legs.size());
}

QCoro::Task<std::shared_ptr<webrtc::MediaStream>> CallManager::ensureMediaStream() {
    if (!_deps.webrtc) {
        Log::d("Error getting user media: no WebRTC platform");
        co_return std::shared_ptr<webrtc::MediaStream>();
    }
    const auto constraints = webrtc::MediaConstraints::fromJson(Json{{"audio",
                                                                      {{"echoCancellation", true},
                                                                       {"noiseSuppression", true},
                                                                       {"autoGainControl", true},
                                                                       {"channelCount", 2}}},
                                                                     {"video", false}});
    try {
        co_return co_await _deps.webrtc->mediaDevices().getUserMedia(constraints);
    } catch (const std::exception& error) {
        Log::d(std::string("Error getting user media: ") + error.what());
    }
    co_return std::shared_ptr<webrtc::MediaStream>();
}

void CallManager::ensureMediaStreamDiscarded(std::string reason) {
    // The stream is only opened to wake the capture device after the media path changed; it
    // never joins a call, so it is stopped and released as soon as it arrives.
    runDetached([](QCoro::Task<std::shared_ptr<webrtc::MediaStream>> capture,
                   std::string why) -> QCoro::Task<> {
        auto stream = co_await std::move(capture);
        if (!stream)
            co_return;
        try {
            for (const auto& track : stream->tracks())
                track->stop();
            stream->dispose();
            Log::d("CallManager: discarded media stream disposed (" + why + ")");
        } catch (const std::exception& error) {
            Log::d("CallManager: disposing the discarded media stream failed (" + why +
                   "): " + error.what());
        }
    }(ensureMediaStream(), std::move(reason)));
}

void CallManager::notifyTransport(const TransportState& state) {
    for (auto* listener : listenersCopy())
        listener->transportStateChanged(state);
}

void CallManager::notifyRegistration(const RegistrationState& state) {
    for (auto* listener : listenersCopy())
        listener->registrationStateChanged(state);
}

// ---- new sessions ---------------------------------------------------------------------------

void CallManager::onNewSession(const EventNewRTCSession& event) {
    auto session = event.session;
    const bool incoming = event.originator == Originator::remote;
    if (incoming) {
        auto options = this->options();
        session->addAllEventHandlers(*options.eventHandlers);
    }
    const auto& data = session->participants();
    (void)data;
    auto call = std::make_shared<Call>(*this, session, incoming ? event.request : nullptr, true);
    _calls[call->id] = call;
    if (incoming) {
        call->uuid5 = upperUuid5(call->header("X-Lumora-Call-Id"));
        call->setInboundParticipant();
    } else {
        call->uuid5 = upperUuid5(event.sentRequest ? event.sentRequest->call_id : call->id);
    }
    if (session->isAttemptingTransfer().value_or(false))
        call->isAttemptingTransfer = true;
    if (session->isAttemptingBlindTransfer().value_or(false))
        call->isAttemptingBlindTransfer = true;
    if (session->add2Call().value_or(false))
        call->add2Call = true;
    const bool othersLive = std::any_of(_callStack.begin(), _callStack.end(),
                                        [](const auto& c) { return !c->isEnded; });
    _callStack.insert(_callStack.begin(), call);
    if (!incoming && !othersLive)
        runDetached(session->reapplyAudioDeviceIds());
    CallManagerEvent e;
    e.type = CallStateEnum::CALL_INITIATION;
    e.id = call->id;
    e.session = session;
    e.originator = event.originator;
    notifyCallState(e, {CallStateEnum::CALL_INITIATION, std::nullopt});
}

// ---- placing and ending calls ---------------------------------------------------------------

QCoro::Task<bool> CallManager::call(Json participant, std::optional<Json> customOptions) {
    const bool wasRetry = _retryPlacementPending;
    _retryPlacementPending = false;
    auto token = lifeToken();
    if (!participant.is_object() || participant.empty()) {
        Log::d("CallManager: Cannot make call - participant data is empty");
        co_return false;
    }
    const auto number = participant.find("number");
    if (number == participant.end() || !number->is_string() || number->get<std::string>().empty()) {
        Log::d("CallManager: Cannot make call - no valid phone number in participant data");
        co_return false;
    }
    if (_ua && _ua->isConnected()) {
        const bool placed = co_await placeCall(participant, customOptions);
        if (placed)
            resetOutboundSetupRetryCount(wasRetry);
        co_return placed;
    }
    auto& registration = registrationManager();
    if (registration.isRecoveringFromSleep() && registration.sleepRecoveryResult()) {
        Log::d("CallManager: Recovering from sleep, waiting for registration before call...");
        Completion<bool> outcome;
        auto timer = setTimeout(
            clock(), [outcome]() mutable { outcome.complete(false); }, 5000);
        auto watch = [](Completion<bool> recovery, Completion<bool> out) -> QCoro::Task<> {
            out.complete(co_await recovery);
        };
        runDetached(watch(*registration.sleepRecoveryResult(), outcome));
        const bool recovered = co_await outcome;
        clearTimeout(timer);
        if (!token.alive())
            co_return false;
        if (recovered && _ua && _ua->isConnected()) {
            Log::d("CallManager: Sleep recovery succeeded, proceeding with call");
            const bool placed = co_await placeCall(participant, customOptions);
            if (placed)
                resetOutboundSetupRetryCount(wasRetry);
            co_return placed;
        }
        if (!recovered)
            Log::d("CallManager: Sleep recovery timed out after 5 seconds");
    }
    Log::d("CallManager: UA not connected, cannot initiate call");
    co_return false;
}

QCoro::Task<bool> CallManager::placeCall(Json participant, std::optional<Json> customOptions) {
    auto callOptions = options();
    if (customOptions && customOptions->is_object()) {
        const auto& custom = *customOptions;
        if (auto it = custom.find("extraHeaders"); it != custom.end() && it->is_array())
            for (const auto& h : *it)
                if (h.is_string())
                    callOptions.extraHeaders.push_back(h.get<std::string>());
        auto flag = [&](const char* key) -> std::optional<bool> {
            auto it = custom.find(key);
            return it != custom.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>())
                                                          : std::nullopt;
        };
        callOptions.add2Call = flag("add2Call");
        callOptions.isAttemptingTransfer = flag("isAttemptingTransfer");
        callOptions.isAttemptingBlindTransfer = flag("isAttemptingBlindTransfer");
    }
    try {
        _ua->call(participant, std::move(callOptions));
    } catch (const std::exception& error) {
        Log::e(std::string("CallManager: call failed: ") + error.what());
        co_return false;
    }
    co_return true;
}

void CallManager::resetOutboundSetupRetryCount(bool wasRetry) {
    if (wasRetry) {
        Log::d("CallManager: outbound placement is an automatic retry (" +
               std::to_string(_outboundSetupRetryCount) + "/1)");
        return;
    }
    _outboundSetupRetryCount = 0;
}

std::optional<CallManager::Json> CallManager::consumePendingRetryParticipant() {
    auto participant = std::move(_pendingRetryParticipant);
    _pendingRetryParticipant.reset();
    _outboundRetryPending = false;
    if (participant)
        _retryPlacementPending = true;
    return participant;
}

void CallManager::terminateCalls() {
    Log::d("CallManager terminateCalls - terminating " + std::to_string(_calls.size()) +
           " call(s)");
    auto calls = _calls;
    for (auto& [id, call] : calls) {
        const auto status = call->session->status();
        TerminateOptions options;
        if (status != RtcSessionState::answered && status != RtcSessionState::waitingForAck &&
            status != RtcSessionState::confirmed)
            options.status_code = 486;
        runDetached(call->hangup(options));
    }
}

std::shared_ptr<Call> CallManager::removeCallById(const std::string& id) {
    std::erase_if(_callStack, [&](const auto& c) { return c->id == id; });
    auto it = _calls.find(id);
    if (it == _calls.end())
        return nullptr;
    auto call = it->second;
    _calls.erase(it);
    return call;
}

std::shared_ptr<Call> CallManager::findCallByLumoraCallId(const std::string& lumoraCallId) const {
    for (const auto& call : _callStack)
        if (call->lumoraCallId() == lumoraCallId && !call->isEnded)
            return call;
    return nullptr;
}

std::shared_ptr<Call> CallManager::callById(const std::string& id) const {
    auto it = _calls.find(id);
    return it == _calls.end() ? nullptr : it->second;
}

std::string CallManager::queueNameByCallId(const std::string& id) const {
    auto call = callById(id);
    return call ? call->queueName() : std::string();
}

bool CallManager::hasActiveCalls() const {
    std::vector<std::string> all, active;
    for (const auto& [id, call] : _calls) {
        all.push_back(id);
        if (!call->isEnded)
            active.push_back(id);
    }
    if (!all.empty()) {
        auto join = [](const std::vector<std::string>& ids) {
            std::string out = "[";
            for (size_t i = 0; i < ids.size(); ++i)
                out += (i ? ", " : "") + ids[i];
            return out + "]";
        };
        Log::d("CallManager: hasActiveCalls - All call IDs: " + join(all));
        for (const auto& [id, call] : _calls)
            Log::d("CallManager: hasActiveCalls - Call " + id + ": state=" + toString(call->state) +
                   ", isEnded=" + (call->isEnded ? "true" : "false") +
                   ", direction=" + toString(call->direction));
        if (!active.empty())
            Log::d("CallManager: hasActiveCalls - Active (non-ended) call IDs: " + join(active));
    }
    return !active.empty();
}

std::shared_ptr<Call> CallManager::activeCall() const {
    return _callStack.empty() ? nullptr : _callStack.front();
}

int CallManager::liveSessionCount() const {
    return _ua ? static_cast<int>(_ua->liveSessionCount()) : 0;
}

bool CallManager::connected() const {
    return _ua && _ua->isConnected();
}

bool CallManager::uaRegistered() const {
    return _ua && _ua->isRegistered();
}

std::optional<bool> CallManager::hasConsentForAnyExternalCall() const {
    for (const auto& call : _callStack)
        if (call->remote_identity().size() > 6)
            return call->recordingConsent.value_or(false);
    return std::nullopt;
}

bool CallManager::hasDeniedRecordingConsent(const Call& call) const {
    if (call.recordingConsent == false)
        return true;
    return std::any_of(_callStack.begin(), _callStack.end(),
                       [](const auto& c) { return c->recordingConsent == false; });
}

void CallManager::setWebSocketPingInterval() {
    Log::d("CallManager: Setting WebSocket ping interval to 20000ms");
    if (!_ua || !_ua->transport())
        return;
    if (auto* ws = dynamic_cast<SIPUAWebSocket*>(_ua->transport()->socket.get()))
        ws->setPingInterval();
}

void CallManager::notifyAudioDeviceTopologyChanged() {
    if (!hasActiveCalls())
        _audioDevicesChanged = true;
}

void CallManager::swapCall(Call& target) {
    auto it = std::find_if(_callStack.begin(), _callStack.end(),
                           [&](const auto& c) { return c.get() == &target; });
    if (it == _callStack.end())
        return;
    auto call = *it;
    _callStack.erase(it);
    _callStack.insert(_callStack.begin(), call);
    // A call that is being hung up is not put on hold: its BYE is on the way (or waits for the
    // transport), and a re-INVITE now would only fail.
    try {
        for (const auto& other : _callStack)
            if (other != call && !other->isEnded && !other->isHangingUp &&
                other->session->status() == RtcSessionState::confirmed && !other->isOnHold())
                other->hold();
        if (call->isOnHold())
            call->unhold();
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: swap could not change hold: ") + error.what());
    }
    CallManagerEvent e;
    e.type = CallStateEnum::CALL_SWAP;
    e.id = call->id;
    e.session = call->session;
    e.originator = Originator::local;
    notifyCallState(e, {CallStateEnum::CALL_SWAP, std::nullopt});
}

}  // namespace vennari::sip
