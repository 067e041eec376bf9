// The user agent's single signalling connection: picks a socket of its pool, connects it with a
// 5 s watchdog, reports to the user agent through callbacks, and recovers the connection by
// itself while calls are active or when connectivity returns (forced reconnections with a 15 s
// safety timer, randomised exponential back-off between them). On the SIP event loop only.
#pragma once

#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/broadcast_stream.h"
#include "app/sip/event_manager/events.h"
#include "app/sip/syntax/enums.h"
#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/timers/timers.h"
#include "app/sip/transports/socket_interface.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

// The two facts the stack reads from the call layer.
class CallFacts {
public:
    virtual ~CallFacts() = default;
    virtual bool hasActiveCalls() const = 0;
    virtual bool isRegistering() const = 0;
};

// Defaults for a stack without a call layer (tests, tools): no calls, never registering.
class NoCallFacts final : public CallFacts {
public:
    bool hasActiveCalls() const override { return false; }
    bool isRegistering() const override { return false; }
};

struct SocketInfo {
    std::shared_ptr<SIPUASocketInterface> socket;
    int weight = 0;
    SocketStatus status = SocketStatus::ready;
};

struct RecoveryOptions {
    int min_interval = 2;   // seconds
    int max_interval = 30;  // seconds
};

class SocketTransport final : public ViaTransport {
public:
    static constexpr int kConnectWatchdogMs = 5000;
    static constexpr int kForceReconnectSafetyMs = 15000;

    // Throws SipTypeError when sockets is empty. connectivity (true = online) may be null.
    SocketTransport(Clock& clock, std::vector<std::shared_ptr<SIPUASocketInterface>> sockets,
                    RecoveryOptions recovery, const CallFacts& calls,
                    BroadcastStream<bool>* connectivity = nullptr);
    ~SocketTransport() override;

    void connect();
    void disconnect();
    bool send(std::string_view message) override;
    std::string viaTransport() const override { return socket->via_transport(); }
    // Pins forced reconnections to the configured socket whose host the realm names. Only such
    // a realm is taken: it comes from a server's challenge and must not redirect signalling
    // anywhere else. Returns whether taken.
    bool setPreferredEndpoint(const std::string& realm);
    void forceReconnect();

    TransportStatus status = TransportStatus::disconnected;
    std::shared_ptr<SIPUASocketInterface> socket;

    std::function<void(SIPUASocketInterface*, int attempts)> onconnecting;
    std::function<void(SocketTransport*)> onconnect;
    std::function<void(SIPUASocketInterface*, const ErrorCause&)> ondisconnect;
    std::function<void(SocketTransport*)> onreconnectToCall;
    std::function<void(SocketTransport*, const std::string&)> ondata;

    // For tests and the log.
    int recoveryAttempts() const { return _recoveryAttempts; }
    bool isReconnectingForCall() const { return _isReconnectingForCall; }
    bool recoveryScheduled() const { return _recoveryTimer.active(); }
    const std::vector<SocketInfo>& pool() const { return _socketPool; }
    const std::optional<std::string>& preferredRealm() const { return _preferredRealm; }
    // The delay, in ms, of the last scheduled reconnection.
    int lastRecoveryDelayMs() const { return _lastDelayMs; }

private:
    void selectSocket();
    void fillSlots(bool forced);
    void onConnect();
    void onForceReconnectConnect();
    void onDisconnect(SIPUASocketInterface* s, bool error, std::optional<int> code,
                      const std::string& reason);
    void onData(const SocketData& data);
    void reconnect();
    void onSafetyTimeout();
    void setupConnectionStatusMonitoring();
    void cancelSubscription();

    Clock& _clock;
    const CallFacts& _calls;
    BroadcastStream<bool>* _connectivity;
    std::vector<SocketInfo> _socketPool;
    RecoveryOptions _recovery_options;
    int _recoveryAttempts = 0;
    TimerHandle _recoveryTimer;
    bool _closeRequested = false;
    std::optional<Subscription> _connectivitySubscription;
    bool _isConnecting = false;
    bool _isForceReconnecting = false;
    TimerHandle _forceReconnectTimer;
    bool _onlineTriggered = false;
    std::optional<std::string> _preferredRealm;
    std::shared_ptr<SIPUASocketInterface> _preferredSocket;
    bool _disableDisconnectionEvent = false;
    bool _isReconnectingForCall = false;
    int _lastDelayMs = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // Counts connection attempts, plain and forced, so a watchdog knows whether its own is current.
    std::uint64_t _connectAttempt = 0;
};

}  // namespace vennari::sip
