// The capture's voice processing: echo cancellation, noise suppression and automatic gain
// control by GStreamer's webrtcdsp, fed frame by frame from the capture client's thread.
//
// The echo canceller compares the microphone with what the speaker plays. Its reference is a
// webrtcechoprobe on the output device's monitor: the one mix the device plays, at the device's
// clock, whatever plays into it (every call's decoded audio, a held call's tone, a merge's
// two legs), so one probe per capture sees all of it. It follows the output device when that
// changes.
//
// Each capture owns one processor: webrtcdsp takes a probe for itself alone.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // `outputDevice`: the sound server's sink name; empty for its default. Blocking (starts the
    // probe's record stream): off the UI thread.
    static std::unique_ptr<VoiceProcessor> create(const VoiceProcessingSettings& settings,
                                                  const std::string& outputDevice,
                                                  std::string& why);
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    // The capture client's thread: one frame of 48 kHz mono samples, processed in place.
    void process(int16_t* samples, size_t count);
    // Any thread: the echo reference moves to `device`'s monitor.
    void setOutputDevice(const std::string& device);

private:
    VoiceProcessor() = default;
    static GstFlowReturn onProcessed(GstPad* pad, GstObject* parent, GstBuffer* buffer);
    void startMonitor();
    GstElement* _pipeline = nullptr;
    GstElement* _monitor = nullptr;  // the probe's pulsesrc; null without echo cancellation
    std::mutex _monitorMutex;        // its state changes, from the capture and the UI thread
    std::atomic<bool> _monitorStarted{false};
    GstPad* _input = nullptr;   // webrtcdsp's sink pad
    GstPad* _output = nullptr;  // ours, after webrtcdsp's source pad
    GstClockTime _next = GST_CLOCK_TIME_NONE;
    std::vector<int16_t> _processed;  // what webrtcdsp handed back, not yet taken
};

}  // namespace vennari::webrtc
