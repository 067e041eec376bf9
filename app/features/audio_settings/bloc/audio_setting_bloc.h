// AudioSettingBloc: the application-wide state holder of the user's audio devices and volumes.
// It alone writes the "audioSettings" record; it applies the chosen devices to calls, DTMF and
// ring-back tones, keeps the output level steady across device changes, watches the output list
// (switching to a headset that arrives, falling back when the current output goes: its output
// supervisor) and owns the ring and microphone tests' holder. UI thread; the session owns it, its
// dependencies outlive it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/core/state/delay.h"
#include "app/features/audio_settings/bloc/audio_output_supervisor.h"
#include "app/features/audio_settings/bloc/audio_setting_ports.h"
#include "app/features/audio_settings/bloc/audio_setting_state.h"
#include "app/features/audio_settings/bloc/audio_sound_check_bloc.h"
#include "app/features/audio_settings/data/audio_settings_record.h"
#include "platform/clock/clock.h"

namespace vennari {

class AudioSettingsPrefs;

class AudioSettingBloc final : public Bloc<AudioSettingState>, private AudioOutputSupervisor::Host {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        AudioSettingsPrefs* prefs = nullptr;
        AudioEndpointsPort* endpoints = nullptr;
        AudioCallPort* calls = nullptr;
        AudioTestRecorder* recorder = nullptr;
        std::function<std::unique_ptr<AudioTestPlayer>()> createPlayer;
        AudioDeviceLostAlert* deviceLost = nullptr;  // may be none
        std::function<void(const std::string& text)> toast;
        std::string documentsFolder;  // the microphone test's recordings
        std::string ringtoneFile;     // the ring test's sound
    };
    static constexpr Microseconds kVolumeGuard = std::chrono::seconds(6);

    explicit AudioSettingBloc(Dependencies dependencies);
    ~AudioSettingBloc() override;
    void close() override;

    // The outputs as the device watch last saw them (filtered).
    const std::vector<OutputDeviceInfo>& liveOutputDevices() const {
        return _supervisor.liveOutputs();
    }
    // The banner of a lost device, once the views' scope exists (may be none).
    void setDeviceLostAlert(AudioDeviceLostAlert* alert) {
        _deps.deviceLost = alert;
        _supervisor.setDeviceLostAlert(alert);
    }
    bool isOutputVolumeGuardActive() const;
    // The ring and microphone tests, on the devices and levels chosen here.
    AudioSoundCheckBloc& soundChecks() { return _checks; }
    // Whether the last listing found a microphone to use; none before the first load ends.
    std::optional<bool> microphoneAvailable() const;

    // The microphones, once stable: equal listings three times in a row, or what the last of
    // 40 listings found. Public for its tests.
    QCoro::Task<std::vector<InputDeviceInfo>> waitForInputDevices();

private:
    using Emit = Emitter<AudioSettingState>;
    const AudioSettingLoaded* loaded() const override;
    void resetTo(ResetAudioSettingsEvent event) override { add(std::move(event)); }
    void refreshDevices() override { add(RefreshAudioDevicesEvent{}); }

    // Loading (first-launch defaults, application and user loads, refresh, confirm).
    QCoro::Task<> onSetDefaults(SetDefaultAudioSettingsEvent, Emit emit);
    QCoro::Task<> onInitialize(InitializeAudioSettingsEvent event, Emit emit);
    QCoro::Task<> onRefresh(RefreshAudioDevicesEvent, Emit emit);
    QCoro::Task<> onConfirm(ConfirmAudioDevicesEvent, Emit emit);
    void onOutputUi(UpdateOutputDeviceUIEvent event, Emit emit);
    void onInputUi(UpdateInputDeviceUIEvent event, Emit emit);
    // The screen's pick shown before it is applied: the loaded state with `field` replaced,
    // after the devices in use are logged under `step`.
    template <class Device>
    void showPicked(const char* step, Device AudioSettingLoaded::*field, Device device, Emit& emit);
    QCoro::Task<> fetchAvailableDevices(InitializeAudioSettingsEvent event, Emit emit);
    QCoro::Task<> loadWithDevices(std::vector<InputDeviceInfo> inputs,
                                  std::vector<OutputDeviceInfo> outputs,
                                  std::vector<OutputDeviceInfo> rings, bool isCallActive,
                                  bool userLaunch, Emit emit);
    QCoro::Task<> applyDevices(InputDeviceInfo input, OutputDeviceInfo output);

    // Volumes.
    QCoro::Task<> onOutputVolume(UpdateOutputVolumeEvent event, Emit emit);
    QCoro::Task<> onInputVolume(UpdateInputVolumeEvent event, Emit emit);
    void onRingVolume(UpdateRingVolumeEvent event, Emit emit);
    void armOutputVolumeGuard(const std::string& reason) override;
    void reapplyStoredOutputVolume(const std::string& reason, double stored) override;

    // Device choices and switching.
    QCoro::Task<> onOutputDevice(UpdateOutputDeviceEvent event, Emit emit);
    QCoro::Task<> onInputDevice(UpdateInputDeviceEvent event, Emit emit);
    struct DeviceChoice {
        bool isOutput = true;
        OutputDeviceInfo output;  // when isOutput
        InputDeviceInfo input;    // otherwise
        bool isCallActive = false;
        bool showToast = false;
    };
    QCoro::Task<> choose(DeviceChoice choice, Emit emit);
    void onRingDevice(UpdateRingDeviceEvent event, Emit emit);
    void setInputFromOutput(const OutputDeviceInfo& output, bool isCallActive);
    void setOutputFromInput(const InputDeviceInfo& input, bool isCallActive);
    struct CallPair {
        InputDeviceInfo input;
        OutputDeviceInfo output;
    };
    void switchCallPair(const char* step, bool isCallActive,
                        const std::function<CallPair(const AudioSettingLoaded&)>& pick);
    QCoro::Task<> onPairSwitch(OnSetNewAudioDevicesOnCall event, Emit emit);
    QCoro::Task<> applyDevices(std::string input, std::string output, std::string ring);
    QCoro::Task<> onReset(ResetAudioSettingsEvent event, Emit emit);
    QCoro::Task<> onSetNew(SetNewAudioSettingsEvent event, Emit emit);
    void fallbackToSystemDevice(const AudioSettingLoaded& state,
                                const std::vector<InputDeviceInfo>& inputs,
                                const std::vector<OutputDeviceInfo>& outputs,
                                const std::vector<OutputDeviceInfo>& rings);

    // WebRTC choice by display name; never throw.
    QCoro::Task<std::string> getWebRTCDeviceId(std::string name, std::string kind);
    // Points the call layer's WebRTC device of `kind` ("audioinput", "audiooutput") at the one
    // named `name`: the id chosen, empty when none was. Each step is logged; never throws.
    QCoro::Task<std::string> selectWebRtcDevice(std::string name, std::string kind);
    QCoro::Task<> setWebRTCAudioOutput(std::string description);
    QCoro::Task<> setWebRTCAudioInput(std::string label);

    // The record.
    AudioSettingsRecord recordOf(const AudioSettingLoaded& state) const;
    // True when the store took the change: only then is a choice said to be saved.
    bool persist(const std::function<void(AudioSettingsRecord&)>& change);
    void bootstrapSettingsIfMissing(const InputDeviceInfo& input, const OutputDeviceInfo& output,
                                    const OutputDeviceInfo& ring);
    void toast(const std::string& text);
    std::vector<OutputDeviceInfo> systemFirstOutputs(std::vector<OutputDeviceInfo> raw) override;
    std::vector<InputDeviceInfo> systemFirstInputs(std::vector<InputDeviceInfo> raw);
    void cancelTimer(Clock::TimerId& id);

    Dependencies _deps;
    // The device waits of the loads; close() ends them, so a closed holder leaves none behind.
    HolderWaits _waits{*_deps.clock};
    std::vector<InputDeviceInfo> _inputs;
    std::vector<OutputDeviceInfo> _loadedOutputs;
    std::vector<OutputDeviceInfo> _loadedRings;
    std::optional<MonotonicTime> _volumeGuardDeadline;
    bool _correctionPending = false;
    AudioOutputSupervisor _supervisor;  // after _deps, which it is built from
    AudioSoundCheckBloc _checks;
};

}  // namespace vennari
