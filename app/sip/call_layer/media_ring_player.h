// The inbound ringing's player over the platform's media player (libmpv): its device list read
// from the engine, devices chosen by name. UI thread.
#pragma once

#include <memory>

#include "app/sip/call_layer/desktop_inbound_call_manager.h"

namespace vennari::platform {
class AudioPlayer;
}

namespace vennari::sip {

class MediaRingPlayer final : public InboundRingPlayer {
public:
    explicit MediaRingPlayer(std::unique_ptr<platform::AudioPlayer> player);
    ~MediaRingPlayer() override;

    // A factory for DesktopInboundCallManager: players on the engine's default output, none
    // (logged) when the media library cannot be loaded.
    static std::unique_ptr<InboundRingPlayer> create();
    // Ends once the process's media engine has loaded or failed to (and starts its load, on a
    // thread of its own, when none has started).
    static QCoro::Task<> engineLoaded();

    std::vector<Device> devices() override;
    void setDevice(const Device& device) override;
    void setVolume(double percent) override;
    void setLoop(bool loop) override { _loop = loop; }
    std::optional<std::string> open(const MediaItem& media, bool play) override;
    void stop() override;
    std::string currentDevice() const override { return _device; }

private:
    std::unique_ptr<platform::AudioPlayer> _player;
    bool _loop = false;
    std::string _device = "default";
};

}  // namespace vennari::sip
