// The reconnection ping player over a platform output (XAudio2 with reverb on Windows, a sound
// server stream on Linux). start/stop run on the caller's thread; the ping repeats every 2.5 s
// on a thread of its own, which a stop wakes and ends at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin/tone_players.h"

namespace vennari_kit {

// A voice for 44.1 kHz 32-bit float stereo on the default output.
class PingOutput {
public:
    virtual ~PingOutput() = default;
    // Builds the voice around `samples` (alive until release()); false when no voice exists.
    virtual bool prepare(const std::vector<float>& samples) = 0;
    // Plays the ping from its start (re-queuing it when it was used up).
    virtual void play() = 0;
    // Cuts the ping and its tail.
    virtual void silence() = 0;
    // Releases everything prepare() made.
    virtual void release() = 0;
};

// The ping thread's time: the steady clock, or a test's that moves only as the test lets it.
class PingClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~PingClock() = default;
    virtual TimePoint now() = 0;
    // Waits on `wake` (`lock` held) until `when` has come or `stopped()` holds, as
    // condition_variable::wait_until does: the value of `stopped()` at the end.
    virtual bool waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           TimePoint when, const std::function<bool()>& stopped) = 0;
};

class TonePingPlayer final : public ReconnectionPingPlayer {
public:
    // Without a clock, the steady clock.
    explicit TonePingPlayer(std::unique_ptr<PingOutput> output,
                            std::unique_ptr<PingClock> clock = nullptr);
    ~TonePingPlayer() override;

    bool start() override;
    void stop() override;

    bool playing() const { return _playing.load(); }

private:
    void run();
    // False once stopped.
    bool sleepUntil(std::chrono::steady_clock::time_point when);

    std::unique_ptr<PingOutput> _output;
    std::unique_ptr<PingClock> _clock;
    std::vector<float> _samples;
    std::atomic<bool> _playing{false};
    std::thread _thread;
    std::mutex _wakeMutex;
    std::condition_variable _wake;
};

}  // namespace vennari_kit
