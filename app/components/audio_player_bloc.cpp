#include "app/components/audio_player_bloc.h"

#include <algorithm>
#include <chrono>

#include "app/loggers/app_logger.h"
#include "platform/media_player/media_player.h"

namespace vennari {

using namespace std::chrono_literals;
using Status = AudioPlayerState::Status;

namespace {
constexpr auto kTick = 250ms;

bool remote(const std::string& source) {
    return source.starts_with("https://") || source.starts_with("http://");
}
}  // namespace

AudioPlayerBloc::AudioPlayerBloc(Clock& clock, MakePlayer makePlayer, Post post, Fetch fetch)
    : Cubit("AudioPlayerBloc", AudioPlayerState{}),
      _clock(clock),
      _makePlayer(std::move(makePlayer)),
      _post(std::move(post)),
      _fetch(std::move(fetch)) {}

AudioPlayerBloc::~AudioPlayerBloc() {
    close();
}

void AudioPlayerBloc::close() {
    *_alive = false;
    stopTicking();
    if (_player) {
        // No wake-up may reach a holder that has gone.
        _player->setWakeup(nullptr);
        _player->stop();
        _player.reset();
    }
    Cubit::close();
}

platform::AudioPlayer* AudioPlayerBloc::player() {
    if (!_player && _makePlayer) {
        _player = _makePlayer();
        if (_player) {
            std::weak_ptr<bool> alive = _alive;
            _player->setWakeup([this, alive, post = _post] {
                if (post)
                    post([this, alive] {
                        if (auto flag = alive.lock(); flag && *flag)
                            pump();
                    });
            });
        }
    }
    return _player.get();
}

void AudioPlayerBloc::load(std::string source) {
    if (isClosed() || source == state().source)
        return;
    stopTicking();
    if (_player)
        _player->stop();
    _copy.clear();
    ++_fetchTurn;
    AudioPlayerState next;
    next.source = std::move(source);
    next.speed = state().speed;
    emit(std::move(next));
}

void AudioPlayerBloc::play() {
    if (isClosed() || state().source.empty())
        return;
    AudioPlayerState next = state();
    if (next.status == Status::paused) {
        _player->setPaused(false);
        next.status = Status::playing;
        emit(std::move(next));
        tick();
        return;
    }
    if (next.status == Status::playing || next.status == Status::loading)
        return;
    next.status = Status::loading;
    next.position = 0;
    next.message.clear();
    next.reason.clear();
    emit(std::move(next));
    if (!_fetch || !remote(state().source) || !_copy.empty()) {
        start(_copy.empty() ? state().source : _copy);
        return;
    }
    const int turn = ++_fetchTurn;
    std::weak_ptr<bool> alive = _alive;
    _fetch(state().source, [this, alive, turn](Copy copy) {
        // A late answer for a source that has since changed, or a holder that has gone.
        if (auto flag = alive.lock();
            !flag || !*flag || turn != _fetchTurn || state().status != Status::loading)
            return;
        if (!copy.error.empty() || copy.file.empty()) {
            fail(copy.error.empty() ? "the file could not be fetched" : copy.error);
            return;
        }
        _copy = copy.file;
        start(_copy);
    });
}

void AudioPlayerBloc::start(const std::string& file) {
    auto* engine = player();
    if (!engine) {
        Log::d("AudioPlayerBloc: no media engine");
        fail("sound cannot be played on this computer");
        return;
    }
    engine->setPaused(false);
    engine->setSpeed(state().speed);
    engine->play(file, false);
}

void AudioPlayerBloc::fail(std::string reason) {
    stopTicking();
    AudioPlayerState next = state();
    next.status = Status::error;
    next.message = kLoadFailed;
    next.reason = std::move(reason);
    emit(std::move(next));
}

void AudioPlayerBloc::retry() {
    if (isClosed() || state().status != Status::error)
        return;
    _copy.clear();
    play();
}

void AudioPlayerBloc::pause() {
    if (isClosed() || state().status != Status::playing)
        return;
    _player->setPaused(true);
    stopTicking();
    AudioPlayerState next = state();
    if (const double at = _player->position(); at >= 0)
        next.position = at;
    next.status = Status::paused;
    emit(std::move(next));
}

void AudioPlayerBloc::toggle() {
    if (state().status == Status::playing || state().status == Status::loading)
        pause();
    else
        play();
}

void AudioPlayerBloc::seek(double seconds) {
    const auto status = state().status;
    if (isClosed() || !_player || (status != Status::playing && status != Status::paused))
        return;
    AudioPlayerState next = state();
    next.position = std::clamp(seconds, 0.0, next.duration > 0 ? next.duration : seconds);
    _player->seek(next.position);
    emit(std::move(next));
}

void AudioPlayerBloc::setSpeed(double factor) {
    if (isClosed() || factor <= 0)
        return;
    if (_player)
        _player->setSpeed(factor);
    AudioPlayerState next = state();
    next.speed = factor;
    emit(std::move(next));
}

void AudioPlayerBloc::pump() {
    if (isClosed() || !_player)
        return;
    for (const auto event : _player->takeEvents()) {
        AudioPlayerState next = state();
        switch (event) {
            case platform::AudioPlayer::Event::started:
                if (next.status != Status::loading)
                    continue;
                next.status = Status::playing;
                emit(std::move(next));
                tick();
                break;
            case platform::AudioPlayer::Event::ended:
                // While loading, an end is the previous source's stop.
                if (next.status != Status::playing && next.status != Status::paused)
                    continue;
                stopTicking();
                if (const double length = _player->duration(); length > 0)
                    next.duration = length;
                // An engine that ends without ever learning a length never played the file.
                if (next.duration <= 0) {
                    next.status = Status::error;
                    next.message = kLoadFailed;
                    next.reason = "the file holds no sound";
                } else {
                    next.status = Status::completed;
                    next.position = next.duration;
                }
                emit(std::move(next));
                break;
            case platform::AudioPlayer::Event::failed: {
                stopTicking();
                const std::string why = _player->lastError();
                Log::d("AudioPlayerBloc: the source could not be played: " +
                       (why.empty() ? std::string("no reason given") : why));
                next.status = Status::error;
                next.message = kLoadFailed;
                next.reason = why.empty() ? "the file could not be played"
                                          : "the file could not be played (" + why + ")";
                emit(std::move(next));
                break;
            }
        }
    }
}

void AudioPlayerBloc::tick() {
    stopTicking();
    if (isClosed() || !_player || state().status != Status::playing)
        return;
    AudioPlayerState next = state();
    if (const double length = _player->duration(); length > 0)
        next.duration = length;
    if (const double at = _player->position(); at >= 0)
        next.position = at;
    emit(std::move(next));
    _ticker = _clock.startTimer(std::chrono::duration_cast<Microseconds>(kTick), [this] {
        _ticker = 0;
        tick();
    });
}

void AudioPlayerBloc::stopTicking() {
    if (_ticker) {
        _clock.cancelTimer(_ticker);
        _ticker = 0;
    }
}

}  // namespace vennari
