// CallManager: the start and stop of the user agent (its settings, its transport and the events
// it reports), the wait for the registration, restarts with the stored configuration, and
// un-registering.
#include <chrono>
#include <memory>

#include "app/core/state/while_alive.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/registration_manager.h"
#include "app/sip/timers/timers.h"
#include "app/sip/transports/tcp_socket.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/device_info/device_info.h"

namespace vennari::sip {

namespace {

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

// ---- start and stop -------------------------------------------------------------------------

QCoro::Task<bool> CallManager::startWithConfig(CallManagerConfig config) {
    // Kept before the attempt, so restartWithStoredConfig has the settings even when this start
    // fails. Calling start directly leaves the stored copy as it was.
    _storedConfig = config;
    co_return co_await start(config.authUser, config.endpoint, config.host, config.password,
                             config.port, config.transportSchema, config.transportType);
}

// Not a plain query: a call that returns false also opens a new window of 1800 ms. The window
// counts from the last accepted attempt, and blocked ones do not extend it. With an accepted
// attempt at 0 ms, calls at 1000 and 1700 are blocked and one at 1800 is accepted.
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

// Only decides whether a toggle may go ahead; the caller acts on the result. A refused press
// leaves the stored time alone, so after an accepted toggle at 0 s a press at 1.9 s is refused and
// one at 2 s is accepted.
bool CallManager::toggleSpeaker() {
    const WallTime now = clock().now();
    if (_lastSpeakerToggleAt && now - *_lastSpeakerToggleAt < std::chrono::seconds(2))
        return false;
    _lastSpeakerToggleAt = now;
    return true;
}

// Takes one of three paths: with active calls it revives the existing user agent, within the
// duplicate window it reports the present state, and otherwise it replaces the user agent and
// waits for the registration result. The arguments are taken by value because the coroutine frame
// needs its own copies across suspensions.
QCoro::Task<bool> CallManager::start(std::string authUser, std::string endpoint,
                                     std::optional<std::string> host, std::string password,
                                     std::optional<std::string> port, std::string transportSchema,
                                     TransportType transportType) {
    // Taken before the first suspension, so the code after the wait can tell whether this manager
    // still exists.
    auto token = lifeToken();
    // The calls are bound to the present user agent, and the full path below would disconnect its
    // transport and destroy it. So only the connection and the registration are renewed here.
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
        // Read once, before the REGISTER is requested. A call that has to trigger a registration
        // therefore returns false even if that registration succeeds later; the outcome arrives
        // through the registration listeners.
        const bool registered = _ua->isRegistered();
        if (!registered) {
            Log::d(
                "CallManager: Transport connected but unregistered - triggering registration "
                "for new call");
            _ua->register_();
        }
        co_return registered;
    }
    // The attempt is recorded before the network check, so one that ends there for lack of
    // internet still opens the window, and a repeat within 1800 ms just gets the current
    // registered state.
    const bool redundant = isRedundantRegistration(clock().now());
    _endpoint = endpoint;
    if (redundant)
        co_return uaRegistered();
    // All three conditions must hold to give up. A missing internet report alone does not block
    // the start while the transport is connected or the last known state is REGISTERED.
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
        // An exception during the takedown is only logged, so a failing old user agent cannot
        // prevent its replacement.
        try {
            if (_ua->isRegistered())
                _ua->unregister();
            if (_ua->transport())
                _ua->transport()->disconnect();
        } catch (const std::exception& error) {
            Log::d(std::string("Error cleaning up existing UA: ") + error.what());
        }
        _ua.reset();
        // These entries hold sessions of the user agent just destroyed, so they cannot be retried
        // over the new transport. The ids are gathered for the log before the queue is emptied.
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
        // TCP connects by host and port, with defaults for absent values, while the web socket
        // takes the endpoint and the transport schema.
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
        s.user_agent = "Vennari " + package.versionWithBuild() + " LumoraWebRTC";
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
        // Set before the handlers are attached and the user agent starts, because each handler
        // drops events unless this pointer matches its own user agent.
        _liveUa = _ua.get();
        _ua->setWebRtcPlatform(_deps.webrtc);
        // Listeners and event handlers are both in place before start(), so events raised during
        // it already reach them.
        addRingingListeners();
        attachUaListeners();
        _ua->start();
        registrationManager().initFailOverTimer();
        // Stays set until registrationOutcome, stop or stopAndLogout clears it.
        _isRegistering = true;
        // After isRegistering is set: a transport attempt in between sees the flag.
        setTimeout(clock(), whileAlive(token, [this] { registrationManager().start(); }), 0);
    } catch (const std::exception& error) {
        Log::e(std::string("CallManager: start failed: ") + error.what());
        co_return false;
    }
    const bool registered = co_await waitForRegistrationResult();
    // The manager may have been destroyed during the wait. Only the token and the local result are
    // used here, and a dead manager yields false.
    co_return token.alive() && registered;
}

// Turns the user agent's events into listener notifications and state changes. Must run once for
// each new user agent, after _liveUa points to it and before it starts.
void CallManager::attachUaListeners() {
    auto& ua = *_ua;
    // Captured only to be compared with _liveUa, never dereferenced, so a handler can hold it
    // without keeping the user agent alive.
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
        // Messages with any other originator notify nobody. The loop runs over a copy of the
        // listener list, so a listener may add or remove listeners while it is being notified.
        if (e.originator == Originator::remote)
            for (auto* listener : listenersCopy())
                listener->incomingMessageReceived();
    });
}

// The common end of the three registration events. State and flag are updated before the
// notification, so a listener that looks at the manager from its callback finds the settled
// values.
void CallManager::registrationOutcome(RegistrationStateEnum state, const ErrorCause& cause) {
    _registrationState = {state, cause};
    _isRegistering = false;
    notifyRegistration(_registrationState);
}

// Resolves with the first REGISTERED (true) or REGISTRATION_FAILED (false) reported after it is
// called, or with false after 30 seconds.
QCoro::Task<bool> CallManager::waitForRegistrationResult() {
    struct Waiter final : CallManagerListener {
        Completion<bool> result;
        void registrationStateChanged(const RegistrationState& s) override {
            // UNREGISTERED is ignored on purpose of the wait: it completes nothing, and a later
            // result or the timeout still decides.
            if (s.state == RegistrationStateEnum::REGISTERED)
                result.complete(true);
            else if (s.state == RegistrationStateEnum::REGISTRATION_FAILED)
                result.complete(false);
        }
    };
    auto token = lifeToken();
    // Shared between this coroutine and the timer callback. The listener list gets only a raw
    // pointer, so the waiter must be removed from it before the frame releases its share.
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
    // If the manager is gone, so is its listener list, and removeListener must not be called on
    // it.
    if (token.alive())
        removeListener(waiter.get());
    co_return registered;
}

// Restarts with the stored settings but with the endpoint given here, which is not written back to
// the stored configuration. Backup credentials are asked for only when the stored user or password
// is empty.
QCoro::Task<bool> CallManager::restartWithStoredConfig(std::string endpoint) {
    auto token = lifeToken();
    if (!_storedConfig) {
        Log::d("CallManager: No stored config available for restart");
        co_return false;
    }
    // A copy in the frame, so it stays valid and unchanged while the backup credentials are
    // awaited.
    const CallManagerConfig config = *_storedConfig;
    if (!config.authUser.empty() && !config.password.empty())
        co_return co_await start(config.authUser, endpoint, config.host, config.password,
                                 config.port, config.transportSchema, config.transportType);
    Log::d("CallManager: Stored config missing credentials, attempting to use backup credentials");
    std::optional<BackupCredentials> backup;
    if (_deps.backupCredentials)
        backup = co_await _deps.backupCredentials();
    // The backup lookup may outlast the manager, and start() below uses its members.
    if (!token.alive())
        co_return false;
    if (backup) {
        Log::d("CallManager: Using backup credentials for restart: " + backup->username);
        // Only the user name and password come from the backup; host, port and transport remain
        // those of the stored configuration.
        co_return co_await start(backup->username, endpoint, config.host, backup->password,
                                 config.port, config.transportSchema, config.transportType);
    }
    Log::d("CallManager: No backup credentials available for restart");
    std::string info = "none";
    // After this wait only local data is used, so no further check of the token is needed.
    if (_deps.backupCredentialInfo)
        info = co_await _deps.backupCredentialInfo();
    Log::d("CallManager: Backup credential info: " + info);
    co_return false;
}

// The user agent is stopped but not destroyed. A later full start finds it and takes it down
// before creating a new one.
void CallManager::stop() {
    if (!_ua) {
        Log::d("ERROR: stop called but not started, call start first.");
        return;
    }
    _ua->stop();
    _isRegistering = false;
}

// Goes through the registration manager instead of the user agent, so it also works when no user
// agent was created, and exceptions end here in the log.
void CallManager::stopAndLogout() {
    try {
        registrationManager().stop();
        _isRegistering = false;
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager: Error stopAndLogout ") + error.what());
    }
}

// Only sends the request; the result comes back through the handlers set in attachUaListeners.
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
    // The callback holds its own copy of this completion, and completing that copy resumes the
    // wait below. The lambda is mutable because complete() is called on the captured copy.
    Completion<bool> done;
    try {
        _ua->unregisterAll([done](bool ok) mutable { done.complete(ok); });
    } catch (const std::exception&) {
        Log::d("ERROR: unregisterAll failed");
        co_return false;
    }
    co_return co_await done;
}

}  // namespace vennari::sip
