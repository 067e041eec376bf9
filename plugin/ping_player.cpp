#include "plugin/ping_player.h"

#include "plugin/tone_synthesis.h"

namespace vennari_kit {

namespace {

class SteadyPingClock final : public PingClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   TimePoint when, const std::function<bool()>& stopped) override {
        return wake.wait_until(lock, when, stopped);
    }
};

}  // namespace

TonePingPlayer::TonePingPlayer(std::unique_ptr<PingOutput> output, std::unique_ptr<PingClock> clock)
    : _output(std::move(output)),
      _clock(clock ? std::move(clock) : std::make_unique<SteadyPingClock>()) {}

TonePingPlayer::~TonePingPlayer() {
    stop();
}

bool TonePingPlayer::start() {
    if (_playing.load())
        return true;
    _samples = tones::pingSamples();
    if (!_output->prepare(_samples)) {
        _output->release();
        _samples.clear();
        return false;
    }
    {
        std::lock_guard lock(_wakeMutex);
        _playing.store(true);
    }
    try {
        _thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        _playing.store(false);
        _output->release();
        return false;
    }
    return true;
}

void TonePingPlayer::stop() {
    {
        std::lock_guard lock(_wakeMutex);
        if (!_playing.exchange(false) && !_thread.joinable())
            return;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
    _output->release();
    _samples.clear();
}

bool TonePingPlayer::sleepUntil(std::chrono::steady_clock::time_point when) {
    std::unique_lock lock(_wakeMutex);
    return !_clock->waitUntil(_wake, lock, when, [this] { return !_playing.load(); });
}

void TonePingPlayer::run() {
    using namespace std::chrono_literals;
    // Each ping is due a whole period after the one before, not a pause after it ended: the
    // time play() and silence() take and every late wake-up on a loaded machine would
    // otherwise add up, ping after ping.
    auto due = _clock->now();
    while (_playing.load()) {
        // More than a whole period behind (a machine that stalled): no burst of pings to catch up.
        if (_clock->now() - due > 2500ms)
            due = _clock->now();
        _output->play();
        // The ping sounds for 80 ms from when the output took it.
        const bool on = sleepUntil(_clock->now() + 80ms);
        _output->silence();
        due += 2500ms;
        if (!on || !sleepUntil(due))
            return;
    }
}

}  // namespace vennari_kit
