// The browser extension's WebSocket server. It runs on a worker thread of its own, with its own
// event loop and clock, and shares no object with the application: the main side and the worker
// exchange copied messages, JSON objects with a "type" key:
//   worker to main: "isolate_ready", "log" {message}, "error" {message}, "connected",
//                   "disconnected", "ws_message" {data: the extension's frame};
//   main to worker: "send" {data: an object to send}, "stop".
// The server listens on the IPv4 loopback interface only and takes WebSocket upgrades only from
// the browser extensions its settings name, by their origin: a web page, another extension or a
// local process that names no origin can neither drive the phone nor read the frames sent to
// the extension.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"

class QTcpServer;
class QTcpSocket;
class QThread;
class QWebSocket;
class QWebSocketServer;

namespace vennari {

using WorkerMessage = nlohmann::ordered_json;

// One text frame of the extension as a JSON object whose "data", when present, is an object;
// throws std::runtime_error with a reason that never quotes the text (it may hold a token).
WorkerMessage parseExtensionFrame(const std::string& text);

struct BrowserExtensionServerSettings {
    static constexpr uint16_t kDefaultPort = 8002;
    uint16_t port = kDefaultPort;
    // The origins ("chrome-extension://<id>", "moz-extension://<id>") that may connect; compared
    // without regard to case. Empty: none may.
    std::vector<std::string> allowedOrigins;
    // The settings in force; the entry point may change them before the server starts.
    static BrowserExtensionServerSettings& current();
};

// The server itself. Lives on the worker thread and is used only there.
class BrowserExtensionServerRunner : public QObject {
public:
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;
    static constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;
    // Deeper JSON than this is refused: the frames are flat objects.
    static constexpr int kMaxFrameDepth = 32;
    static constexpr Microseconds kPingInterval = std::chrono::seconds(60);

    using ToMain = std::function<void(WorkerMessage)>;
    BrowserExtensionServerRunner(Clock& clock, uint16_t port,
                                 std::vector<std::string> allowedOrigins, ToMain toMain);
    ~BrowserExtensionServerRunner() override;

    // Binds and listens; a failure is reported to the main side and the runner lives on.
    void start();
    // A message from the main side.
    void receive(const WorkerMessage& message);

private:
    struct Throttle {
        int64_t lastPassedMs = 0;
        int suppressed = 0;
    };
    void log(const std::string& text);
    void onRequestData(QTcpSocket* socket);
    bool allowedOrigin(const std::string& origin) const;
    void refuse(QTcpSocket* socket, int status, const std::string& text);
    void onConnection(QWebSocket* connection);
    void onFrame(const QString& text);
    bool shouldThrottle(const std::string& actionType);
    void setupPingTimer();
    void sendOverWebSocket(const WorkerMessage& data);
    void stop();

    Clock& _clock;
    uint16_t _port;
    std::vector<std::string> _allowedOrigins;  // lower-cased
    ToMain _toMain;
    std::unique_ptr<QTcpServer> _http;
    std::unique_ptr<QWebSocketServer> _upgrades;
    QPointer<QWebSocket> _current;
    bool _hadConnection = false;
    std::optional<Clock::TimerId> _pingTimer;
    std::map<std::string, Throttle> _throttles;
    bool _stopped = false;
};

// The main side's handle of the worker thread. UI thread.
class BrowserExtensionServerWorker {
public:
    struct Options {
        uint16_t port = BrowserExtensionServerSettings::kDefaultPort;
        std::vector<std::string> allowedOrigins;
        // Made on the worker thread; empty: a real clock of the worker's loop.
        std::function<std::unique_ptr<Clock>()> makeClock;
    };
    // Starts the thread. `onMessage` runs on the thread of `context` (which must outlive this
    // handle) for every message of the worker, in order.
    BrowserExtensionServerWorker(Options options, QObject* context,
                                 std::function<void(WorkerMessage)> onMessage);
    // A worker that was not terminated is ended here, and waited for.
    ~BrowserExtensionServerWorker();
    BrowserExtensionServerWorker(const BrowserExtensionServerWorker&) = delete;
    BrowserExtensionServerWorker& operator=(const BrowserExtensionServerWorker&) = delete;

    // To the worker; meaningful once it has reported "isolate_ready", dropped after terminate().
    void send(WorkerMessage message);
    // Ends the worker's loop without waiting; the thread goes away by itself once it has ended.
    void terminate();
    // Runs `task` on the worker thread and waits for it (tests: the worker's fake clock).
    void runOnWorkerForTesting(std::function<void()> task);

private:
    class Thread;
    QPointer<QThread> _thread;
    Thread* _worker = nullptr;
    bool _terminated = false;
};

}  // namespace vennari
