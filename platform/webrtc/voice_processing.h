// The capture's voice processing: echo cancellation, noise suppression and automatic gain
// control by GStreamer's webrtcdsp, fed frame by frame from the capture client's thread.
//
// The echo canceller compares the microphone with what the speaker plays. Its reference is what
// the capture reads from the output device's monitor (GstAudioTrack), handed to a
// webrtcechoprobe: the one mix the device plays, at the device's clock, whatever plays into it
// (every call's decoded audio, a held call, a merge's two legs, the ringing of another), so one
// probe per capture sees all of it, and it follows the output device when that changes.
//
// Each capture owns one processor: webrtcdsp takes a probe for itself alone. Both streams come
// in on the capture client's thread: no thread of its own. They come at 48 kHz and are processed
// at 16 kHz (converted down and back), where the module does a quarter less work.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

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
    // Null, with the reason in `why`, when the elements are missing or will not start.
    static std::unique_ptr<VoiceProcessor> create(const VoiceProcessingSettings& settings,
                                                  std::string& why);
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    bool cancelsEcho() const { return _reference != nullptr; }
    // The capture client's thread, both: what the output device played (48 kHz mono), and one
    // frame of the microphone, processed in place.
    void reference(const int16_t* samples, size_t count);
    void process(int16_t* samples, size_t count);

private:
    VoiceProcessor();
    static GstFlowReturn onProcessed(GstPad* pad, GstObject* parent, GstBuffer* buffer);
    GstElement* _pipeline = nullptr;
    GstPad* _input = nullptr;         // webrtcdsp's sink pad
    GstPad* _output = nullptr;        // ours, after webrtcdsp's source pad
    GstPad* _reference = nullptr;     // webrtcechoprobe's sink pad; null without the canceller
    GstPad* _referenceEnd = nullptr;  // ours, after the probe
    GstClockTime _next = 0;
    GstClockTime _referenceNext = 0;
    std::vector<int16_t> _processed;  // what webrtcdsp handed back, not yet taken
    RateConverter _inputDown, _referenceDown, _outputUp;
    std::vector<int16_t> _converted;  // one block at the processing's rate
    std::vector<int16_t> _output48;   // processed, back at the capture's rate, not yet taken
};

}  // namespace vennari::webrtc
