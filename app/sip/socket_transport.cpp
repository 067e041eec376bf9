/*
 * Runs one SIP connection over a pool of sockets as a state machine driven by socket callbacks,
 * timers and connectivity events. A plain attempt goes from connect() to onConnect(); recovery
 * goes from onDisconnect() to reconnect(), whose timer calls forceReconnect(), and ends in
 * onForceReconnectConnect(). These paths share status and a set of flags: _isConnecting and
 * _isForceReconnecting keep attempts from overlapping, _isReconnectingForCall and
 * _disableDisconnectionEvent hide a loss from the user agent during a call, and _closeRequested
 * blocks recovery after disconnect() until a connection succeeds. User callbacks may destroy the
 * object, so code that goes on after them checks a copy of _alive.
 */
#include "app/sip/socket_transport.h"

#include <cmath>

#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {

namespace {
std::string b(bool v) {
    return v ? "true" : "false";
}
}  // namespace

// Takes the sockets by value and moves them into the pool. A socket is selected here already,
// because viaTransport(), send() and disconnect() dereference the member socket and may be called
// before connect().
SocketTransport::SocketTransport(Clock& clock,
                                 std::vector<std::shared_ptr<SIPUASocketInterface>> sockets,
                                 RecoveryOptions recovery, const CallFacts& calls,
                                 BroadcastStream<bool>* connectivity)
    : _clock(clock), _calls(calls), _connectivity(connectivity), _recovery_options(recovery) {
    Log::d("SocketTransport: new()");
    if (sockets.empty())
        throw SipTypeError("invalid argument: Must recieve atleast 1 web socket");
    for (auto& s : sockets)
        _socketPool.push_back({std::move(s), 0, SocketStatus::ready});
    selectSocket();
}

// Timer and connectivity lambdas hold a copy of _alive, so setting it to false first turns one
// that still runs into a no-op. The slots set by fillSlots() capture a raw this, and the sockets
// are shared and may outlive the transport, hence the detach of the whole pool and not just of the
// current socket.
SocketTransport::~SocketTransport() {
    *_alive = false;
    clearTimeout(_recoveryTimer);
    clearTimeout(_forceReconnectTimer);
    cancelSubscription();
    for (auto& info : _socketPool)
        info.socket->detach();
}

// Picks at random among the sockets not marked as failed and stores the choice in socket. It
// connects nothing and sets no callbacks, so fillSlots() has to follow before the new socket is
// used.
void SocketTransport::selectSocket() {
    if (_socketPool.empty())
        throw SipTypeError("invalid argument: too few sockets");
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < _socketPool.size(); ++i)
        if (_socketPool[i].status != SocketStatus::error)
            candidates.push_back(i);
    // With the whole pool in error the marks are wiped and the selection starts again. The second
    // pass finds all entries ready, so the recursion goes one level deep; the check for an empty
    // pool above is what keeps it from running forever.
    if (candidates.empty()) {
        for (auto& info : _socketPool)
            info.status = SocketStatus::ready;
        selectSocket();
        return;
    }
    // With three candidates and a draw of 0.7 the product is 2.1, which gives index 2, the third
    // candidate. The min() below keeps the index in range even if the draw reaches 1.
    auto index = static_cast<std::size_t>(
        std::floor(randomDouble() * static_cast<double>(candidates.size())));
    socket = _socketPool[candidates[std::min(index, candidates.size() - 1)]].socket;
}

// Wires the current socket to this transport. The two modes differ in who handles a successful
// connection: onConnect() for a plain attempt, onForceReconnectConnect() for a forced one.
// Disconnects reach onDisconnect() either way, with a missing reason turned into an empty string.
void SocketTransport::fillSlots(bool forced) {
    SIPUASocketInterface* s = socket.get();
    if (forced) {
        s->onconnect = [this] { onForceReconnectConnect(); };
        s->ondisconnect = [this](SIPUASocketInterface* who, bool error, std::optional<int> code,
                                 std::optional<std::string> reason) {
            onDisconnect(who, error, code, reason.value_or(""));
        };
    } else {
        s->onconnect = [this] {
            Log::d("SocketTransport Socket onconnect callback triggered directly from socket");
            onConnect();
        };
        s->ondisconnect = [this](SIPUASocketInterface* who, bool error, std::optional<int> code,
                                 std::optional<std::string> reason) {
            Log::d("SocketTransport Socket ondisconnect callback triggered with reason: " +
                   reason.value_or(""));
            onDisconnect(who, error, code, reason.value_or(""));
        };
    }
    s->ondata = [this](const SocketData& data) { onData(data); };
}

void SocketTransport::connect() {
    Log::d("SocketTransportTransport connect() called with skipCheckingIfConnected: false");
    // While a call is active its own recovery owns the connection and an outside connect() must
    // not compete with it. If the call has ended meanwhile, both flags are cleared; left set, they
    // would make onDisconnect() go on swallowing events that the user agent now needs.
    if (_isReconnectingForCall) {
        if (_calls.hasActiveCalls()) {
            Log::d(
                "SocketTransport: Internal reconnection for active call in progress, skipping "
                "external connect()");
            return;
        }
        Log::d(
            "SocketTransport: Active call ended during reconnection, clearing stale reconnection "
            "flags");
        _isReconnectingForCall = false;
        _disableDisconnectionEvent = false;
    }
    if (_calls.isRegistering()) {
        Log::d("SocketTransport: CallManager is already registering, skipping connection attempt");
        return;
    }
    // A caller that asks for a connection it already has still gets its callback, so it can run
    // its protocol start without telling the two cases apart.
    if (status == TransportStatus::connected) {
        Log::d(
            "SocketTransport Transport is already connected, calling onconnect callback directly");
        if (_isReconnectingForCall && _calls.hasActiveCalls()) {
            Log::d("SocketTransport Triggering reconnectToCall callback directly");
            if (onreconnectToCall)
                onreconnectToCall(this);
            _isReconnectingForCall = false;
        } else {
            Log::d("SocketTransport Triggering connect callback directly");
            if (onconnect)
                onconnect(this);
        }
        return;
    }
    if (status == TransportStatus::connecting || _isConnecting) {
        Log::d("SocketTransport is connecting, exiting");
        return;
    }
    // Set before any callback runs, so a connect() made from inside onconnecting returns at the
    // check above instead of starting a second attempt.
    _isConnecting = true;
    Log::d("SocketTransport Getting socket from available sockets pool");
    selectSocket();
    Log::d("SocketTransport Selected socket with URL: " + socket->description());
    status = TransportStatus::connecting;
    Log::d("SocketTransport Setting status to CONNECTING");
    Log::d("SocketTransport Setting up socket callbacks");
    fillSlots(false);
    Log::d("SocketTransport Triggering onconnecting callback");
    // The callback may destroy the transport. The local copy of the shared flag outlives it, so
    // the flag can still be read afterwards, while a member could not.
    auto alive = _alive;
    if (onconnecting)
        onconnecting(socket.get(), _recoveryAttempts);
    if (!*alive)
        return;
    Log::d("SocketTransport Initiating socket connection to " + socket->description());
    // The watchdog holds the socket weakly so that a pending timer does not prolong its life. The
    // attempt number is taken before connect() is called, and forceReconnect() raises the same
    // counter, so a forced attempt also makes this watchdog stale.
    std::weak_ptr<SIPUASocketInterface> attempted = socket;
    const std::uint64_t attempt = ++_connectAttempt;
    socket->connect();
    if (!*alive)
        return;
    // The watchdog is never cancelled; it acts only if this attempt is still connecting. A later
    // attempt may use the same socket, so the attempt itself is what it checks.
    setTimeout(
        _clock,
        [this, alive, attempted, attempt] {
            if (!*alive || status != TransportStatus::connecting || attempt != _connectAttempt)
                return;
            auto s = attempted.lock();
            if (!s || s != socket)
                return;
            Log::d(
                "SocketTransport Connection not established after 5 seconds, treating as "
                "connection failure");
            // A handshake that completes after the time limit must not turn a failed attempt back
            // into a connected one, so the slot is emptied before the failure goes through the
            // normal disconnect path.
            s->onconnect = [] {};
            onDisconnect(s.get(), true, 0, "Connection timeout after 5 seconds");
        },
        kConnectWatchdogMs);
}

// Completes a plain attempt. _closeRequested has to be cleared before the monitoring is set up,
// since setupConnectionStatusMonitoring() refuses to subscribe while it is set. The attempt
// counter returns to zero, so the next loss starts again with the shortest back-off.
void SocketTransport::onConnect() {
    Log::d("SocketTransport _onConnect triggered, setting status to CONNECTED");
    status = TransportStatus::connected;
    _isConnecting = false;
    _closeRequested = false;
    _recoveryAttempts = 0;
    if (_recoveryTimer.active()) {
        Log::d("SocketTransport Clearing recovery timer");
        clearTimeout(_recoveryTimer);
    }
    setupConnectionStatusMonitoring();
    Log::d("SocketTransport _onConnect: connection status monitoring configured");
    _disableDisconnectionEvent = false;
    if (_isReconnectingForCall && _calls.hasActiveCalls()) {
        Log::d("SocketTransport Also triggering reconnectToCall callback for active calls");
        if (onreconnectToCall)
            onreconnectToCall(this);
    } else {
        Log::d("SocketTransport Triggering regular connect callback for protocol initialization");
        if (onconnect)
            onconnect(this);
    }
}

// Decides whether a loss is recovered here or reported. After a requested close it is always
// passed on; during a forced reconnection or an active call it is kept from the user agent and
// handled by reconnect() or the safety timer; otherwise ondisconnect is called and a new
// connection is left to its receiver or to a later online event.
void SocketTransport::onDisconnect(SIPUASocketInterface* s, bool error, std::optional<int> code,
                                   const std::string& reason) {
    const std::string codeText = code ? std::to_string(*code) : "null";
    Log::d("SocketTransport Socket disconnected: " + reason + " (code: " + codeText + ", error: " +
           b(error) + ", disableDisconnectionEvent: " + b(_disableDisconnectionEvent) + ")");
    reportAppEvent("sip transport lost");
    status = TransportStatus::disconnected;
    // Has to be cleared before the calls to reconnect() below, which returns without scheduling
    // anything while a connection attempt is marked as running.
    _isConnecting = false;
    // The entry is found by pointer identity. Its error mark keeps selectSocket() away from it
    // until forceReconnect() or an exhausted pool resets the marks.
    for (auto& info : _socketPool)
        if (info.socket.get() == s)
            info.status = SocketStatus::error;
    if (!_closeRequested) {
        if (_isForceReconnecting) {
            // A missing or zero code leaves the forced attempt marked as running, and its 15 s
            // safety timer settles the outcome. A nonzero code such as 1006 ends the attempt at
            // once and schedules the next one.
            if (!code || *code == 0) {
                Log::d(
                    "SocketTransport Force reconnect in progress, suppressing intermediate "
                    "disconnect (code: " +
                    codeText + ")");
                return;
            }
            Log::d("SocketTransport Force reconnect attempt failed (" + reason +
                   ", code: " + codeText + "), clearing flags and scheduling retry");
            // If this flag stayed set, the forceReconnect() that the recovery timer calls later
            // would take itself for a duplicate and return.
            _isForceReconnecting = false;
            clearTimeout(_forceReconnectTimer);
            reconnect();
            // Meanwhile the network's return is awaited too: the next attempt then goes at once
            // instead of at the end of a back-off that grew while the network was away.
            setupConnectionStatusMonitoring();
            return;
        }
        if (_calls.hasActiveCalls()) {
            if (_isReconnectingForCall || _disableDisconnectionEvent) {
                Log::d(
                    "SocketTransport Active calls detected but reconnection already in progress, "
                    "suppressing duplicate _reconnect()");
                return;
            }
            Log::d(
                "SocketTransport Active calls detected, suppressing disconnect event and "
                "initiating internal reconnection");
            // Both flags are set before reconnect(): the first halves the delay computed there,
            // and together they make a second disconnect event of the same loss stop at the check
            // above instead of raising the attempt count again.
            _isReconnectingForCall = true;
            _disableDisconnectionEvent = true;
            reconnect();
            return;
        }
        if (_disableDisconnectionEvent) {
            Log::d(
                "SocketTransport Suppressing duplicate disconnect event (reconnection-for-call in "
                "progress)");
            return;
        }
        Log::d("SocketTransport Triggering disconnect event to UA/RegistrationManager");
    } else {
        Log::d("SocketTransport Close was requested, propagating disconnect but not reconnecting");
    }
    if (ondisconnect)
        ondisconnect(s, ErrorCause{code.value_or(0), "error", reason});
}

// Schedules one forced reconnection after a randomised back-off and makes no connection itself.
// The guards come before the counter is raised, so a refused call does not lengthen later delays.
void SocketTransport::reconnect() {
    if (_closeRequested) {
        Log::d(
            "SocketTransport _reconnect: Transport was disconnect()-ed, refusing to schedule "
            "reconnection on orphaned transport");
        return;
    }
    if (_calls.isRegistering()) {
        Log::d(
            "SocketTransport _reconnect: CallManager is already registering, skipping "
            "reconnection");
        return;
    }
    if (_isConnecting) {
        Log::d(
            "SocketTransport _reconnect: Connection already in progress, skipping redundant "
            "reconnection");
        return;
    }
    ++_recoveryAttempts;
    const int attempts = _recoveryAttempts;
    Log::d("SocketTransport _reconnect called, attempt #" + std::to_string(attempts));
    // Capped exponent: beyond 2^30 every value is above any sane maximum anyway.
    const double span = std::ldexp(1.0, std::min(attempts, 30));
    // Draws a whole number of seconds from 1 up to 2^attempts, then clamps it to the configured
    // range. On attempt 3 the span is 8, and a draw of 0.6 gives floor(5.8) = 5 s. On attempt 1
    // the span is 2, so with the default minimum the result is 2 s.
    auto k = static_cast<long long>(std::floor(randomDouble() * span + 1));
    if (k < _recovery_options.min_interval)
        k = _recovery_options.min_interval;
    else if (k > _recovery_options.max_interval)
        k = _recovery_options.max_interval;
    if (_recoveryTimer.active()) {
        Log::d("Clearing existing recovery timer");
        clearTimeout(_recoveryTimer);
    }
    Log::d("SocketTransport Scheduling reconnection attempt in " + std::to_string(k) +
           " seconds (attempt #" + std::to_string(attempts) + ")");
    // The halving for a call comes after the clamp, so the wait may be shorter than min_interval:
    // 2 s becomes 1000 ms, and 5 s becomes 2500 ms.
    long long delay = k * 1000;
    if (_isReconnectingForCall)
        delay /= 2;
    Log::d(std::string("SocketTransport Using ") +
           (_isReconnectingForCall ? "accelerated" : "normal") +
           " reconnection delay: " + std::to_string(delay) + "ms");
    _lastDelayMs = static_cast<int>(delay);
    auto alive = _alive;
    _recoveryTimer = setTimeout(
        _clock,
        [this, alive, attempts] {
            if (!*alive)
                return;
            Log::d("SocketTransport Executing scheduled reconnection attempt #" +
                   std::to_string(attempts));
            forceReconnect();
        },
        static_cast<int>(delay));
}

// Drops the current socket and starts over with a fresh choice, called by the recovery timer, by
// the online event or from outside. An attempt already in progress normally makes it return, but a
// reconnection for a call may replace a plain attempt that is still connecting.
void SocketTransport::forceReconnect() {
    if (_closeRequested) {
        Log::d(
            "SocketTransport forceReconnect: Transport was disconnect()-ed, refusing to reconnect "
            "orphaned transport");
        return;
    }
    if (_calls.isRegistering()) {
        Log::d(
            "SocketTransport forceReconnect: CallManager is already registering, skipping "
            "reconnection");
        return;
    }
    if (_isForceReconnecting) {
        Log::d(
            "SocketTransport forceReconnect: Already force-reconnecting, skipping duplicate call");
        return;
    }
    if (_isConnecting && !_isReconnectingForCall) {
        Log::d(
            "SocketTransport forceReconnect: Connection already in progress, skipping redundant "
            "reconnection");
        return;
    }
    Log::d("SocketTransport Forcing complete reconnection - creating new socket connection");
    // Both flags go up before anything else changes, so a nested call made from onconnecting is
    // refused.
    _isConnecting = true;
    _isForceReconnecting = true;
    // This attempt takes the place of the scheduled one, and without a subscription an online
    // event cannot start another beside it. Monitoring is set up again on the paths that end the
    // attempt.
    clearTimeout(_recoveryTimer);
    cancelSubscription();
    Log::d("SocketTransport Disconnecting existing socket before force reconnect");
    // The old socket is detached before the choice below, because afterwards the member may point
    // to a different one.
    socket->detach();
    if (_calls.hasActiveCalls()) {
        Log::d("Active calls detected, marking as reconnection for call");
        _isReconnectingForCall = true;
        _disableDisconnectionEvent = true;
    }
    // Failures noted by onDisconnect() are forgotten here, so a random choice covers the whole
    // pool again, including the socket just lost.
    for (auto& info : _socketPool)
        info.status = SocketStatus::ready;
    status = TransportStatus::disconnected;
    Log::d("SocketTransport Selecting new socket for reconnection");
    // A preferred socket is used on each forced attempt, whatever happened to it before; the
    // random choice applies while none is set.
    if (!_preferredSocket) {
        Log::d("SocketTransport No preferred endpoint set, using weight-based selection");
        selectSocket();
    } else {
        Log::d("SocketTransport Using preferred RTC endpoint: " + _preferredRealm.value_or(""));
        socket = _preferredSocket;
    }
    Log::d("SocketTransport Selected socket with URL: " + socket->description());
    Log::d("SocketTransport Setting up callbacks for forced reconnection");
    fillSlots(true);
    Log::d("SocketTransport Initiating forced reconnection to " + socket->description());
    status = TransportStatus::connecting;
    auto alive = _alive;
    if (onconnecting)
        onconnecting(socket.get(), _recoveryAttempts);
    if (!*alive)
        return;
    try {
        ++_connectAttempt;
        socket->connect();
        if (!*alive)
            return;
        // One safety timer runs at a time. It is armed after connect() has returned, so the 15 s
        // count from there.
        clearTimeout(_forceReconnectTimer);
        _forceReconnectTimer = setTimeout(
            _clock,
            [this, alive] {
                if (*alive)
                    onSafetyTimeout();
            },
            kForceReconnectSafetyMs);
    } catch (const std::exception& error) {
        // When connect() throws, no retry is timed. Both flags are cleared first, because the
        // online listener set up below ignores events while either is set.
        Log::e(std::string("SocketTransport Error during forced reconnection: ") + error.what());
        _isConnecting = false;
        _isForceReconnecting = false;
        setupConnectionStatusMonitoring();
    }
}

// Completes a forced attempt. Status and flags are brought up to date before any callback, so a
// callback may already send() and sees no reconnection in progress.
void SocketTransport::onForceReconnectConnect() {
    Log::d("SocketTransport 🔄 _onForceReconnectConnect: Force reconnect connection successful");
    status = TransportStatus::connected;
    _isConnecting = false;
    _isForceReconnecting = false;
    _closeRequested = false;
    clearTimeout(_forceReconnectTimer);
    _recoveryAttempts = 0;
    auto alive = _alive;
    if (_isReconnectingForCall) {
        Log::d(
            "SocketTransport Force reconnection was for an active call, triggering reconnectToCall "
            "callback");
        _isReconnectingForCall = false;
        _disableDisconnectionEvent = false;
        Log::d("SocketTransport _onForceReconnectConnect: Calling onconnect callback");
        // For a call the order matters to the receivers: onconnect runs first, then
        // onreconnectToCall, with a check between them that the first has not destroyed the
        // transport.
        if (onconnect)
            onconnect(this);
        if (!*alive)
            return;
        Log::d("SocketTransport _onForceReconnectConnect: Calling onreconnectToCall callback");
        if (onreconnectToCall)
            onreconnectToCall(this);
    } else {
        Log::d("SocketTransport Force reconnection was standard, triggering connect callback");
        if (onconnect)
            onconnect(this);
    }
    if (!*alive)
        return;
    Log::d(
        "SocketTransport _onForceReconnectConnect: 🔧 Setting up connection monitoring for FUTURE "
        "network events");
    // Comes last, so if a callback has called disconnect(), _closeRequested is set by now and no
    // subscription is made.
    setupConnectionStatusMonitoring();
    Log::d(
        "SocketTransport _onForceReconnectConnect: ✅ Force reconnect complete, ready for next "
        "network change");
}

// Ends a forced attempt that neither connected nor failed with a nonzero code. The flags are
// cleared first because reconnect() refuses to run while _isConnecting is set. A call gets another
// timed attempt; without one the transport waits for the next online event.
void SocketTransport::onSafetyTimeout() {
    if (!_isForceReconnecting)
        return;
    Log::d("SocketTransport forceReconnect safety timeout: clearing _isForceReconnecting flag");
    _isForceReconnecting = false;
    _isConnecting = false;
    if (status == TransportStatus::connected)
        return;
    if (_isReconnectingForCall) {
        Log::d("SocketTransport safety timeout: still reconnecting for call, scheduling retry");
        reconnect();
    } else {
        setupConnectionStatusMonitoring();
    }
}

// Passes text and binary frames to ondata in the same form. A frame that is exactly CR LF is a
// keep-alive answer and stops here; a longer message that merely starts with those two bytes is
// passed on whole.
void SocketTransport::onData(const SocketData& data) {
    std::string text;
    if (const auto* s = std::get_if<std::string>(&data)) {
        text = *s;
    } else {
        // Binary frames carry UTF-8 text; the bytes are kept as they are.
        const auto& bytes = std::get<std::vector<unsigned char>>(data);
        text.assign(bytes.begin(), bytes.end());
        if (text == "\r\n") {
            Log::d("SocketTransport received message with CRLF Keep Alive response");
            return;
        }
        Log::d("SocketTransport received binary message:\n\n" + text + "\n");
        if (ondata)
            ondata(this, text);
        return;
    }
    if (text == "\r\n") {
        Log::d("SocketTransport received message with CRLF Keep Alive response");
        return;
    }
    if (ondata)
        ondata(this, text);
}

void SocketTransport::cancelSubscription() {
    if (_connectivitySubscription) {
        _connectivitySubscription->cancel();
        _connectivitySubscription.reset();
    }
}

// Replaces any earlier subscription, so at most one listener is held. Without a connectivity
// stream nothing is subscribed, and recovery then rests on the timers and on outside calls.
void SocketTransport::setupConnectionStatusMonitoring() {
    if (_closeRequested) {
        Log::d(
            "SocketTransport _setupConnectionStatusMonitoring: Transport was disconnect()-ed, "
            "skipping subscription setup");
        return;
    }
    if (!_connectivity)
        return;
    if (_connectivitySubscription) {
        Log::d(
            "SocketTransport _setupConnectionStatusMonitoring: Canceling existing subscription "
            "before setting up new one");
        cancelSubscription();
    }
    _onlineTriggered = false;
    Log::d(
        "SocketTransport _setupConnectionStatusMonitoring: Creating NEW connection status "
        "subscription");
    auto alive = _alive;
    _connectivitySubscription = _connectivity->listenChanges([this, alive](const bool& online) {
        if (!*alive)
            return;
        if (_closeRequested) {
            Log::d(std::string("SocketTransport 📡 Ignoring ") + (online ? "ONLINE" : "OFFLINE") +
                   " event on disconnect()-ed transport, canceling orphaned subscription");
            cancelSubscription();
            return;
        }
        Log::d(std::string("SocketTransport 📡 Connection status changed to: ") +
               (online ? "ONLINE ✅" : "OFFLINE ❌") +
               " (subscription active: " + b(_connectivitySubscription.has_value()) + ")");
        if (!online) {
            Log::d(
                "SocketTransport Connection lost, proactively closing zombie socket (subscription "
                "remains active)");
            // The subscription is kept on this path, since the online event that follows is what
            // starts the reconnection.
            if (status == TransportStatus::connected) {
                Log::d(
                    "SocketTransport Disconnecting WebSocket to prevent sends into dead network");
                socket->disconnect();
            }
            return;
        }
        if (_onlineTriggered || _isConnecting || _isForceReconnecting) {
            Log::d(
                "SocketTransport Ignoring duplicate ONLINE event - reconnection already in "
                "progress (onlineTriggered: " +
                b(_onlineTriggered) + ", connecting: " + b(_isConnecting) +
                ", forceReconnecting: " + b(_isForceReconnecting) + ")");
            return;
        }
        // One subscription starts at most one reconnection; the flag stays set until monitoring is
        // set up anew.
        _onlineTriggered = true;
        Log::d("SocketTransport Canceling subscription before handling reconnection");
        // Cancelled from inside its own delivery: keep the listener object alive until we return.
        auto keep = std::move(_connectivitySubscription);
        // Moving out of an optional leaves it engaged with a moved-from value, so the reset is
        // needed before the member counts as empty.
        _connectivitySubscription.reset();
        keep->cancel();
        if (status == TransportStatus::connected) {
            Log::d("SocketTransport Already connected, no reconnection needed");
        } else if (_calls.hasActiveCalls()) {
            // The network is back: the call's signalling reconnects now, not after a back-off.
            Log::d("SocketTransport ✅ Active calls detected, reconnecting at once");
            _isReconnectingForCall = true;
            _disableDisconnectionEvent = true;
            forceReconnect();
        } else {
            Log::d("SocketTransport 🔄 No active calls, triggering reconnection for registration");
            forceReconnect();
        }
    });
    Log::d("SocketTransport _setupConnectionStatusMonitoring: Subscription setup complete");
}

// There are three outcomes. True means the message was handed to the socket; an exception means a
// call's reconnection is under way and the caller should hold the message back; false means it was
// not sent, and ondisconnect has been called with code 500 so the user agent learns of the dead
// connection.
bool SocketTransport::send(std::string_view message) {
    if (status == TransportStatus::connected) {
        socket->send(message);
        return true;
    }
    if (_isReconnectingForCall) {
        Log::d("SocketTransport send() while reconnecting for call but not connected (status=" +
               toString(status) +
               ") — throwing \"transport closed\" so the caller can defer instead of silently "
               "dropping the message");
        throw TransportClosedError();
    }
    Log::d("SocketTransport unable to send message, transport is not connected. Current state is " +
           toString(status));
    if (ondisconnect)
        ondisconnect(socket.get(), ErrorCause{500, "error", "Socket connection dropped"});
    return false;
}

// Closes on request. _closeRequested is set before the socket is touched, so a disconnect event
// that still arrives is passed on without recovery. The local close is reported from here with
// code 0 and the cause "disconnect".
void SocketTransport::disconnect() {
    Log::d("SocketTransport Transport close()");
    _closeRequested = true;
    _recoveryAttempts = 0;
    status = TransportStatus::disconnected;
    _isConnecting = false;
    clearTimeout(_recoveryTimer);
    socket->detach();
    socket->disconnect();
    auto alive = _alive;
    if (ondisconnect)
        ondisconnect(socket.get(), ErrorCause{0, "disconnect", "close by local"});
    if (!*alive)
        return;
    cancelSubscription();
    _isReconnectingForCall = true;
}

// Records the choice without reconnecting; forceReconnect() is the one that reads it, while a
// plain connect() still selects at random. The realm must equal a socket's host exactly, the first
// match wins, and an empty or unknown realm leaves the earlier preference in place.
bool SocketTransport::setPreferredEndpoint(const std::string& realm) {
    // The preferred endpoint is the configured socket the realm names: the edge the account was
    // set up with, on its own port and with its own trust anchors. Nothing is detached here: the
    // socket chosen may be the live one (a challenged REGISTER during a call names it again).
    std::shared_ptr<SIPUASocketInterface> chosen;
    for (const auto& info : _socketPool)
        if (!realm.empty() && info.socket->host() == realm) {
            chosen = info.socket;
            break;
        }
    if (!chosen) {
        Log::d("SocketTransport: Ignoring preferred endpoint for realm " + realm +
               ": not a configured service endpoint");
        return false;
    }
    // Naming the same realm again counts as taken but is not logged or reported a second time.
    if (_preferredSocket == chosen && _preferredRealm == realm)
        return true;
    _preferredRealm = realm;
    _preferredSocket = std::move(chosen);
    Log::d("SocketTransport: Set preferred endpoint to: " + _preferredSocket->description());
    reportAppEvent("sip endpoint preferred " + _preferredSocket->description());
    return true;
}

}  // namespace vennari::sip
