// Audio capture and device choice: capture a local stream, list the devices, choose the input
// and output devices of the process's audio device module, and mute its capture.
//
// UI thread. One per process in the product (WebRtcPlatform owns it).
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/webrtc/media_stream.h"
#include "platform/webrtc/webrtc_types.h"

namespace vennari::webrtc {

// State of an audio endpoint as the operating system's mixer reports it.
struct AudioEndpointState {
    bool found = false;
    std::optional<double> level;  // 0..1
    bool muteKnown = false;
    bool muted = false;
    std::optional<int> sessionCount;  // output endpoints: this application's streams on it
    std::optional<bool> sessionMuted;
    std::optional<double> sessionMinLevel;
};

class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    // Fails with WebRtcError "NotFoundError" when no input device can be opened.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(
        MediaConstraints constraints) = 0;
    // Inputs first, then outputs, each in the sound server's order; empty without a sound server.
    virtual QCoro::Task<std::vector<MediaDeviceInfo>> enumerateDevices() = 0;
    // Fail with WebRtcError "NotFoundError" for an unknown id. Output: every playing call
    // moves to the device at once; input: later captures use it.
    virtual QCoro::Task<> selectAudioOutput(QString deviceId) = 0;
    virtual QCoro::Task<> selectAudioInput(QString deviceId) = 0;
    virtual QString selectedAudioOutput() const = 0;
    virtual QString selectedAudioInput() const = 0;
    // Process-wide capture mute: every captured track carries silence while set.
    virtual void setMicrophoneMuted(bool muted) = 0;
    virtual bool microphoneMuted() const = 0;
    // Why the last capture that asked for echo cancellation, noise suppression or gain control
    // runs without it; empty when it has it (or none asked).
    virtual QString voiceProcessingProblem() const { return {}; }
    // False: later captures go without that processing whatever their constraints ask. For a
    // test world whose two ends send the same tone, which a canceller rightly takes for echo.
    virtual void setVoiceProcessingAllowed(bool) {}
    // None when the mixer cannot tell.
    virtual QCoro::Task<std::optional<AudioEndpointState>> inputEndpointState(QString deviceId) = 0;
    virtual QCoro::Task<std::optional<AudioEndpointState>> outputEndpointState(
        QString deviceId) = 0;
};

}  // namespace vennari::webrtc
