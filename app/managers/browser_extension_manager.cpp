/*
 * Keeps the main side of a server that runs on a worker thread: startServer() builds the worker,
 * handleIsolateMessage() takes its JSON messages back on this thread, and sendMessage() passes
 * frames out. Sending works only between the worker's "isolate_ready" and the end of dispose(),
 * which asks the server to close, gives it 100 ms and then ends the thread. A LifeToken guards
 * both the worker's callback and the dispose() coroutine against a manager that has been destroyed
 * meanwhile.
 */
#include "app/managers/browser_extension_manager.h"

#include <stdexcept>

#include "app/core/state/delay.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

BrowserExtensionManager& BrowserExtensionManager::instance() {
    return lazyInstance<BrowserExtensionManager>(
        [] { return std::unique_ptr<BrowserExtensionManager>(new BrowserExtensionManager()); });
}

void BrowserExtensionManager::setInstanceForTesting(
    std::unique_ptr<BrowserExtensionManager> manager) {
    instanceSlot<BrowserExtensionManager>() = std::move(manager);
}

BrowserExtensionManager::BrowserExtensionManager() : BrowserExtensionManager(Environment{}) {}

BrowserExtensionManager::BrowserExtensionManager(Environment environment)
    : _environment(std::move(environment)), _receiver(std::make_unique<QObject>()) {}

BrowserExtensionManager::~BrowserExtensionManager() {
    _life->exists = false;
    _life->closed = true;
    // The workers' threads end before the receiver their messages are queued to.
    _worker.reset();
    _retired.reset();
}

Clock& BrowserExtensionManager::clock() const {
    return _environment.clock ? *_environment.clock : QtClock::instance();
}

void BrowserExtensionManager::startServer() {
    // dispose() leaves _started set, so a second start throws even after a full stop.
    if (_started)
        throw std::logic_error("BrowserExtensionManager: the server was started before");
    _started = true;
    _receiving = true;
    BrowserExtensionServerWorker::Options options;
    options.port = _environment.port.value_or(BrowserExtensionServerSettings::current().port);
    options.allowedOrigins = _environment.allowedOrigins.value_or(
        BrowserExtensionServerSettings::current().allowedOrigins);
    options.makeClock = _environment.workerClock;
    LifeToken token(_life);
    // The worker's messages are queued, so some can still arrive after dispose() has cleared
    // _receiving. They are dropped here instead of setting _connected again or adding to the
    // closed stream.
    _worker = std::make_unique<BrowserExtensionServerWorker>(std::move(options), _receiver.get(),
                                                             [this, token](WorkerMessage message) {
                                                                 if (token.alive() && _receiving)
                                                                     handleIsolateMessage(message);
                                                             });
}

void BrowserExtensionManager::handleIsolateMessage(const WorkerMessage& message) {
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
        return;
    const std::string type = message["type"];
    auto text = [&](const char* key) {
        return message.contains(key) && message[key].is_string() ? message[key].get<std::string>()
                                                                 : std::string();
    };
    if (type == "isolate_ready") {
        _ready = true;
        Log::d("BrowserExtensionServer: Isolate ready, communication established");
    } else if (type == "ws_message") {
        Frame frame = message.contains("data") ? message["data"] : Frame::object();
        _messages.add(frame);
        handleCallbacks(frame);
    } else if (type == "connected") {
        _connected = true;
    } else if (type == "disconnected") {
        _connected = false;
    } else if (type == "error") {
        Log::d("BrowserExtensionServer error: " + text("message"));
    } else if (type == "log") {
        Log::d(text("message"));
    } else if (type == "event") {
        reportAppEvent(text("name"));
    }
}

void BrowserExtensionManager::handleCallbacks(const Frame& frame) {
    std::string actionType;
    if (frame.is_object() && frame.contains("data") && frame["data"].is_object() &&
        frame["data"].contains("actionType") && frame["data"]["actionType"].is_string())
        actionType = frame["data"]["actionType"];
    reportAppEvent("browser extension message " + actionType);
    if (actionType != kBullhornIsActive)
        return;
    auto it = _callbacks.find(actionType);
    if (it == _callbacks.end())
        return;
    // Moved out and erased before the call, so the callback runs once and can register a successor
    // under the same key without the erase removing it.
    Callback callback = std::move(it->second);
    _callbacks.erase(it);
    callback(frame);
}

void BrowserExtensionManager::sendAndRegisterCallback(const Frame& frame, Callback callback) {
    // Stored before the send, so the answer cannot come while nothing waits for it. The callback
    // stays stored even when sendMessage() drops the frame.
    _callbacks[kBullhornIsActive] = std::move(callback);
    sendMessage(frame);
}

void BrowserExtensionManager::sendMessage(const Frame& frame) {
    if (!_ready || !_worker) {
        Log::d("BrowserExtensionServer: Cannot send message, isolate not ready");
        return;
    }
    _worker->send({{"type", "send"}, {"data", frame}});
}

QCoro::Task<> BrowserExtensionManager::dispose() {
    LifeToken token(_life);
    if (_ready && _worker)
        _worker->send({{"type", "stop"}});
    // The queued "stop" needs the worker's event loop to keep turning while the sockets close. The
    // manager may be destroyed during this wait, hence the check before any member is touched.
    co_await delay(clock(), std::chrono::milliseconds(100));
    if (!token.alive())
        co_return;
    if (_worker) {
        _worker->terminate();
        // terminate() does not wait for the thread, so the worker is parked here and joined when
        // _retired is destroyed. The move also leaves _worker null, which the other methods test.
        _retired = std::move(_worker);
    }
    _ready = false;
    _receiving = false;
    _connected = false;
    _messages.close();
}

void BrowserExtensionManager::runOnWorkerForTesting(std::function<void()> task) {
    if (_worker)
        _worker->runOnWorkerForTesting(std::move(task));
}

}  // namespace vennari
