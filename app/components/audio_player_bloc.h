// AudioPlayerBloc: the state of one audio player of the kit (a voicemail, a call recording) over
// the media layer: the source, play and pause, the position and length, the speed, and a clear
// error when the source cannot be loaded (an expired link, a file that does not decode), with
// why. A remote source is first copied to a local file through `fetch` (when given), once per
// source, and the engine plays the copy. The engine's player is made on the first play and ends
// with the holder. UI thread; the engine's wake-ups come from its own thread and are handed over
// through `post`. Owned by its face.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/state/bloc.h"
#include "platform/clock/clock.h"

namespace vennari {

namespace platform {
class AudioPlayer;
}

struct AudioPlayerState {
    enum class Status { idle, loading, playing, paused, completed, error };
    Status status = Status::idle;
    std::string source;
    double position = 0;  // seconds
    double duration = 0;  // seconds; 0 while unknown
    double speed = 1;
    std::string message;  // error
    std::string reason;   // why the error happened, in a user's words; empty when unknown
    bool operator==(const AudioPlayerState&) const = default;
};

class AudioPlayerBloc : public Cubit<AudioPlayerState> {
public:
    using MakePlayer = std::function<std::unique_ptr<platform::AudioPlayer>()>;
    // Runs the function on the UI thread later; called from any thread.
    using Post = std::function<void(std::function<void()>)>;
    // The local copy of a remote source, or why there is none.
    struct Copy {
        std::string file;
        std::string error;
    };
    // Copies `source` and calls `done` with the outcome on the UI thread (later, or at once).
    using Fetch = std::function<void(std::string source, std::function<void(Copy)> done)>;

    static constexpr const char* kLoadFailed = "Audio has failed to load";

    AudioPlayerBloc(Clock& clock, MakePlayer makePlayer, Post post, Fetch fetch = {});
    ~AudioPlayerBloc() override;

    // A new source starts again from its beginning, stopped.
    void load(std::string source);
    void play();
    void pause();
    void toggle();
    // After an error: fetches the source afresh and plays it.
    void retry();
    void seek(double seconds);
    void setSpeed(double factor);
    void close() override;

    // The engine's events since the last call (the wake-up's work; tests call it directly).
    void pump();

private:
    void tick();
    void stopTicking();
    platform::AudioPlayer* player();
    void start(const std::string& file);
    void fail(std::string reason);

    Clock& _clock;
    MakePlayer _makePlayer;
    Post _post;
    Fetch _fetch;
    // The local copy of the current source once fetched, and the fetch that may still answer.
    std::string _copy;
    int _fetchTurn = 0;
    std::unique_ptr<platform::AudioPlayer> _player;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Clock::TimerId _ticker = 0;
};

}  // namespace vennari
