#include "app/sip/call_layer/media_ring_player.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/loggers/app_logger.h"
#include "app/resources/sound.h"
#include "platform/media_player_qt/process_media_engine.h"

namespace vennari::sip {

MediaRingPlayer::MediaRingPlayer(std::unique_ptr<platform::AudioPlayer> player)
    : _player(std::move(player)) {}

MediaRingPlayer::~MediaRingPlayer() = default;

std::unique_ptr<InboundRingPlayer> MediaRingPlayer::create() {
    std::string error;
    auto player = platform::processMediaEngine().createPlayer(&error);
    if (!player) {
        Log::d("DesktopInboundCallManager: no media player: " + error);
        return nullptr;
    }
    return std::make_unique<MediaRingPlayer>(std::move(player));
}

QCoro::Task<> MediaRingPlayer::engineLoaded() {
    // A failure is logged by the engine; create() then finds no player.
    co_await platform::mediaEngineLoaded();
}

std::vector<InboundRingPlayer::Device> MediaRingPlayer::devices() {
    std::vector<Device> out;
    const auto list = nlohmann::ordered_json::parse(_player->audioDeviceListJson(), nullptr, false);
    if (!list.is_array())
        return out;
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
            continue;
        const std::string name = entry["name"].get<std::string>();
        const std::string description =
            entry.contains("description") && entry["description"].is_string()
                ? entry["description"].get<std::string>()
                : name;
        out.push_back({name, description});
    }
    return out;
}

void MediaRingPlayer::setDevice(const Device& device) {
    _player->setAudioDevice(device.name);
    _device = device.description;
}

void MediaRingPlayer::setVolume(double percent) {
    _player->setVolume(percent);
}

std::optional<std::string> MediaRingPlayer::open(const MediaItem& media, bool play) {
    const std::string path = media.filePath();
    if (!std::ifstream(path, std::ios::binary))
        return "cannot open " + media.assetUri;
    if (play)
        _player->play(path, _loop);
    return std::nullopt;
}

void MediaRingPlayer::stop() {
    _player->stop();
}

}  // namespace vennari::sip
