// BrowserExtensionManager: the main side of the browser-extension bridge. It starts and stops
// the server's worker thread, publishes every frame the extension sends on messageStream(),
// keeps whether an extension is connected, hands frames to the worker for sending, and calls a
// waiting sender back when the extension answers "BULLHORN_IS_ACTIVE".
//
// Process-wide singleton, UI thread only; lives until the process ends. Started once; after
// dispose() it is not started again.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "app/managers/browser_extension_server_isolate.h"
#include "platform/clock/clock.h"

namespace vennari {

class BrowserExtensionManager {
public:
    using Frame = nlohmann::ordered_json;
    using Callback = std::function<void(const Frame&)>;
    static constexpr const char* kBullhornIsActive = "BULLHORN_IS_ACTIVE";

    struct Environment {
        Clock* clock = nullptr;  // the real clock
        // The server's port; unset: BrowserExtensionServerSettings.
        std::optional<uint16_t> port;
        // The extensions' origins that may connect; unset: BrowserExtensionServerSettings.
        std::optional<std::vector<std::string>> allowedOrigins;
        // The worker's clock, made on the worker's thread; unset: a real one.
        std::function<std::unique_ptr<Clock>()> workerClock;
    };

    static BrowserExtensionManager& instance();
    static void setInstanceForTesting(std::unique_ptr<BrowserExtensionManager> manager);
    BrowserExtensionManager();
    explicit BrowserExtensionManager(Environment environment);
    // Ends a worker that is still running and waits for it.
    ~BrowserExtensionManager();
    BrowserExtensionManager(const BrowserExtensionManager&) = delete;
    BrowserExtensionManager& operator=(const BrowserExtensionManager&) = delete;

    // Starts the worker; returns before it is ready or listening. Throws when the thread cannot
    // be started or the manager was started before.
    void startServer();
    BroadcastStream<Frame>& messageStream() { return _messages; }
    bool isConnected() const { return _connected; }
    // Stores `callback` for the next "BULLHORN_IS_ACTIVE" frame (replacing an earlier one), then
    // sends `frame`.
    void sendAndRegisterCallback(const Frame& frame, Callback callback);
    // Hands `frame` to the worker; dropped, with a log line, until the worker is ready.
    void sendMessage(const Frame& frame);
    // Stops the worker: "stop", then 100 ms later the worker's loop ends; the stream closes.
    QCoro::Task<> dispose();

    void runOnWorkerForTesting(std::function<void()> task);

private:
    Clock& clock() const;
    void handleIsolateMessage(const WorkerMessage& message);
    void handleCallbacks(const Frame& frame);

    Environment _environment;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
    std::map<std::string, Callback> _callbacks;
    BroadcastStream<Frame> _messages;
    // The receive side of the worker's messages on this loop; outlives every worker.
    std::unique_ptr<QObject> _receiver;
    bool _receiving = false;
    std::unique_ptr<BrowserExtensionServerWorker> _worker;
    // A terminated worker, kept until its thread is sure to be gone.
    std::unique_ptr<BrowserExtensionServerWorker> _retired;
    bool _ready = false;
    bool _connected = false;
    bool _started = false;
};

}  // namespace vennari
