// The audio settings' states and events (value types). UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/audio_settings/bloc/audio_devices.h"

namespace vennari {

// A snapshot of the chosen devices, their levels and the lists to choose from. Levels are
// fractions of full volume: the sound check multiplies them by 100, so the default 0.8 reaches a
// player as 80. Nothing here clamps them.
struct AudioSettingLoaded {
    OutputDeviceInfo ringDevice;
    OutputDeviceInfo outputDevice;
    InputDeviceInfo inputDevice;
    double inputVolume = 0.8;
    double outputVolume = 0.8;
    double ringVolume = 0.8;
    bool useSeparateRingDevice = false;
    std::vector<InputDeviceInfo> availableInputDevices;
    std::vector<OutputDeviceInfo> availableOutputDevices;
    std::vector<OutputDeviceInfo> availableRingDevices;
    std::optional<std::string> errorMessage;
    bool isBluetooth = false;

    // The one-off error text lives for one state: a copy drops it unless given again.
    AudioSettingLoaded copy(std::optional<std::string> error = std::nullopt) const {
        // Every other field is carried over unchanged, so a caller copies first and then edits
        // what differs.
        AudioSettingLoaded next = *this;
        next.errorMessage = std::move(error);
        return next;
    }
    // Compared field by field, so a new field must be added here too, or a change in it alone goes
    // unnoticed. Levels are compared exactly, without kTolerance: 0.8 and 0.805 make different
    // states. The error text counts as well.
    bool operator==(const AudioSettingLoaded& o) const {
        // Devices compare by their full values here: a renamed output is a new state.
        return ringDevice.name == o.ringDevice.name &&
               ringDevice.description == o.ringDevice.description &&
               outputDevice.name == o.outputDevice.name &&
               outputDevice.description == o.outputDevice.description &&
               inputDevice == o.inputDevice && inputVolume == o.inputVolume &&
               outputVolume == o.outputVolume && ringVolume == o.ringVolume &&
               useSeparateRingDevice == o.useSeparateRingDevice &&
               availableInputDevices == o.availableInputDevices &&
               sameOutputs(availableOutputDevices, o.availableOutputDevices) &&
               sameOutputs(availableRingDevices, o.availableRingDevices) &&
               errorMessage == o.errorMessage && isBluetooth == o.isBluetooth;
    }

private:
    // Order matters: the same two outputs listed the other way round are not the same list.
    static bool sameOutputs(const std::vector<OutputDeviceInfo>& a,
                            const std::vector<OutputDeviceInfo>& b) {
        // The size check also keeps b[i] in range in the loop; two empty lists are equal.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].description != b[i].description)
                return false;
        return true;
    }
};

// One value for all four situations, told apart by `kind`. The factories below fill the fields by
// position, so reordering kind, loaded and message breaks them.
struct AudioSettingState {
    enum class Kind { initial, loading, loaded, error };
    Kind kind = Kind::initial;
    AudioSettingLoaded loaded;  // meaningful in `loaded`
    std::string message;        // meaningful in `error`

    static AudioSettingState initial() { return {}; }
    static AudioSettingState loading() { return {Kind::loading, {}, {}}; }
    static AudioSettingState of(AudioSettingLoaded loaded) {
        return {Kind::loaded, std::move(loaded), {}};
    }
    static AudioSettingState error(std::string message) {
        return {Kind::error, {}, std::move(message)};
    }
    bool isLoaded() const { return kind == Kind::loaded; }
    // "AudioSettingLoaded" and the others, for QML and the logs.
    const char* name() const {
        switch (kind) {
            case Kind::initial:
                return "AudioSettingInitial";
            case Kind::loading:
                return "AudioSettingLoading";
            case Kind::loaded:
                return "AudioSettingLoaded";
            case Kind::error:
                return "AudioSettingError";
        }
        // Reached when no case matched; a new Kind without its own case would be reported under
        // the initial name.
        return "AudioSettingInitial";
    }
    // Only the payload that belongs to the kind is compared: two loading states are equal whatever
    // `loaded` and `message` hold, while two errors need the same text.
    bool operator==(const AudioSettingState& o) const {
        if (kind != o.kind)
            return false;
        if (kind == Kind::loaded)
            return loaded == o.loaded;
        return kind != Kind::error || message == o.message;
    }
};

// The events carry data and no behaviour. An empty one says everything by its type.
struct SetDefaultAudioSettingsEvent {};
struct InitializeAudioSettingsEvent {
    bool isCallActive = false;
    bool isUserLaunch = false;
};
struct RefreshAudioDevicesEvent {};
struct ConfirmAudioDevicesEvent {};
struct UpdateOutputDeviceUIEvent {
    OutputDeviceInfo device;
};
struct UpdateInputDeviceUIEvent {
    InputDeviceInfo device;
};
struct UpdateOutputDeviceEvent {
    OutputDeviceInfo device;
    bool isCallActive = false;
    bool showToast = false;
};
// The flag order differs from UpdateOutputDeviceEvent: {device, true} sets isBluetooth here but
// isCallActive there, so positional initialisation needs care.
struct UpdateInputDeviceEvent {
    InputDeviceInfo device;
    bool isBluetooth = false;
    bool isCallActive = false;
    bool showToast = false;
};
struct UpdateRingDeviceEvent {
    OutputDeviceInfo device;
};
// The volume defaults to 0, not to the 0.8 of the loaded state, so a sender that leaves it out
// asks for silence.
struct UpdateOutputVolumeEvent {
    double volume = 0;
    bool fromMixer = false;
};
struct UpdateInputVolumeEvent {
    double volume = 0;
};
struct UpdateRingVolumeEvent {
    double volume = 0;
    bool playPreview = false;
};
struct OnSetNewAudioDevicesOnCall {
    InputDeviceInfo inputDevice;
    OutputDeviceInfo outputDevice;
    OutputDeviceInfo ringDevice;
    bool isCallActive = false;
};
// Names no microphone, unlike the event below.
struct ResetAudioSettingsEvent {
    OutputDeviceInfo outputDevice;
    OutputDeviceInfo ringDevice;
    bool isFallback = false;
};
// Brings the three devices together with the three lists, but neither levels nor the separate-ring
// flag.
struct SetNewAudioSettingsEvent {
    InputDeviceInfo inputDevice;
    OutputDeviceInfo outputDevice;
    OutputDeviceInfo ringDevice;
    std::vector<InputDeviceInfo> availableInputDevices;
    std::vector<OutputDeviceInfo> availableOutputDevices;
    std::vector<OutputDeviceInfo> availableRingDevices;
    bool isFallback = false;
};
}  // namespace vennari
