// Silent stand-ins for the tone players and the audio manager until the native audio back-ends
// exist: every request is accepted and nothing plays.
#include "plugin/audio_manager_c_api.h"
#include "plugin/tone_players.h"

namespace vennari_kit {
namespace {

class SilentRingPlayer final : public RingPlayer {
public:
    void startRing(bool) override {}
    void stop() override {}
    void playErrorTone() override {}
    void playCallWaitingTone() override {}
    void setOutputDevice(const std::string&) override {}
};

class SilentDtmfTonePlayer final : public DtmfTonePlayer {
public:
    void play(const std::string&) override {}
    void stop() override {}
    void setOutputDevice(const std::string&) override {}
};

class SilentReconnectionPingPlayer final : public ReconnectionPingPlayer {
public:
    bool start() override { return true; }
    void stop() override {}
};

}  // namespace

RingPlayer& RingPlayer::instance() {
    static SilentRingPlayer player;
    return player;
}
DtmfTonePlayer& DtmfTonePlayer::instance() {
    static SilentDtmfTonePlayer player;
    return player;
}
ReconnectionPingPlayer& ReconnectionPingPlayer::instance() {
    static SilentReconnectionPingPlayer player;
    return player;
}

}  // namespace vennari_kit

extern "C" {
void RegisterVolumeChangeCallback(VolumeChangeCallback) {}
void RegisterInputVolumeChangeCallback(VolumeChangeCallback) {}
void RegisterDeviceMigrationCallback(DeviceMigrationCallback) {}
void StopAudioManager(void) {}
// The audio manager never runs in this build, so the volume cannot be applied.
bool SetApplicationInputVolumeThreadSafe(float) { return false; }
}
