// What the audio settings' state holder works through: the machine's endpoints and its output
// volume, the call layer (WebRTC device choice, call volumes, DTMF and ring-back tone outputs),
// and the test players and recorder. The product's implementations live with the settings'
// scope; tests give fakes. UI thread: every callback arrives on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/features/audio_settings/bloc/audio_devices.h"

namespace vennari {

class AudioEndpointsPort {
public:
    virtual ~AudioEndpointsPort() = default;
    // The outputs as the device-watch player last reported them, unfiltered.
    virtual std::vector<OutputDeviceInfo> outputDevices() = 0;
    // The microphones the recorder can open, unfiltered; throws when the listing fails.
    virtual QCoro::Task<std::vector<InputDeviceInfo>> inputDevices() = 0;
    // The operating system's own default output (its player name) and microphone (its id);
    // empty when unknown.
    virtual std::string systemOutputName() = 0;
    virtual std::string systemInputId() = 0;
    // The current output list once known, then each new complete one, repeats left out; null
    // stops.
    virtual void watchOutputs(std::function<void(std::vector<OutputDeviceInfo>)> onList) = 0;
    // The system output volume (0..1): none when unknown.
    virtual std::optional<double> systemVolume() = 0;
    // Throws when the volume cannot be set.
    virtual void setSystemVolume(double level) = 0;
    // The current value at once, then every change, repeats left out; null stops.
    virtual void watchSystemVolume(std::function<void(double)> onLevel) = 0;
};

class AudioCallPort {
public:
    virtual ~AudioCallPort() = default;
    virtual bool hasActiveCalls() = 0;
    virtual QCoro::Task<std::vector<WebRtcDeviceEntry>> webRtcDevices() = 0;
    virtual QCoro::Task<> selectWebRtcOutput(std::string deviceId) = 0;
    virtual QCoro::Task<> selectWebRtcInput(std::string deviceId) = 0;
    virtual QCoro::Task<> setDtmfOutputDevice(std::string description) = 0;
    virtual QCoro::Task<> setRingAudioOutput(std::string description) = 0;
    // The live calls' remote (output) and local (input) tracks; never throw.
    virtual QCoro::Task<> setCallOutputVolume(double level) = 0;
    virtual QCoro::Task<> setCallInputVolume(double level) = 0;
    // The application's capture level outside calls (the plug-in's input-volume channel).
    virtual QCoro::Task<> setAppInputVolume(double level) = 0;
    virtual void notifyTopologyChanged() = 0;
    // The first live call, when it is connected and not ended: its devices selected again from
    // the record, then its tracks refreshed. False when there is no such call.
    virtual bool hasConnectedCall() = 0;
    virtual QCoro::Task<> reapplyAudioDeviceIds() = 0;
    virtual void refreshAudioTracks() = 0;
};

// One media player of a test.
class AudioTestPlayer {
public:
    virtual ~AudioTestPlayer() = default;
    virtual void setDevice(const OutputDeviceInfo& device) = 0;
    // 0..100.
    virtual void setVolume(double percent) = 0;
    // Opens and plays `file` once; the failure's text, none when it plays.
    virtual std::optional<std::string> play(const std::string& file) = 0;
    virtual void stop() = 0;
    // Called once when the file has played to its end.
    virtual void onCompleted(std::function<void()> done) = 0;
};

class AudioTestRecorder {
public:
    virtual ~AudioTestRecorder() = default;
    virtual bool hasPermission() = 0;
    // Starts recording `device` to `path` (AAC in MP4); the failure's text, none once it runs.
    virtual std::optional<std::string> start(const InputDeviceInfo& device,
                                             const std::string& path) = 0;
    // The file recorded, empty when nothing was.
    virtual QCoro::Task<std::string> stop() = 0;
    virtual bool isRecording() const = 0;
};

// The device-lost alert of the UI: shown when a call's output goes away.
class AudioDeviceLostAlert {
public:
    virtual ~AudioDeviceLostAlert() = default;
    virtual void show(const OutputDeviceInfo& cueDevice, const std::string& deviceName,
                      bool isBluetooth, double volume) = 0;
    virtual void dismissIfDeviceReturned(const std::string& deviceName) = 0;
};

bool looksLikeBluetoothDevice(const std::string& name);

}  // namespace vennari
