// The audio settings' ports over the product's layers: the sound server's endpoints and output
// volume (platform/system_volume), the call layer and the tone plug-in's clients, the media
// player for the tests and the microphone recorder. Each hands its layer's threads over to the
// UI thread, where everything here lives. The session owns them; they outlive the state holder.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/features/audio_settings/bloc/audio_setting_ports.h"
#include "platform/system_volume/system_audio.h"

namespace vennari::channels {
class BinaryMessenger;
}
namespace vennari::platform {
class AudioPlayer;
class AudioRecorder;
}  // namespace vennari::platform

namespace vennari {

class DtmfTones;
class RingPlayerUtil;

class SoundServerEndpoints final : public QObject, public AudioEndpointsPort {
    Q_OBJECT
public:
    // `audio` may be none (no sound server layer on this platform): no devices, no volume.
    explicit SoundServerEndpoints(std::unique_ptr<platform::SystemAudio> audio);
    ~SoundServerEndpoints() override;

    std::vector<OutputDeviceInfo> outputDevices() override;
    QCoro::Task<std::vector<InputDeviceInfo>> inputDevices() override;
    std::string systemOutputName() override;
    std::string systemInputId() override;
    void watchOutputs(std::function<void(std::vector<OutputDeviceInfo>)> onList) override;
    std::optional<double> systemVolume() override;
    void setSystemVolume(double level) override;
    void watchSystemVolume(std::function<void(double)> onLevel) override;
    // Every change of the microphone list (the session reloads a failed load with it).
    void watchInputs(std::function<void(std::vector<InputDeviceInfo>)> onList) {
        _onInputs = std::move(onList);
    }

    // The media player's name of a sound server output.
    static std::string playerName(const std::string& serverName);

private:
    void received(const platform::SoundServerSnapshot& snapshot);

    std::unique_ptr<platform::SystemAudio> _audio;
    platform::SoundServerSnapshot _last;
    bool _seen = false;
    std::function<void(std::vector<OutputDeviceInfo>)> _onOutputs;
    std::function<void(double)> _onVolume;
    std::function<void(std::vector<InputDeviceInfo>)> _onInputs;
    std::optional<double> _lastVolume;
};

class CallLayerAudio final : public AudioCallPort {
public:
    // The tone clients and the messenger must outlive it (the messenger may be none).
    CallLayerAudio(DtmfTones& dtmf, RingPlayerUtil& ring, channels::BinaryMessenger* messenger);
    bool hasActiveCalls() override;
    QCoro::Task<std::vector<WebRtcDeviceEntry>> webRtcDevices() override;
    QCoro::Task<> selectWebRtcOutput(std::string deviceId) override;
    QCoro::Task<> selectWebRtcInput(std::string deviceId) override;
    QCoro::Task<> setDtmfOutputDevice(std::string description) override;
    QCoro::Task<> setRingAudioOutput(std::string description) override;
    QCoro::Task<> setCallOutputVolume(double level) override;
    QCoro::Task<> setCallInputVolume(double level) override;
    QCoro::Task<> setAppInputVolume(double level) override;
    void notifyTopologyChanged() override;
    bool hasConnectedCall() override;
    QCoro::Task<> reapplyAudioDeviceIds() override;
    void refreshAudioTracks() override;

private:
    DtmfTones& _dtmf;
    RingPlayerUtil& _ring;
    channels::BinaryMessenger* _messenger;
};

// The media player (libmpv) for the ring and microphone tests; none when it cannot be loaded.
std::unique_ptr<AudioTestPlayer> createMediaTestPlayer();
// The same over a given engine player.
std::unique_ptr<AudioTestPlayer> createMediaTestPlayer(
    std::unique_ptr<platform::AudioPlayer> player);

class GstTestRecorder final : public QObject, public AudioTestRecorder {
    Q_OBJECT
public:
    GstTestRecorder();
    ~GstTestRecorder() override;
    bool hasPermission() override;
    std::optional<std::string> start(const InputDeviceInfo& device,
                                     const std::string& path) override;
    QCoro::Task<std::string> stop() override;
    bool isRecording() const override;

private:
    std::unique_ptr<platform::AudioRecorder> _recorder;
};

}  // namespace vennari
