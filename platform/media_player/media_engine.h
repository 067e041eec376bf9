// The media engine loaded when a sound first needs it, never on the owner's thread: the first
// player asked for starts the load elsewhere (a thread of its own in the product), and a player
// made meanwhile keeps what it is asked until the load has ended. Its last sound then plays (one
// stopped before never does), or fails (AudioPlayer::Event::failed) when the load failed.
// Qt-free; the owner's thread only, except where said.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/media_player/media_player.h"

namespace vennari::platform {

class MediaEngine {
public:
    enum class State { unloaded, loading, loaded, failed };
    // Starts the engine's load away from the owner's thread; `done` runs from any thread once it
    // has ended, with the error ("" when the engine loaded).
    using Load = std::function<void(std::function<void(const std::string& error)> done)>;
    // Runs `work` on the owner's thread later; called from any thread.
    using Post = std::function<void(std::function<void()> work)>;
    // A player of the loaded engine; none, with `error` set, when it cannot be made.
    using MakePlayer = std::function<std::unique_ptr<AudioPlayer>(std::string* error)>;

    MediaEngine(Load load, Post post, MakePlayer makePlayer);
    ~MediaEngine();
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    State state() const;
    // Runs once, on the owner's thread, when the load fails (before the waiting sounds fail).
    void onFailure(std::function<void(const std::string& error)> report);
    // Starts the load when none has started; `then` runs on the owner's thread once it has ended,
    // with its error; at once when it already has.
    void whenLoaded(std::function<void(const std::string& error)> then);
    // Once the engine has loaded, one of its players; once the load has failed, none, with
    // `error` set (as createAudioPlayer without the library); before that, a player that starts
    // the load and stands in for the engine's until it has ended.
    std::unique_ptr<AudioPlayer> createPlayer(std::string* error = nullptr);

private:
    struct Core;
    std::shared_ptr<Core> _core;
};

}  // namespace vennari::platform
