#include "platform/webrtc/voice_processing.h"

#include <atomic>
#include <cstring>

#include "platform/webrtc/gst_support.h"

namespace vennari::webrtc {
namespace {

constexpr int kProcessingRate = 48000;
constexpr const char* kCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

std::string monitorOf(const std::string& device) {
    return device.empty() ? std::string("@DEFAULT_MONITOR@") : device + ".monitor";
}

void setIfPresent(GstElement* element, const char* property, gboolean value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        g_object_set(element, property, value, nullptr);
}

}  // namespace

std::unique_ptr<VoiceProcessor> VoiceProcessor::create(const VoiceProcessingSettings& settings,
                                                       const std::string& outputDevice,
                                                       std::string& why) {
    gst::ensureInitialised();
    // Each processor has a probe of its own: webrtcdsp finds its probe by name.
    static std::atomic<unsigned> serial{0};
    const std::string probeName = "vennari-echo-probe-" + std::to_string(++serial);
    std::unique_ptr<VoiceProcessor> self(new VoiceProcessor);
    self->_pipeline = gst_pipeline_new("voice-processing");
    // The capture's stamps and the reference's are on the one clock, which stays when the
    // reference moves to another device.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(self->_pipeline), clock);
    gst_object_unref(clock);
    GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr);
    if (!dsp) {
        why = "the webrtcdsp element is missing";
        return nullptr;
    }
    g_object_set(dsp, "probe", probeName.c_str(), "echo-cancel",
                 settings.echoCancellation ? TRUE : FALSE, "noise-suppression",
                 settings.noiseSuppression ? TRUE : FALSE, "gain-control",
                 settings.autoGainControl ? TRUE : FALSE, nullptr);
    // The reference and the microphone come from different streams of the sound server: the
    // canceller finds their offset itself, over the longer filter that covers a Bluetooth
    // headset's delay.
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
    if (settings.echoCancellation) {
        self->_monitor = gst_element_factory_make("pulsesrc", nullptr);
        GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
        GstElement* probe = gst_element_factory_make("webrtcechoprobe", probeName.c_str());
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!self->_monitor || !caps || !probe || !sink) {
            for (GstElement* e : {self->_monitor, caps, probe, sink})
                if (e)
                    gst_object_unref(e);
            self->_monitor = nullptr;
            why = probe ? "the pulsesrc element is missing"
                        : "the webrtcechoprobe element is missing";
            return nullptr;
        }
        // 10 ms fragments: the reference is not much later than what the speaker plays.
        g_object_set(self->_monitor, "device", monitorOf(outputDevice).c_str(), "latency-time",
                     gint64(10000), "buffer-time", gint64(100000), "client-name",
                     "vennari echo reference", nullptr);
        GstCaps* format = gst_caps_from_string(kCaps);
        g_object_set(caps, "caps", format, nullptr);
        gst_caps_unref(format);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(self->_pipeline), self->_monitor, caps, probe, sink, nullptr);
        if (!gst_element_link_many(self->_monitor, caps, probe, sink, nullptr)) {
            why = "the echo reference could not be linked";
            return nullptr;
        }
        // The probe hands the canceller its oldest reference first: started before the
        // microphone delivers, it would hold the reference back by as long. It starts with the
        // first frame (see process).
        gst_element_set_locked_state(self->_monitor, TRUE);
    }
    self->_input = gst_element_get_static_pad(dsp, "sink");
    self->_output = gst_pad_new("processed", GST_PAD_SINK);
    gst_pad_set_element_private(self->_output, self.get());
    gst_pad_set_chain_function(self->_output, &VoiceProcessor::onProcessed);
    gst_pad_set_event_function(self->_output, [](GstPad*, GstObject*, GstEvent* event) -> gboolean {
        gst_event_unref(event);
        return TRUE;
    });
    GstPad* dspOut = gst_element_get_static_pad(dsp, "src");
    const bool linked = gst_pad_link(dspOut, self->_output) == GST_PAD_LINK_OK;
    gst_object_unref(dspOut);
    if (!linked) {
        why = "webrtcdsp could not be linked";
        return nullptr;
    }
    gst_pad_set_active(self->_output, TRUE);
    if (gst_element_set_state(self->_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        why = settings.echoCancellation ? "webrtcdsp or its echo reference did not start"
                                        : "webrtcdsp did not start";
        return nullptr;
    }
    // The capture's frames come in by hand: the stream's opening events first.
    gst_pad_send_event(self->_input, gst_event_new_stream_start(probeName.c_str()));
    GstCaps* format = gst_caps_from_string(kCaps);
    const bool accepted = gst_pad_send_event(self->_input, gst_event_new_caps(format));
    gst_caps_unref(format);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_send_event(self->_input, gst_event_new_segment(&segment));
    if (!accepted) {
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
    if (_input)
        gst_object_unref(_input);
    if (_output) {
        gst_pad_set_active(_output, FALSE);
        gst_object_unref(_output);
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

void VoiceProcessor::startMonitor() {
    std::lock_guard lock(_monitorMutex);
    if (_monitorStarted)
        return;
    _monitorStarted = true;
    gst_element_set_locked_state(_monitor, FALSE);
    gst_element_sync_state_with_parent(_monitor);
}

void VoiceProcessor::process(int16_t* samples, size_t count) {
    if (_monitor && !_monitorStarted.load(std::memory_order_relaxed))
        startMonitor();
    // Stamped on the pipeline's clock, which the probe's stream runs on too; counted on from
    // there and resynchronised only on a real gap, as the senders' buffers are.
    GstClockTime now = gst_element_get_current_running_time(_pipeline);
    if (_next == GST_CLOCK_TIME_NONE ||
        (now != GST_CLOCK_TIME_NONE &&
         (now > _next + 200 * GST_MSECOND || _next > now + 200 * GST_MSECOND)))
        _next = now == GST_CLOCK_TIME_NONE ? 0 : now;
    GstBuffer* in = gst_buffer_new_allocate(nullptr, count * sizeof(int16_t), nullptr);
    gst_buffer_fill(in, 0, samples, count * sizeof(int16_t));
    const GstClockTime duration = gst_util_uint64_scale(count, GST_SECOND, kProcessingRate);
    GST_BUFFER_PTS(in) = _next;
    GST_BUFFER_DURATION(in) = duration;
    _next += duration;
    // webrtcdsp works in 10 ms periods and hands each back within this call.
    gst_pad_chain(_input, in);
    if (_processed.size() < count)
        return;  // not processed (yet): the frame goes on as recorded
    std::memcpy(samples, _processed.data(), count * sizeof(int16_t));
    _processed.erase(_processed.begin(), _processed.begin() + long(count));
}

void VoiceProcessor::setOutputDevice(const std::string& device) {
    if (!_monitor)
        return;
    std::lock_guard lock(_monitorMutex);
    // A record stream keeps its source: the reference restarts on the new monitor (at once when
    // the capture already runs; the probe meanwhile runs dry, which brings it back in step).
    gst_element_set_state(_monitor, GST_STATE_NULL);
    g_object_set(_monitor, "device", monitorOf(device).c_str(), nullptr);
    if (_monitorStarted)
        gst_element_sync_state_with_parent(_monitor);
}

}  // namespace vennari::webrtc
