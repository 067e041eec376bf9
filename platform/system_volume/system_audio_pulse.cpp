/*
 * Keeps a current picture of the sound server's devices and output level, and changes that level
 * on request. Callers and server events do no work themselves: they set flags under _mutex and
 * wake the worker. The worker takes the flags in run(), does one round of step() against the
 * server without the lock, and passes the result to publish(), which stores it and calls the
 * watcher when something changed or a new watcher waits for its first answer.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/pulse/pulse_client.h"
#include "platform/system_volume/system_audio.h"

namespace vennari::platform {
namespace {

using vennari_kit::pulse::Client;

class PulseSystemAudio final : public SystemAudio {
public:
    PulseSystemAudio() : _worker([this] { run(); }) {}
    ~PulseSystemAudio() override {
        {
            // Set under the lock, so the worker cannot miss it between testing its condition and
            // falling asleep. Must not run from within onChange: the worker would then join
            // itself.
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _worker.join();
    }

    SoundServerSnapshot snapshot() const override {
        std::lock_guard lock(_mutex);
        return _last;
    }

    void watch(std::function<void(const SoundServerSnapshot&)> onChange) override {
        std::lock_guard lock(_mutex);
        _onChange = std::move(onChange);
        // Makes publish() report the next snapshot even when it equals the stored one, so a new
        // watcher gets its first call.
        _announce = true;
        _dirty = true;
        _wake.notify_all();
    }

    void setOutputVolume(double level) override {
        std::lock_guard lock(_mutex);
        // Holds one value: 0.2, 0.5 and 0.8 set before the worker wakes end as a single write of
        // 0.8. Out of range, 1.3 becomes 1.0.
        _pendingVolume = std::clamp(level, 0.0, 1.0);
        _wake.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            // A server that is not there (yet) is asked again every two seconds.
            _wake.wait_for(lock, std::chrono::seconds(2),
                           [this] { return _stopping || _dirty || _pendingVolume || !_client; });
            // A wait that timed out goes on to a step as well, so a connection that went bad is
            // noticed without any event.
            if (_stopping)
                break;
            const auto volume = std::exchange(_pendingVolume, std::nullopt);
            // Cleared before the read: an event during step() sets it again and causes another
            // round.
            _dirty = false;
            lock.unlock();
            step(volume);
            lock.lock();
        }
    }

    // Runs without the lock: the server's answers may take a moment.
    void step(std::optional<double> volume) {
        if (!_client || !_client->good()) {
            _client = Client::connect("Vennari system volume");
            if (!_client) {
                publish({});
                // While _client is null the wait in run() ends at once, so this pause is what
                // spaces the attempts.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return;
            }
            // Made anew for each connection. The callback takes _mutex with the client's lock
            // held, so _client must not be called under _mutex: the two locks would be taken in
            // opposite orders.
            _client->subscribe(
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SERVER),
                [this](pa_subscription_event_type_t, uint32_t) {
                    // The server's thread, its lock held: only mark and wake.
                    std::lock_guard lock(_mutex);
                    _dirty = true;
                    _wake.notify_all();
                });
        }
        const auto defaults = _client->defaults();
        if (volume) {
            for (const auto& sink : _client->sinks())
                if (sink.name == defaults.sink)
                    _client->setSinkVolume(sink.name, sink.channels, float(*volume));
        }
        SoundServerSnapshot next;
        next.defaultOutput = defaults.sink;
        next.defaultInput = defaults.source;
        // Listed again, since the levels in the first list were read before the write.
        for (const auto& sink : _client->sinks()) {
            next.outputs.push_back({sink.name, sink.description});
            if (sink.name == defaults.sink)
                // Two decimals: the server's steps are finer than any slider's.
                next.outputVolume = std::round(double(sink.volume) * 1000.0) / 1000.0;
        }
        for (const auto& source : _client->sources())
            next.inputs.push_back({source.name, source.description});
        publish(std::move(next));
    }

    void publish(SoundServerSnapshot next) {
        std::function<void(const SoundServerSnapshot&)> onChange;
        {
            std::lock_guard lock(_mutex);
            if (next == _last && !_announce)
                return;
            _announce = false;
            _last = next;
            onChange = _onChange;
        }
        // Called without the lock, so the watcher may call snapshot() or setOutputVolume() itself.
        if (onChange)
            onChange(next);
    }

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    bool _dirty = true;
    bool _announce = false;
    std::optional<double> _pendingVolume;
    SoundServerSnapshot _last;
    std::function<void(const SoundServerSnapshot&)> _onChange;
    std::shared_ptr<Client> _client;  // worker thread only
    std::thread _worker;              // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<SystemAudio> createSystemAudio() {
    return std::make_unique<PulseSystemAudio>();
}

}  // namespace vennari::platform
