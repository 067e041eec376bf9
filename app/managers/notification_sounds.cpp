#include "app/managers/notification_sounds.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <fstream>
#include <stdexcept>

#include "app/resources/sound.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/media_player_qt/process_media_engine.h"

namespace vennari {

struct NotificationSounds::Playing {
    std::unique_ptr<platform::AudioPlayer> player;
    Clock::TimerId limit = 0;
};

NotificationSounds::NotificationSounds(Clock* clock, CreatePlayer createPlayer)
    : _clock(clock), _createPlayer(std::move(createPlayer)) {}

NotificationSounds::~NotificationSounds() {
    for (auto& [id, playing] : _playing)
        clock().cancelTimer(playing->limit);
    _playing.clear();
}

Clock& NotificationSounds::clock() const {
    return _clock ? *_clock : QtClock::instance();
}

void NotificationSounds::play(const MediaItem& sound, double volumePercent) {
    const std::string path = sound.filePath();
    if (!std::ifstream(path, std::ios::binary))
        throw std::runtime_error("cannot open " + sound.assetUri);
    std::string error;
    auto player =
        _createPlayer ? _createPlayer(&error) : platform::processMediaEngine().createPlayer(&error);
    if (!player)
        throw std::runtime_error(error.empty() ? std::string("no media player") : error);
    const uint64_t id = _nextId++;
    auto playing = std::make_shared<Playing>();
    playing->player = std::move(player);
    // The wake-up comes from the engine's thread; the weak reference finds nothing once the
    // sound has been released.
    std::weak_ptr<Playing> weak = playing;
    playing->player->setWakeup([this, weak, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, weak, id] {
                if (weak.lock())
                    onWakeup(id);
            },
            Qt::QueuedConnection);
    });
    playing->limit = clock().startTimer(kLongestSound, [this, weak, id] {
        if (weak.lock())
            release(id);
    });
    _playing.emplace(id, playing);
    if (volumePercent != 100)
        playing->player->setVolume(volumePercent);
    playing->player->play(path, false);
}

void NotificationSounds::onWakeup(uint64_t id) {
    auto found = _playing.find(id);
    if (found == _playing.end())
        return;
    for (auto event : found->second->player->takeEvents())
        if (event != platform::AudioPlayer::Event::started) {
            release(id);
            return;
        }
}

void NotificationSounds::release(uint64_t id) {
    auto found = _playing.find(id);
    if (found == _playing.end())
        return;
    clock().cancelTimer(found->second->limit);
    auto playing = std::move(found->second);
    _playing.erase(found);
    playing->player->setWakeup({});
    playing->player->stop();
}

}  // namespace vennari
