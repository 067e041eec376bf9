#include "platform/webrtc/gst_media.h"

#include <gst/app/gstappsrc.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <QUuid>
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/webrtc/gst_support.h"
#include "platform/webrtc/pulse_loop.h"

namespace vennari::webrtc {

QString newObjectId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void AudioDeviceModule::addSink(GstElement* sink) {
    std::lock_guard lock(mutex);
    if (!outputDevice.empty())
        g_object_set(sink, "device", outputDevice.c_str(), nullptr);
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
    for (GstElement* sink : playbackSinks)
        g_object_set(sink, "device", device.c_str(), nullptr);
    for (GstAudioTrack* capture : captures)
        capture->followOutput(device);
}

void AudioDeviceModule::addCapture(GstAudioTrack* capture) {
    std::lock_guard lock(mutex);
    captures.push_back(capture);
    capture->followOutput(outputDevice);
}

void AudioDeviceModule::removeCapture(GstAudioTrack* capture) {
    std::lock_guard lock(mutex);
    std::erase(captures, capture);
}

void AudioDeviceModule::setProcessingProblem(std::string problem) {
    std::lock_guard lock(mutex);
    processingProblem = std::move(problem);
}

// ---------------------------------------------------------------------------------------------

GstAudioTrack::GstAudioTrack(QString label, std::string device,
                             std::shared_ptr<AudioDeviceModule> adm,
                             VoiceProcessingSettings processing)
    : _id(newObjectId()),
      _label(std::move(label)),
      _device(std::move(device)),
      _adm(std::move(adm)),
      _processing(processing) {}

GstAudioTrack::~GstAudioTrack() {
    stop();
}

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrameSamples = kRate / 50;  // 20 ms: the Opus frame

// Waits (the caller holds the main loop's lock) until `ready` or `failed` says so, at most
// `timeout`. The state callbacks signal the loop; the short waits bound a server that never
// answers.
template <class Ready, class Failed>
bool waitFor(PulseLoop& loop, Ready ready, Failed failed, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (failed() || std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop.lock();
    }
    return true;
}

}  // namespace

bool GstAudioTrack::start() {
    gst::ensureInitialised();
    if (_processing.any()) {
        std::string why;
        _processor = VoiceProcessor::create(_processing, why);
        if (_processor) {
            if (_processor->cancelsEcho())
                _adm->addCapture(this);
            _adm->setProcessingProblem({});
        } else {
            // Said once per process: every later call would say the same.
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                qWarning(
                    "WebRTC: the capture runs without echo cancellation, noise suppression "
                    "and gain control: %s",
                    why.c_str());
            _adm->setProcessingProblem(why);
        }
    }
    _loop = std::make_unique<PulseLoop>();
    if (!_loop->valid()) {
        _loop.reset();
        return false;
    }
    _context = pa_context_new(_loop->api(), "vennari");
    if (!_context) {
        release();
        return false;
    }
    // Never spawn a sound server of our own: no server means no capture.
    if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !_loop->start()) {
        release();
        return false;
    }
    _loop->lock();
    bool ok = waitFor(
        *_loop, [&] { return pa_context_get_state(_context) == PA_CONTEXT_READY; },
        [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(_context)); },
        std::chrono::seconds(3));
    if (ok) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        _stream = pa_stream_new(_context, "audio capture", &spec, nullptr);
        ok = _stream != nullptr;
    }
    if (ok) {
        pa_stream_set_read_callback(_stream, &GstAudioTrack::onReadable, this);
        _paceTimer =
            pa_context_rttime_new(_context, PA_USEC_INVALID, &GstAudioTrack::onPaceDue, this);
        pa_stream_set_state_callback(
            _stream,
            [](pa_stream* stream, void*) {
                if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
                    qWarning("WebRTC: the audio capture stream failed: %s",
                             pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            },
            nullptr);
        // 20 ms fragments: one wake-up per Opus frame, and a low latency on the wire.
        pa_buffer_attr attr{};
        // Room for the longest block a source renders at once (a virtual source's two
        // seconds): what does not fit is lost at the server. The pacer hands it on in time.
        attr.maxlength =
            static_cast<uint32_t>(CapturePacer<Frame>::kMaxHeld * kFrameSamples * sizeof(int16_t));
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(kFrameSamples * sizeof(int16_t));
        ok = pa_stream_connect_record(_stream, _device.empty() ? nullptr : _device.c_str(), &attr,
                                      PA_STREAM_ADJUST_LATENCY) == 0 &&
             waitFor(
                 *_loop, [&] { return pa_stream_get_state(_stream) == PA_STREAM_READY; },
                 [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(_stream)); },
                 std::chrono::seconds(3));
    }
    // The capture counts as started once the device delivers (some take a while to begin);
    // one that stays quiet is kept all the same, as a silent microphone.
    if (ok)
        waitFor(
            *_loop, [&] { return _delivering.load(); }, [] { return false; },
            std::chrono::seconds(3));
    _loop->unlock();
    if (!ok)
        release();
    return ok;
}

// Runs on the main loop's thread, the lock held.
// Reads what the server announced, not until the queue is empty: each libpulse call checks for a
// fork with a system call, and data that arrives meanwhile brings a callback of its own.
void GstAudioTrack::onReadable(pa_stream* stream, size_t readable, void* data) {
    auto* self = static_cast<GstAudioTrack*>(data);
    if (self->_processor && self->_processor->cancelsEcho())
        self->followReference();
    while (readable > 0) {
        const void* bytes = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
            return;
        readable -= std::min(readable, length);
        size_t count = length / sizeof(int16_t);
        self->_delivering = true;
        // A hole in the recording (data null, length given) is heard as silence.
        const auto* samples = static_cast<const int16_t*>(bytes);
        for (size_t i = 0; i < count;) {
            const size_t take = std::min(count - i, kFrameSamples - self->_frame.size());
            if (samples)
                self->_frame.insert(self->_frame.end(), samples + i, samples + i + take);
            else
                self->_frame.resize(self->_frame.size() + take, 0);
            i += take;
            if (self->_frame.size() == kFrameSamples) {
                // Processed as recorded, before the pacer: the canceller pairs the microphone
                // with the reference by their sample counts, which a frame the pacer trims
                // would shift.
                if (self->_processor)
                    self->_processor->process(self->_frame.data(), self->_frame.size());
                self->_pacer.push(std::move(self->_frame));
                self->_frame.clear();
                self->_frame.reserve(kFrameSamples);
            }
        }
        pa_stream_drop(stream);
    }
    self->releaseDue();
}

namespace {

std::string monitorOf(const std::string& device) {
    return device.empty() ? std::string("@DEFAULT_MONITOR@") : device + ".monitor";
}

}  // namespace

void GstAudioTrack::followOutput(const std::string& device) {
    std::lock_guard lock(_referenceMutex);
    _referenceDevice = device;
    _referenceMoved = true;
}

// Runs on the main loop's thread, the lock held.
void GstAudioTrack::followReference() {
    if (_reference) {
        if (pa_stream_get_state(_reference) != PA_STREAM_READY || !_referenceMoved.exchange(false))
            return;
        std::string device;
        {
            std::lock_guard lock(_referenceMutex);
            device = monitorOf(_referenceDevice);
        }
        if (pa_operation* moving = pa_context_move_source_output_by_name(
                _context, pa_stream_get_index(_reference), device.c_str(), nullptr, nullptr))
            pa_operation_unref(moving);
        return;
    }
    std::string device;
    {
        std::lock_guard lock(_referenceMutex);
        device = monitorOf(_referenceDevice);
        _referenceMoved = false;
    }
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    _reference = pa_stream_new(_context, "echo reference", &spec, nullptr);
    if (!_reference)
        return;
    pa_stream_set_read_callback(_reference, &GstAudioTrack::onReference, this);
    pa_buffer_attr attr{};
    attr.maxlength =
        static_cast<uint32_t>(CapturePacer<Frame>::kMaxHeld * kFrameSamples * sizeof(int16_t));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kFrameSamples * sizeof(int16_t));
    // 20 ms fragments, but the output device keeps the latency its players asked for: adjusted
    // to this stream's fragments, the device rendered in blocks of 10 ms, and every call's
    // playback woke twice as often to fill it (docs/benchmarks.md).
    // Not waited for: a reference that comes late (or never) only delays the cancelling.
    if (pa_stream_connect_record(_reference, device.c_str(), &attr, PA_STREAM_NOFLAGS) < 0)
        qWarning("WebRTC: the echo reference could not be opened on %s", device.c_str());
}

// Runs on the main loop's thread, the lock held: the reference goes to the canceller.
void GstAudioTrack::onReference(pa_stream* stream, size_t readable, void* data) {
    auto* self = static_cast<GstAudioTrack*>(data);
    std::vector<int16_t> silence;
    while (readable > 0) {
        const void* bytes = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
            return;
        readable -= std::min(readable, length);
        const size_t count = length / sizeof(int16_t);
        if (!bytes)
            silence.assign(count, 0);
        if (self->_processor)
            self->_processor->reference(bytes ? static_cast<const int16_t*>(bytes) : silence.data(),
                                        count);
        pa_stream_drop(stream);
    }
}

// Runs on the main loop's thread, the lock held: the pacer's frames that are due go on, and the
// timer waits for the next one while any is held.
void GstAudioTrack::releaseDue() {
    const pa_usec_t now = pa_rtclock_now();
    _pacer.release(CapturePacer<Frame>::Time(now),
                   [this](const Frame& frame) { deliver(frame.data(), frame.size()); });
    if (!_paceTimer)
        return;
    const auto due = _pacer.nextDue();
    pa_context_rttime_restart(_context, _paceTimer,
                              due ? static_cast<pa_usec_t>(due->count()) : PA_USEC_INVALID);
}

void GstAudioTrack::onPaceDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    static_cast<GstAudioTrack*>(data)->releaseDue();
}

void GstAudioTrack::deliver(const int16_t* samples, size_t count) {
    const double gain = _volume;
    bool silent = !_enabled || _adm->microphoneMuted || gain <= 0.0;
    GstBuffer* out = gst_buffer_new_allocate(nullptr, count * sizeof(int16_t), nullptr);
    if (silent) {
        gst_buffer_memset(out, 0, 0, count * sizeof(int16_t));
    } else if (gain < 1.0) {
        GstMapInfo scaled;
        if (gst_buffer_map(out, &scaled, GST_MAP_WRITE)) {
            auto* to = reinterpret_cast<int16_t*>(scaled.data);
            for (size_t i = 0; i < count; ++i)
                to[i] = static_cast<int16_t>(samples[i] * gain);
            gst_buffer_unmap(out, &scaled);
        }
    } else {
        gst_buffer_fill(out, 0, samples, count * sizeof(int16_t));
    }
    GstMapInfo map;
    if (gst_buffer_map(out, &map, GST_MAP_READ)) {
        _meter.addSamples(reinterpret_cast<const int16_t*>(map.data), map.size / 2, 1, kRate);
        gst_buffer_unmap(out, &map);
    }
    GstClockTime duration = gst_util_uint64_scale(count, GST_SECOND, kRate);
    std::lock_guard lock(_mutex);
    for (auto& sink : _sinks) {
        // Capture fragments arrive with jitter; stamping them on arrival makes the encoder see
        // gaps and overlaps and pad frames. Count samples instead, from the receiving
        // pipeline's clock, and resynchronise only on a real gap.
        GstClockTime now = gst_element_get_current_running_time(sink.appsrc);
        if (sink.next == GST_CLOCK_TIME_NONE ||
            (now != GST_CLOCK_TIME_NONE &&
             (now > sink.next + 200 * GST_MSECOND || sink.next > now + 200 * GST_MSECOND)))
            sink.next = now == GST_CLOCK_TIME_NONE ? 0 : now;
        // The buffer is shared read-only by every sender; only the timestamps differ.
        GstBuffer* copy = gst_buffer_copy(out);
        GST_BUFFER_PTS(copy) = sink.next;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(copy) = duration;
        sink.next += duration;
        // Once the transport sends, this thread encodes and sends the frame itself: no wake-up
        // of the appsrc's thread per frame. Before that the appsrc holds it while the chain
        // waits for negotiation and the handshake (which must not hold this thread).
        if (sink.route && sink.route->open.load(std::memory_order_acquire) && !sink.direct) {
            if (GstPad* src = gst_element_get_static_pad(sink.appsrc, "src")) {
                sink.direct = gst_pad_get_peer(src);
                gst_object_unref(src);
            }
        }
        if (sink.direct)
            gst_pad_chain(sink.direct, copy);  // a flushing or stopped chain drops it
        else
            gst_app_src_push_buffer(GST_APP_SRC(sink.appsrc), copy);
    }
    gst_buffer_unref(out);
}

void GstAudioTrack::setVolume(double volume) {
    _volume = std::clamp(volume, 0.0, 1.0);
}

void GstAudioTrack::release() {
    if (_processor && _processor->cancelsEcho())
        _adm->removeCapture(this);
    if (_loop && (_stream || _paceTimer)) {
        _loop->lock();
        if (_reference) {
            pa_stream_set_read_callback(_reference, nullptr, nullptr);
            pa_stream_disconnect(_reference);
        }
        if (_stream) {
            pa_stream_set_read_callback(_stream, nullptr, nullptr);
            pa_stream_set_state_callback(_stream, nullptr, nullptr);
            pa_stream_disconnect(_stream);
        }
        if (_paceTimer)
            _loop->api()->time_free(_paceTimer);
        _paceTimer = nullptr;
        _loop->unlock();
    }
    // After this the client thread has ended: no callback can run any more.
    if (_loop)
        _loop->stop();
    if (_reference)
        pa_stream_unref(_reference);
    _reference = nullptr;
    _processor.reset();
    if (_stream)
        pa_stream_unref(_stream);
    if (_context) {
        pa_context_disconnect(_context);
        pa_context_unref(_context);
    }
    _loop.reset();
    _stream = nullptr;
    _context = nullptr;
}

void GstAudioTrack::stop() {
    if (_ended)
        return;
    _ended = true;
    release();
    std::lock_guard lock(_mutex);
    for (auto& s : _sinks)
        unrefSink(s);
    _sinks.clear();
}

void GstAudioTrack::unrefSink(Sink& sink) {
    if (sink.direct)
        gst_object_unref(sink.direct);
    gst_object_unref(sink.appsrc);
}

void GstAudioTrack::attach(GstElement* appsrc, std::shared_ptr<const SendRoute> route) {
    std::lock_guard lock(_mutex);
    if (_ended || std::any_of(_sinks.begin(), _sinks.end(),
                              [&](const Sink& s) { return s.appsrc == appsrc; }))
        return;
    _sinks.push_back({GST_ELEMENT(gst_object_ref(appsrc)), GST_CLOCK_TIME_NONE, std::move(route)});
}

void GstAudioTrack::detach(GstElement* appsrc) {
    std::lock_guard lock(_mutex);
    auto it = std::find_if(_sinks.begin(), _sinks.end(),
                           [&](const Sink& s) { return s.appsrc == appsrc; });
    if (it == _sinks.end())
        return;
    unrefSink(*it);
    _sinks.erase(it);
}

// ---------------------------------------------------------------------------------------------

RemoteAudioTrack::RemoteAudioTrack(QString id, GstElement* volume)
    : _id(std::move(id)), _volume(GST_ELEMENT(gst_object_ref(volume))) {}

RemoteAudioTrack::~RemoteAudioTrack() {
    gst_object_unref(_volume);
}

void RemoteAudioTrack::setEnabled(bool enabled) {
    _enabled = enabled;
    if (!_ended)
        g_object_set(_volume, "mute", enabled ? FALSE : TRUE, nullptr);
}

void RemoteAudioTrack::setVolume(double volume) {
    _level = std::clamp(volume, 0.0, 1.0);
    g_object_set(_volume, "volume", _level, nullptr);
}

void RemoteAudioTrack::rebind(GstElement* volume) {
    gst_object_unref(_volume);
    _volume = GST_ELEMENT(gst_object_ref(volume));
    g_object_set(_volume, "mute", (_enabled && !_ended) ? FALSE : TRUE, "volume", _level, nullptr);
}

void RemoteAudioTrack::stop() {
    _ended = true;
    g_object_set(_volume, "mute", TRUE, nullptr);
}

void SimpleMediaStream::dispose() {
    for (auto& t : _tracks)
        t->stop();
    _tracks.clear();
}

// ---------------------------------------------------------------------------------------------

GstMediaDevices::GstMediaDevices() : _adm(std::make_shared<AudioDeviceModule>()) {
    gst::ensureInitialised();
}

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

QCoro::Task<std::optional<MediaDeviceInfo>> GstMediaDevices::findDevice(QString kind,
                                                                        QString deviceId) {
    auto devices = co_await enumerateDevices();
    for (auto& d : devices)
        if (d.kind == kind && d.deviceId == deviceId)
            co_return d;
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<MediaStream>> GstMediaDevices::getUserMedia(
    MediaConstraints constraints) {
    if (!constraints.audio)
        throw WebRtcError(QStringLiteral("NotSupportedError"),
                          QStringLiteral("no audio requested"));
    // constraints.video is ignored: this client never captures a camera.
    QString deviceId =
        constraints.audioDeviceId.isEmpty() ? _selectedInput : constraints.audioDeviceId;
    QString label = deviceId;
    if (!deviceId.isEmpty()) {
        auto device = co_await findDevice(QStringLiteral("audioinput"), deviceId);
        if (!device)
            throw WebRtcError(QStringLiteral("NotFoundError"),
                              QStringLiteral("no such input device: ") + deviceId);
        label = device->label;
    }
    // A call's capture mostly comes before its connection: SRTP is readied meanwhile.
    gst::prepareSrtp();
    VoiceProcessingSettings processing{_processingAllowed && constraints.echoCancellation,
                                       _processingAllowed && constraints.noiseSuppression,
                                       _processingAllowed && constraints.autoGainControl};
    auto track = std::make_shared<GstAudioTrack>(label, deviceId.toStdString(), _adm, processing);
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    gst::OffLoop<bool> starting([track] { return track->start(); });
    bool started = co_await std::move(starting);
    if (!started)
        throw WebRtcError(QStringLiteral("NotFoundError"),
                          QStringLiteral("the audio input could not be opened"));
    auto stream = std::make_shared<SimpleMediaStream>(newObjectId());
    stream->addTrack(track);
    co_return stream;
}

QString GstMediaDevices::voiceProcessingProblem() const {
    std::lock_guard lock(_adm->mutex);
    return QString::fromStdString(_adm->processingProblem);
}

QCoro::Task<> GstMediaDevices::selectAudioOutput(QString deviceId) {
    auto device = co_await findDevice(QStringLiteral("audiooutput"), deviceId);
    if (!device)
        throw WebRtcError(QStringLiteral("NotFoundError"),
                          QStringLiteral("no such output device: ") + deviceId);
    _selectedOutput = deviceId;
    _adm->setOutputDevice(deviceId.toStdString());
}

QCoro::Task<> GstMediaDevices::selectAudioInput(QString deviceId) {
    auto device = co_await findDevice(QStringLiteral("audioinput"), deviceId);
    if (!device)
        throw WebRtcError(QStringLiteral("NotFoundError"),
                          QStringLiteral("no such input device: ") + deviceId);
    _selectedInput = deviceId;
}

// The sound server's mixer state is read by the audio-device plug-in, not here.
QCoro::Task<std::optional<AudioEndpointState>> GstMediaDevices::inputEndpointState(QString) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<AudioEndpointState>> GstMediaDevices::outputEndpointState(QString) {
    co_return std::nullopt;
}

}  // namespace vennari::webrtc
