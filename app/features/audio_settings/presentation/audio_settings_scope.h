// What the audio settings' views are built from: the application-wide AudioSettingBloc, the
// device-lost alert and the session's outside calls (navigation, the slide-up panel, the call
// layer's active-call fact). The signed-in session attaches one to the window's engine; the
// faces find it there, and a view test attaches one over fakes. UI thread; owned by the engine.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "app/core/state/engine_scope.h"
#include "app/features/audio_settings/bloc/audio_setting_ports.h"

class QQmlEngine;

namespace vennari {

class AudioSettingBloc;

// A member left empty does nothing (or reads as no call).
struct AudioSettingsHooks {
    std::function<void()> back;          // the page's back action
    std::function<void()> dismissPanel;  // OnAppDismissSlidingBoxEvent to the application
    std::function<void(const std::string& path)> push;
    std::function<bool()> isCallActive;
    // Plays the alert cue of a lost device on `device` at `volume` (0..1).
    std::function<void(const OutputDeviceInfo& device, double volume)> playAlertCue;
};

// The banner's alert: the output a call lost. Shown until the device returns or the user
// dismisses it.
struct DeviceLostAlertState {
    bool visible = false;
    std::string deviceName;
    bool isBluetooth = false;
    bool operator==(const DeviceLostAlertState&) const = default;
};

class AudioSettingsScope : public QObject,
                           public EngineScope<AudioSettingsScope>,
                           public AudioDeviceLostAlert {
    Q_OBJECT
public:
    // `bloc` must outlive the scope's faces.
    AudioSettingsScope(AudioSettingBloc& bloc, AudioSettingsHooks hooks);

    AudioSettingBloc& bloc() { return _bloc; }
    const AudioSettingsHooks& hooks() const { return _hooks; }
    bool isCallActive() const { return _hooks.isCallActive && _hooks.isCallActive(); }

    // The audio-settings views on screen.
    void surfaceMounted() { ++_surfaces; }
    void surfaceUnmounted() {
        if (_surfaces > 0)
            --_surfaces;
    }
    int openSurfaces() const { return _surfaces; }

    const DeviceLostAlertState& alert() const { return _alert; }
    void dismissAlert();
    void show(const OutputDeviceInfo& cueDevice, const std::string& deviceName, bool isBluetooth,
              double volume) override;
    void dismissIfDeviceReturned(const std::string& deviceName) override;

signals:
    void alertChanged();

private:
    AudioSettingBloc& _bloc;
    AudioSettingsHooks _hooks;
    int _surfaces = 0;
    DeviceLostAlertState _alert;
};

}  // namespace vennari
