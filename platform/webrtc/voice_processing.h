// The capture's voice processing: echo cancellation, noise suppression and automatic gain
// control by the WebRTC audio processing module (libwebrtc-audio-processing), fed frame by frame
// from the capture client's thread.
//
// The echo canceller compares the microphone with what the speaker plays. Its reference is what
// the capture reads from the output device's monitor (GstAudioTrack): the one mix the device
// plays, at the device's clock, whatever plays into it (every call's decoded audio, a held call,
// a merge's two legs, the ringing of another), so one reference per capture sees all of it, and
// it follows the output device when that changes.
//
// Each capture owns one processor. Both streams come in on the capture client's thread: no
// thread of its own. They come at 48 kHz and are processed at 16 kHz (converted down and back).
//
// The module is driven directly rather than through GStreamer's webrtcdsp: that element's
// settings of the module's options (experimental gain control, delay-agnostic mode, extended
// filter) do not reach the library it is built with here, so its gain control always ran the
// analogue-volume estimator, a third of the processing's CPU, for a volume nobody applies
// (docs/benchmarks.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/webrtc/rate_converter.h"

namespace vennari::webrtc {

struct VoiceProcessingSettings {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    bool any() const { return echoCancellation || noiseSuppression || autoGainControl; }
};

class VoiceProcessor {
public:
    // Null, with the reason in `why`, when the module will not start.
    static std::unique_ptr<VoiceProcessor> create(const VoiceProcessingSettings& settings,
                                                  std::string& why);
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    bool cancelsEcho() const { return _cancelsEcho; }
    // The capture client's thread, both: what the output device played (48 kHz mono), and one
    // frame of the microphone (48 kHz mono), processed in place.
    void reference(const int16_t* samples, size_t count);
    void process(int16_t* samples, size_t count);

private:
    struct Module;  // the module and its 10 ms frame, apart from this header
    VoiceProcessor();
    std::unique_ptr<Module> _module;
    bool _cancelsEcho = false;
    RateConverter _inputDown, _referenceDown, _outputUp;
    std::vector<int16_t> _input;      // the microphone at the processing's rate, not yet a period
    std::vector<int16_t> _reference;  // the reference at the processing's rate, likewise
    std::vector<int16_t> _processed;  // processed, at the processing's rate
    std::vector<int16_t> _output;     // processed, back at the capture's rate, not yet taken
};

}  // namespace vennari::webrtc
