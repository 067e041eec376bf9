#include <gst/gst.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/audio_recorder/audio_recorder.h"

namespace vennari::platform {
namespace {

// The AAC encoders GStreamer may have, in the order they are tried, with their bit-rate
// property.
struct Encoder {
    const char* factory;
    const char* bitRateProperty;
};
constexpr Encoder kEncoders[] = {
    {"voaacenc", "bitrate"}, {"fdkaacenc", "bitrate"}, {"avenc_aac", "bitrate"}};

std::string busError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text = "the recording pipeline did not start";
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        if (error) {
            text = error->message;
            g_error_free(error);
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text;
}

class GstAudioRecorder final : public AudioRecorder {
public:
    ~GstAudioRecorder() override {
        if (_finisher.joinable())
            _finisher.join();
        if (_pipeline) {
            gst_element_set_state(_pipeline, GST_STATE_NULL);
            gst_object_unref(_pipeline);
        }
    }

    std::optional<std::string> start(const std::string& device, const std::string& path,
                                     const RecordingSettings& settings) override {
        if (_pipeline)
            return std::string("a recording is running");
        if (_finisher.joinable())
            _finisher.join();
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        const Encoder* encoder = nullptr;
        for (const auto& candidate : kEncoders) {
            if (GstElementFactory* f = gst_element_factory_find(candidate.factory)) {
                gst_object_unref(f);
                encoder = &candidate;
                break;
            }
        }
        if (!encoder)
            return std::string("no AAC encoder is installed");
        GstElement* pipeline = gst_pipeline_new("microphone-test");
        GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
        GstElement* aac = gst_element_factory_make(encoder->factory, nullptr);
        GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
        GstElement* sink = gst_element_factory_make("filesink", nullptr);
        if (!pipeline || !source || !convert || !resample || !caps || !aac || !mux || !sink) {
            for (GstElement* e : {pipeline, source, convert, resample, caps, aac, mux, sink})
                if (e)
                    gst_object_unref(e);
            return std::string("the recording elements are not installed (pulsesrc, mp4mux)");
        }
        if (!device.empty())
            g_object_set(source, "device", device.c_str(), nullptr);
        // Room at the server for the longest block a source renders at once: a virtual source
        // (a sine source, some network and remapped ones) renders up to two seconds at a time,
        // and what does not fit the stream's buffer is dropped there. With the default 200 ms a
        // six-second test kept less than half a second of it.
        g_object_set(source, "buffer-time", gint64(3'000'000), nullptr);
        GstCaps* raw = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, settings.sampleRate,
                                           "channels", G_TYPE_INT, settings.channels, nullptr);
        g_object_set(caps, "caps", raw, nullptr);
        gst_caps_unref(raw);
        g_object_set(aac, encoder->bitRateProperty, settings.bitRate, nullptr);
        g_object_set(sink, "location", path.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, caps, aac, mux, sink,
                         nullptr);
        if (!gst_element_link_many(source, convert, resample, caps, aac, mux, sink, nullptr)) {
            gst_object_unref(pipeline);
            return std::string("the recording elements do not fit together");
        }
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            std::string error = busError(pipeline);
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return error;
        }
        _pipeline = pipeline;
        _path = path;
        return std::nullopt;
    }

    void stop(std::function<void(std::string path)> done) override {
        GstElement* pipeline = std::exchange(_pipeline, nullptr);
        std::string path = std::exchange(_path, {});
        if (_finisher.joinable())
            _finisher.join();
        if (!pipeline) {
            if (done)
                done({});
            return;
        }
        // The muxer writes the file's index at the end of the stream: wait for it off the
        // caller's thread. The end reaches the muxer only after the encoder has caught up with
        // what the microphone gave it, which on a busy machine takes seconds; given up too soon,
        // the whole recording would be lost.
        _finisher = std::thread([pipeline, path, done = std::move(done)] {
            gst_element_send_event(pipeline, gst_event_new_eos());
            GstBus* bus = gst_element_get_bus(pipeline);
            GstMessage* m = gst_bus_timed_pop_filtered(
                bus, 15 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            const bool finished = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
            // The user sees only that the recording failed: the log says why.
            std::string failure = m ? std::string() : "no end of the stream within 15 s";
            if (m && !finished) {
                GError* error = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(m, &error, &debug);
                failure = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(m))) + ": " +
                          (error ? error->message : "error") +
                          (debug ? std::string(" (") + debug + ")" : "");
                if (error)
                    g_error_free(error);
                g_free(debug);
            }
            if (m)
                gst_message_unref(m);
            gst_object_unref(bus);
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            std::error_code error;
            const bool written = finished && std::filesystem::file_size(path, error) > 0 && !error;
            if (finished && !written)
                failure = "the file is empty";
            if (!failure.empty())
                g_printerr("Audio recorder: the recording was not finished: %s\n", failure.c_str());
            if (done)
                done(written ? path : std::string());
        });
    }

    bool isRecording() const override { return _pipeline != nullptr; }

private:
    GstElement* _pipeline = nullptr;
    std::string _path;
    std::thread _finisher;
};

}  // namespace

std::unique_ptr<AudioRecorder> createAudioRecorder() {
    return std::make_unique<GstAudioRecorder>();
}

}  // namespace vennari::platform
