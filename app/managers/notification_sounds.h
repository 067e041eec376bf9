// NotificationSounds: the real-time feeds' notification sounds (a ding, a reaction's tapback).
// Each sound gets a player of its own, so sounds of different notifications may overlap; the
// player is released once it reports that the sound has ended, failed, or after 15 s at the
// latest, whichever comes first.
//
// UI thread; the players' wake-ups come from the media engine's thread and are handed to the UI
// loop. Owned by the subscription manager; destroying it releases every player still sounding.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/clock/clock.h"

namespace vennari {

namespace platform {
class AudioPlayer;
}
struct MediaItem;

class NotificationSounds {
public:
    using CreatePlayer = std::function<std::unique_ptr<platform::AudioPlayer>(std::string* error)>;
    static constexpr auto kLongestSound = std::chrono::seconds(15);

    // `createPlayer` none: the platform's media player on the default output.
    explicit NotificationSounds(Clock* clock = nullptr, CreatePlayer createPlayer = {});
    ~NotificationSounds();
    NotificationSounds(const NotificationSounds&) = delete;
    NotificationSounds& operator=(const NotificationSounds&) = delete;

    // Starts `sound` once, at `volumePercent` of the player's scale (100: its full level);
    // throws std::runtime_error with the reason when it cannot start.
    void play(const MediaItem& sound, double volumePercent = 100);
    // Players still held.
    size_t playing() const { return _playing.size(); }

private:
    struct Playing;
    void onWakeup(uint64_t id);
    void release(uint64_t id);
    Clock& clock() const;

    Clock* _clock;
    CreatePlayer _createPlayer;
    uint64_t _nextId = 1;
    std::map<uint64_t, std::shared_ptr<Playing>> _playing;
};

}  // namespace vennari
