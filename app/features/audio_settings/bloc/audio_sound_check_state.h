// The ring and microphone tests' state and events (value types). UI thread.
#pragma once

#include <optional>
#include <string>

#include "app/features/audio_settings/bloc/audio_devices.h"

namespace vennari {

struct AudioSoundCheckState {
    bool isMicTestRecording = false;
    bool isMicTestPlaying = false;
    bool isRingTestPlaying = false;
    int micTestCountdown = 0;
    std::optional<std::string> errorMessage;

    // The one-off error text lives for one state: a copy drops it unless given again.
    AudioSoundCheckState copy(std::optional<std::string> error = std::nullopt) const {
        AudioSoundCheckState next = *this;
        next.errorMessage = std::move(error);
        return next;
    }
    bool operator==(const AudioSoundCheckState&) const = default;
};

struct TestRingtoneEvent {
    OutputDeviceInfo device;
};
struct StopRingtoneTestEvent {};
struct StartMicrophoneRecordingTestEvent {};
struct StopMicrophoneRecordingTestEvent {
    std::string recordingUri;
};
struct StartMicrophonePlaybackTestEvent {
    std::string recordingUri;
    OutputDeviceInfo outputDevice;
};
struct StopMicrophonePlaybackTestEvent {
    std::string recordingUri;
};

}  // namespace vennari
