#include "platform/webrtc/gst_media.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QUuid>
#include <algorithm>

#include "platform/webrtc/gst_support.h"

namespace vennari::webrtc {

QString newObjectId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void AudioDeviceModule::addSink(GstElement* sink) {
    std::lock_guard lock(mutex);
    if (!outputDevice.empty()) g_object_set(sink, "device", outputDevice.c_str(), nullptr);
    playbackSinks.push_back(sink);
}

void AudioDeviceModule::removeSink(GstElement* sink) {
    std::lock_guard lock(mutex);
    std::erase(playbackSinks, sink);
}

void AudioDeviceModule::setOutputDevice(const std::string& device) {
    std::lock_guard lock(mutex);
    outputDevice = device;
    // pulsesink moves a playing stream to the new device.
    for (GstElement* sink : playbackSinks) g_object_set(sink, "device", device.c_str(), nullptr);
}

// ---------------------------------------------------------------------------------------------

GstAudioTrack::GstAudioTrack(QString label, std::string device, std::shared_ptr<AudioDeviceModule> adm)
    : _id(newObjectId()), _label(std::move(label)), _device(std::move(device)), _adm(std::move(adm)) {}

GstAudioTrack::~GstAudioTrack() { stop(); }

bool GstAudioTrack::start() {
    gst::ensureInitialised();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !src || !convert || !resample || !caps || !sink) {
        for (GstElement* e : {pipeline, src, convert, resample, caps, sink})
            if (e) gst_object_unref(e);
        return false;
    }
    if (!_device.empty()) g_object_set(src, "device", _device.c_str(), nullptr);
    // 20 ms capture buffers: the Opus frame size, and a low latency on the wire.
    g_object_set(src, "buffer-time", static_cast<gint64>(40000), "latency-time", static_cast<gint64>(20000),
                 "client-name", "vennari", nullptr);
    GstCaps* raw = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    g_object_set(sink, "sync", FALSE, "emit-signals", TRUE, "max-buffers", 10, "drop", TRUE, nullptr);
    g_signal_connect(sink, "new-sample", G_CALLBACK(&GstAudioTrack::onSample), this);
    gst::installBusHandler(pipeline);
    gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, caps, sink, nullptr);
    gst_element_link_many(src, convert, resample, caps, sink, nullptr);
    _pipeline = pipeline;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, 3 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        gst::releasePipeline(pipeline);
        _pipeline = nullptr;
        return false;
    }
    return true;
}

void GstAudioTrack::stop() {
    if (_ended) return;
    _ended = true;
    gst::releasePipeline(_pipeline);
    _pipeline = nullptr;
    std::lock_guard lock(_mutex);
    for (auto& s : _sinks) gst_object_unref(s.appsrc);
    _sinks.clear();
}

void GstAudioTrack::attach(GstElement* appsrc) {
    std::lock_guard lock(_mutex);
    if (_ended || std::any_of(_sinks.begin(), _sinks.end(), [&](const Sink& s) { return s.appsrc == appsrc; })) return;
    _sinks.push_back({GST_ELEMENT(gst_object_ref(appsrc))});
}

void GstAudioTrack::detach(GstElement* appsrc) {
    std::lock_guard lock(_mutex);
    auto it = std::find_if(_sinks.begin(), _sinks.end(), [&](const Sink& s) { return s.appsrc == appsrc; });
    if (it == _sinks.end()) return;
    gst_object_unref(it->appsrc);
    _sinks.erase(it);
}

GstFlowReturn GstAudioTrack::onSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<GstAudioTrack*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    bool silent = !self->_enabled || self->_adm->microphoneMuted;
    GstBuffer* out = nullptr;
    GstMapInfo map;
    if (silent) {
        gsize size = gst_buffer_get_size(buffer);
        out = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_memset(out, 0, 0, size);
    } else {
        out = gst_buffer_ref(buffer);
    }
    if (gst_buffer_map(out, &map, GST_MAP_READ)) {
        self->_meter.addSamples(reinterpret_cast<const int16_t*>(map.data), map.size / 2, 1, 48000);
        gst_buffer_unmap(out, &map);
    }
    {
        std::lock_guard lock(self->_mutex);
        for (auto& sink : self->_sinks) {
            // Capture buffers arrive with jitter; stamping them on arrival makes the encoder see
            // gaps and overlaps and pad frames. Count samples instead, from the receiving
            // pipeline's clock, and resynchronise only on a real gap.
            GstClockTime now = gst_element_get_current_running_time(sink.appsrc);
            if (sink.next == GST_CLOCK_TIME_NONE ||
                (now != GST_CLOCK_TIME_NONE && (now > sink.next + 200 * GST_MSECOND || sink.next > now + 200 * GST_MSECOND)))
                sink.next = now == GST_CLOCK_TIME_NONE ? 0 : now;
            GstBuffer* copy = gst_buffer_copy(out);
            GstClockTime duration = gst_util_uint64_scale(gst_buffer_get_size(out) / 2, GST_SECOND, 48000);
            GST_BUFFER_PTS(copy) = sink.next;
            GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DURATION(copy) = duration;
            sink.next += duration;
            gst_app_src_push_buffer(GST_APP_SRC(sink.appsrc), copy);
        }
    }
    gst_buffer_unref(out);
    gst_sample_unref(sample);
    if (++self->_buffers % 64 == 0) gst::drainBus(self->_pipeline);
    return GST_FLOW_OK;
}

// ---------------------------------------------------------------------------------------------

RemoteAudioTrack::RemoteAudioTrack(QString id, GstElement* volume)
    : _id(std::move(id)), _volume(GST_ELEMENT(gst_object_ref(volume))) {}

RemoteAudioTrack::~RemoteAudioTrack() { gst_object_unref(_volume); }

void RemoteAudioTrack::setEnabled(bool enabled) {
    _enabled = enabled;
    if (!_ended) g_object_set(_volume, "mute", enabled ? FALSE : TRUE, nullptr);
}

void RemoteAudioTrack::rebind(GstElement* volume) {
    gst_object_unref(_volume);
    _volume = GST_ELEMENT(gst_object_ref(volume));
    g_object_set(_volume, "mute", (_enabled && !_ended) ? FALSE : TRUE, nullptr);
}

void RemoteAudioTrack::stop() {
    _ended = true;
    g_object_set(_volume, "mute", TRUE, nullptr);
}

void SimpleMediaStream::dispose() {
    for (auto& t : _tracks) t->stop();
    _tracks.clear();
}

// ---------------------------------------------------------------------------------------------

GstMediaDevices::GstMediaDevices() : _adm(std::make_shared<AudioDeviceModule>()) { gst::ensureInitialised(); }

namespace {


std::vector<MediaDeviceInfo> probeDevices() {
    std::vector<MediaDeviceInfo> inputs;
    std::vector<MediaDeviceInfo> outputs;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return {};
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        MediaDeviceInfo info;
        gchar* name = gst_device_get_display_name(device);
        info.label = QString::fromUtf8(name);
        g_free(name);
        gchar* internal = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name"))
            g_object_get(device, "internal-name", &internal, nullptr);
        info.deviceId = internal ? QString::fromUtf8(internal) : info.label;
        g_free(internal);
        bool input = gst_device_has_classes(device, "Audio/Source");
        info.kind = input ? QStringLiteral("audioinput") : QStringLiteral("audiooutput");
        (input ? inputs : outputs).push_back(info);
        gst_object_unref(device);
    }
    g_list_free(devices);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    inputs.insert(inputs.end(), outputs.begin(), outputs.end());
    return inputs;
}

}  // namespace

QCoro::Task<std::vector<MediaDeviceInfo>> GstMediaDevices::enumerateDevices() {
    gst::OffLoop<std::vector<MediaDeviceInfo>> probing(&probeDevices);
    co_return co_await std::move(probing);
}

QCoro::Task<std::optional<MediaDeviceInfo>> GstMediaDevices::findDevice(QString kind, QString deviceId) {
    auto devices = co_await enumerateDevices();
    for (auto& d : devices)
        if (d.kind == kind && d.deviceId == deviceId) co_return d;
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<MediaStream>> GstMediaDevices::getUserMedia(MediaConstraints constraints) {
    if (!constraints.audio) throw WebRtcError(QStringLiteral("NotSupportedError"), QStringLiteral("no audio requested"));
    // constraints.video is ignored: this client never captures a camera.
    QString deviceId = constraints.audioDeviceId.isEmpty() ? _selectedInput : constraints.audioDeviceId;
    QString label = deviceId;
    if (!deviceId.isEmpty()) {
        auto device = co_await findDevice(QStringLiteral("audioinput"), deviceId);
        if (!device) throw WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("no such input device: ") + deviceId);
        label = device->label;
    }
    auto track = std::make_shared<GstAudioTrack>(label, deviceId.toStdString(), _adm);
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    gst::OffLoop<bool> starting([track] { return track->start(); });
    bool started = co_await std::move(starting);
    if (!started) throw WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("the audio input could not be opened"));
    auto stream = std::make_shared<SimpleMediaStream>(newObjectId());
    stream->addTrack(track);
    co_return stream;
}

QCoro::Task<> GstMediaDevices::selectAudioOutput(QString deviceId) {
    auto device = co_await findDevice(QStringLiteral("audiooutput"), deviceId);
    if (!device) throw WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("no such output device: ") + deviceId);
    _selectedOutput = deviceId;
    _adm->setOutputDevice(deviceId.toStdString());
}

QCoro::Task<> GstMediaDevices::selectAudioInput(QString deviceId) {
    auto device = co_await findDevice(QStringLiteral("audioinput"), deviceId);
    if (!device) throw WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("no such input device: ") + deviceId);
    _selectedInput = deviceId;
}

// The sound server's mixer state is read by the audio-device plug-in, not here.
QCoro::Task<std::optional<AudioEndpointState>> GstMediaDevices::inputEndpointState(QString) { co_return std::nullopt; }
QCoro::Task<std::optional<AudioEndpointState>> GstMediaDevices::outputEndpointState(QString) { co_return std::nullopt; }

}  // namespace vennari::webrtc
