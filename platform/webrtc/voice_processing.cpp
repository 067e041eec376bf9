#include "platform/webrtc/voice_processing.h"

#include <atomic>
#include <cstring>
#include <numeric>

#include "platform/webrtc/gst_support.h"

namespace vennari::webrtc {
namespace {

// The capture and the reference come at 48 kHz and are processed at 16 kHz: the canceller and
// the gain control's analysis work on the band below 8 kHz at any rate, and at 48 kHz the module
// splits and merges three bands for every 10 ms, a quarter of its work (docs/benchmarks.md).
constexpr int kCaptureRate = 48000;
constexpr int kProcessingRate = 16000;
constexpr const char* kCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=16000,channels=1";

void setIfPresent(GstElement* element, const char* property, gboolean value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        g_object_set(element, property, value, nullptr);
}

}  // namespace

namespace {

// Opens a stream into a sink pad fed by hand.
bool openStream(GstPad* pad, const char* id) {
    gst_pad_send_event(pad, gst_event_new_stream_start(id));
    GstCaps* format = gst_caps_from_string(kCaps);
    const bool accepted = gst_pad_send_event(pad, gst_event_new_caps(format));
    gst_caps_unref(format);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_send_event(pad, gst_event_new_segment(&segment));
    return accepted;
}

// A pad of ours after an element's source pad: takes what it is given.
GstPad* endPad(const char* name, GstPadChainFunction chain, gpointer owner) {
    GstPad* pad = gst_pad_new(name, GST_PAD_SINK);
    gst_pad_set_element_private(pad, owner);
    gst_pad_set_chain_function(pad, chain);
    gst_pad_set_event_function(pad, [](GstPad*, GstObject*, GstEvent* event) -> gboolean {
        gst_event_unref(event);
        return TRUE;
    });
    return pad;
}

GstFlowReturn dropBuffer(GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

bool linkTo(GstElement* element, GstPad* pad) {
    GstPad* out = gst_element_get_static_pad(element, "src");
    const bool linked = gst_pad_link(out, pad) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    gst_pad_set_active(pad, TRUE);
    return linked;
}

}  // namespace

namespace {
constexpr int kCommon = std::gcd(kCaptureRate, kProcessingRate);
constexpr int kUp = kProcessingRate / kCommon, kDown = kCaptureRate / kCommon;
}  // namespace

VoiceProcessor::VoiceProcessor()
    : _inputDown(kUp, kDown), _referenceDown(kUp, kDown), _outputUp(kDown, kUp) {}

std::unique_ptr<VoiceProcessor> VoiceProcessor::create(const VoiceProcessingSettings& settings,
                                                       std::string& why) {
    gst::ensureInitialised();
    // Each processor has a probe of its own: webrtcdsp finds its probe by name.
    static std::atomic<unsigned> serial{0};
    const std::string probeName = "vennari-echo-probe-" + std::to_string(++serial);
    std::unique_ptr<VoiceProcessor> self(new VoiceProcessor);
    self->_pipeline = gst_pipeline_new("voice-processing");
    GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr);
    if (!dsp) {
        why = "the webrtcdsp element is missing";
        return nullptr;
    }
    g_object_set(dsp, "probe", probeName.c_str(), "echo-cancel",
                 settings.echoCancellation ? TRUE : FALSE, "noise-suppression",
                 settings.noiseSuppression ? TRUE : FALSE, "gain-control",
                 settings.autoGainControl ? TRUE : FALSE, nullptr);
    // The reference and the microphone are two streams of the sound server: the canceller
    // finds their offset itself, over the longer filter that covers a Bluetooth headset's delay.
    setIfPresent(dsp, "delay-agnostic", TRUE);
    setIfPresent(dsp, "extended-filter", TRUE);
    // The high level of the suppressor after the filter: at the moderate one a speaker's echo
    // comes back some 10 dB down only, which the far end still hears.
    gst_util_set_object_arg(G_OBJECT(dsp), "echo-suppression-level", "high");
    // Gain control as a compressor with a limiter (up to 9 dB on a quiet voice, none above
    // -3 dBFS), not the adaptive digital mode: that one raises its gain while the near end is
    // silent, and with it the echo the canceller left, which the far end then hears.
    gst_util_set_object_arg(G_OBJECT(dsp), "gain-control-mode", "fixed-digital");
    gst_bin_add(GST_BIN(self->_pipeline), dsp);
    GstElement* probe = nullptr;
    if (settings.echoCancellation) {
        probe = gst_element_factory_make("webrtcechoprobe", probeName.c_str());
        if (!probe) {
            why = "the webrtcechoprobe element is missing";
            return nullptr;
        }
        gst_bin_add(GST_BIN(self->_pipeline), probe);
        self->_reference = gst_element_get_static_pad(probe, "sink");
        self->_referenceEnd = endPad("reference", &dropBuffer, self.get());
        if (!linkTo(probe, self->_referenceEnd)) {
            why = "webrtcechoprobe could not be linked";
            return nullptr;
        }
    }
    self->_input = gst_element_get_static_pad(dsp, "sink");
    self->_output = endPad("processed", &VoiceProcessor::onProcessed, self.get());
    if (!linkTo(dsp, self->_output)) {
        why = "webrtcdsp could not be linked";
        return nullptr;
    }
    if (gst_element_set_state(self->_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        why = "webrtcdsp did not start";
        return nullptr;
    }
    // Both streams come in by hand: their opening events first. The probe gives the canceller
    // nothing before it has a latency, which no sink of this pipeline would send it.
    if (!openStream(self->_input, probeName.c_str()) ||
        (self->_reference && (!openStream(self->_reference, (probeName + "-reference").c_str()) ||
                              !gst_element_send_event(probe, gst_event_new_latency(0))))) {
        why = "webrtcdsp refused the capture's format";
        return nullptr;
    }
    return self;
}

VoiceProcessor::~VoiceProcessor() {
    if (_pipeline) {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }
    for (GstPad* pad : {_input, _reference})
        if (pad)
            gst_object_unref(pad);
    for (GstPad* pad : {_output, _referenceEnd})
        if (pad) {
            gst_pad_set_active(pad, FALSE);
            gst_object_unref(pad);
        }
}

GstFlowReturn VoiceProcessor::onProcessed(GstPad* pad, GstObject*, GstBuffer* buffer) {
    auto* self = static_cast<VoiceProcessor*>(gst_pad_get_element_private(pad));
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        self->_processed.insert(self->_processed.end(), samples, samples + map.size / 2);
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

namespace {

// Sample-counted stamps: the canceller pairs the two streams by their counts, not their times.
GstBuffer* stamped(const int16_t* samples, size_t count, GstClockTime& next) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * sizeof(int16_t), nullptr);
    gst_buffer_fill(buffer, 0, samples, count * sizeof(int16_t));
    const GstClockTime duration = gst_util_uint64_scale(count, GST_SECOND, kProcessingRate);
    GST_BUFFER_PTS(buffer) = next;
    GST_BUFFER_DURATION(buffer) = duration;
    next += duration;
    return buffer;
}

}  // namespace

void VoiceProcessor::reference(const int16_t* samples, size_t count) {
    if (!_reference)
        return;
    _converted.clear();
    _referenceDown.convert(samples, count, _converted);
    if (!_converted.empty())
        gst_pad_chain(_reference, stamped(_converted.data(), _converted.size(), _referenceNext));
}

void VoiceProcessor::process(int16_t* samples, size_t count) {
    // webrtcdsp works in 10 ms periods and hands each back within this call.
    _converted.clear();
    _inputDown.convert(samples, count, _converted);
    if (!_converted.empty())
        gst_pad_chain(_input, stamped(_converted.data(), _converted.size(), _next));
    // Back at the capture's rate, what webrtcdsp handed back.
    if (!_processed.empty()) {
        _outputUp.convert(_processed.data(), _processed.size(), _output48);
        _processed.clear();
    }
    if (_output48.size() < count)
        return;  // not processed (yet): the frame goes on as recorded
    std::memcpy(samples, _output48.data(), count * sizeof(int16_t));
    _output48.erase(_output48.begin(), _output48.begin() + long(count));
}

}  // namespace vennari::webrtc
