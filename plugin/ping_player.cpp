#include "plugin/ping_player.h"

#include "plugin/tone_synthesis.h"

namespace vennari_kit {

TonePingPlayer::TonePingPlayer(std::unique_ptr<PingOutput> output) : _output(std::move(output)) {}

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

bool TonePingPlayer::sleepFor(int ms) {
    std::unique_lock lock(_wakeMutex);
    return !_wake.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return !_playing.load(); });
}

void TonePingPlayer::run() {
    while (_playing.load()) {
        _output->play();
        const bool on = sleepFor(80);
        _output->silence();
        if (!on || !sleepFor(2420))
            return;
    }
}

}  // namespace vennari_kit
