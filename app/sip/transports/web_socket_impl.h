// One WebSocket connection of a SIPUAWebSocket: opens with the "sip" subprotocol and a 35 s
// time-out, writes queued texts one per loop turn, and keeps the connection alive with CRLF
// keep-alives (RFC 5626 section 4.4.1). A missing answer, a failed keep-alive write, or a gap
// between ticks that shows the machine slept closes it as stale with 1001. A message or frame
// over the TCP framer's 1 MiB is refused: the connection closes with 1009.
#pragma once

#include <QWebSocket>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/sip/timers/timers.h"
#include "app/sip/transports/outgoing_queue.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

struct WebSocketSettings {
    std::map<std::string, std::string> extraHeaders;
    std::optional<std::string> transportSchema;
    std::optional<int> pingInterval = 20000;
    // Extra trust anchors (PEM files) for wss, beside the system's (test certificates).
    std::vector<std::string> caCertificateFiles;
};

class SIPUAWebSocketImpl {
public:
    static constexpr int kOpenTimeoutMs = 35000;
    static constexpr int kKeepAlivePeriodMs = 20000;
    static constexpr int kSleepGapMs = 40000;

    SIPUAWebSocketImpl(Clock& clock, std::string url);
    ~SIPUAWebSocketImpl();

    void connectWithTimeout(const std::vector<std::string>& protocols,
                            const WebSocketSettings& settings);
    void send(std::string text);
    bool isConnecting() const;
    void setPingInterval();
    void dispose();

    std::function<void()> onOpen;
    std::function<void(std::string)> onMessage;
    std::function<void(int code, std::string reason)> onClose;

    const std::string url;

private:
    void startPingTimer();
    void stopPingTimer();
    void tick();
    void forceStale(const std::string& reason);
    void write(std::string text);
    void handleItem(std::string item);
    void handleEnd();
    void openFailed();

    Clock& _clock;
    std::unique_ptr<QWebSocket> _socket;
    bool _open = false;
    bool _closedByApp = false;
    bool _disposed = false;
    bool _openFailed = false;
    // Why TLS refused the connection, in the words the registration supervision looks for.
    std::optional<std::string> _tlsFailure;
    bool _awaitingPong = false;
    int _pingIntervalMs = 20000;
    std::optional<MonotonicTime> _lastTick;
    TimerHandle _pingTimer;
    TimerHandle _openTimer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    OutgoingQueue _outgoing;
};

}  // namespace vennari::sip
