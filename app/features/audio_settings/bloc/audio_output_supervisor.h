// The supervision of the outputs the sound server lists, for the audio settings' state holder:
// an output plugged in is switched to when it is worth it (the output a fallback displaced, back
// within 30 s; the user's preferred one; a headset beside the built-in speakers), one unplugged
// is fallen back from at once during a call and after a 2 s grace outside one (a replug within
// the grace changes nothing), and a live call's audio is repaired after the topology changed.
// Decides; the holder applies its decisions as events. On the injected clock; UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/delay.h"
#include "app/core/state/liveness.h"
#include "app/features/audio_settings/bloc/audio_setting_ports.h"
#include "app/features/audio_settings/bloc/audio_setting_state.h"
#include "platform/clock/clock.h"

namespace vennari {

class AudioSettingsPrefs;

class AudioOutputSupervisor {
public:
    // What the supervisor asks of the holder it works for.
    class Host {
    public:
        virtual ~Host() = default;
        virtual const AudioSettingLoaded* loaded() const = 0;
        virtual void resetTo(ResetAudioSettingsEvent event) = 0;
        virtual void refreshDevices() = 0;
        virtual std::vector<OutputDeviceInfo> systemFirstOutputs(
            std::vector<OutputDeviceInfo> raw) = 0;
        virtual void armOutputVolumeGuard(const std::string& reason) = 0;
        virtual void reapplyStoredOutputVolume(const std::string& reason, double stored) = 0;
    };
    struct Dependencies {
        Clock* clock = nullptr;
        AudioSettingsPrefs* prefs = nullptr;
        AudioEndpointsPort* endpoints = nullptr;
        AudioCallPort* calls = nullptr;
        AudioDeviceLostAlert* deviceLost = nullptr;  // may be none
    };

    AudioOutputSupervisor(Host& host, Dependencies dependencies);
    ~AudioOutputSupervisor();
    // Watches the outputs until stop().
    void start();
    void stop();

    // The outputs as the watch last saw them (filtered).
    const std::vector<OutputDeviceInfo>& liveOutputs() const { return _liveOutputs; }
    void setDeviceLostAlert(AudioDeviceLostAlert* alert) { _deps.deviceLost = alert; }
    // The user chose a device: no displaced device is brought back, no decision stands.
    void userChose();
    // The output of the supervisor's last decision, while one stands.
    const std::optional<OutputDeviceInfo>& lastDecidedOutput() const { return _lastDecidedOutput; }
    void forgetDecision() { _lastDecidedOutput.reset(); }
    // The devices changed under a live call: its audio is re-applied shortly.
    void repairActiveCallAudioAfterDeviceChange();

private:
    void processDevices(const std::vector<OutputDeviceInfo>& raw);
    void graceExpired(OutputDeviceInfo currentOutput, std::vector<OutputDeviceInfo> filtered,
                      std::string preferredRing);
    QCoro::Task<> runRepair();
    void cancelTimer(Clock::TimerId& id);

    Host& _host;
    Dependencies _deps;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
    HolderWaits _waits{*_deps.clock};  // the repair's pause; ended by stop()
    std::vector<OutputDeviceInfo> _liveOutputs;
    Clock::TimerId _debounceTimer = 0;
    Clock::TimerId _repairTimer = 0;
    Clock::TimerId _graceTimer = 0;
    std::optional<OutputDeviceInfo> _graceFallbackDevice;
    std::string _graceDeviceName;
    std::string _displacedDeviceName;
    MonotonicTime _displacedTime{};
    std::optional<OutputDeviceInfo> _lastDecidedOutput;
};

}  // namespace vennari
