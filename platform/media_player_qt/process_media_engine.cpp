/*
 * Builds the one media engine of the process from three functions: one starts the load in the
 * background, one queues work on the application object's thread, one creates players.
 * LoadedAwaiter turns the engine's load callback into something a coroutine can await.
 */
#include "platform/media_player_qt/process_media_engine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>

namespace vennari::platform {

MediaEngine& processMediaEngine() {
    static auto* const engine = new MediaEngine(
        [](std::function<void(const std::string&)> done) {
            loadMediaEngineInBackground({}, std::move(done));
        },
        [](std::function<void()> work) {
            // Without an application object, as late in the exit, the work is dropped.
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        },
        [](std::string* error) { return createAudioPlayer({}, error); });
    return *engine;
}

namespace {

// Resumes the awaiting coroutine from the engine's hand-over, or goes on at once when the load
// has already ended.
class LoadedAwaiter {
public:
    explicit LoadedAwaiter(MediaEngine& engine) : _engine(engine) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter) {
        auto shared = _shared;
        // The callback may run inside whenLoaded. Then `error` is set while `suspended` is false,
        // nothing is resumed, and returning false lets the coroutine go on; otherwise the later
        // callback resumes it.
        _engine.whenLoaded([shared, waiter](const std::string& error) {
            shared->error = error;
            if (shared->suspended)
                waiter.resume();
        });
        shared->suspended = !shared->error;
        return shared->suspended;
    }
    std::string await_resume() const { return _shared->error.value_or(std::string()); }

private:
    struct Shared {
        std::optional<std::string> error;
        bool suspended = false;
    };
    MediaEngine& _engine;
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

}  // namespace

QCoro::Task<std::string> mediaEngineLoaded(MediaEngine& engine) {
    co_return co_await LoadedAwaiter(engine);
}

}  // namespace vennari::platform
