#include "platform/pulse/pulse_client.h"

#include <chrono>
#include <mutex>

namespace vennari_kit::pulse {
namespace {

void signalLoop(void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

float toScalar(const pa_cvolume& v) {
    return float(double(pa_cvolume_avg(&v)) / double(PA_VOLUME_NORM));
}

// How long any request may take before the server counts as gone: a server that accepted the
// connection but stopped answering must not hang the caller's thread.
constexpr pa_usec_t kRequestTimeout = 5 * PA_USEC_PER_SEC;

// Waits with the lock held until `done()` or the time-out; false on time-out.
template <class Done>
bool waitUntil(pa_threaded_mainloop* loop, Done done) {
    struct Timer {
        pa_threaded_mainloop* loop;
        bool expired = false;
    } timer{loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), kRequestTimeout);
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
            auto* t = static_cast<Timer*>(ud);
            t->expired = true;
            signalLoop(t->loop);
        },
        &timer);
    while (!done() && !timer.expired)
        pa_threaded_mainloop_wait(loop);
    api->time_free(event);
    return done();
}

template <class Info>
struct ListQuery {
    pa_threaded_mainloop* loop;
    std::vector<Info>* out;
};

}  // namespace

std::shared_ptr<Client> Client::connect(const std::string& applicationName) {
    std::shared_ptr<Client> client(new Client());
    client->_loop = pa_threaded_mainloop_new();
    if (!client->_loop)
        return nullptr;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, applicationName.c_str());
    client->_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(client->_loop),
                                                    applicationName.c_str(), props);
    pa_proplist_free(props);
    if (!client->_context)
        return nullptr;
    pa_context_set_state_callback(
        client->_context, [](pa_context*, void* loop) { signalLoop(loop); }, client->_loop);
    if (pa_context_connect(client->_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    if (pa_threaded_mainloop_start(client->_loop) < 0)
        return nullptr;
    Lock lock(*client);
    pa_context* context = client->_context;
    waitUntil(client->_loop, [context] {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
               pa_context_get_state(context) == PA_CONTEXT_READY;
    });
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return nullptr;
    return client;
}

Client::~Client() {
    if (_loop)
        pa_threaded_mainloop_stop(_loop);
    if (_context) {
        pa_context_disconnect(_context);
        pa_context_unref(_context);
    }
    if (_loop)
        pa_threaded_mainloop_free(_loop);
}

bool Client::good() const {
    Lock lock(*this);
    return pa_context_get_state(_context) == PA_CONTEXT_READY;
}

bool Client::await(pa_operation* op) const {
    if (!op)
        return false;
    if (!waitUntil(_loop, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; })) {
        // The callback may still come later; its data must then be gone with the operation.
        pa_operation_cancel(op);
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

std::vector<Client::Device> Client::sinks() const {
    std::vector<Device> out;
    ListQuery<Device> q{_loop, &out};
    Lock lock(*this);
    await(pa_context_get_sink_info_list(
        _context,
        [](pa_context*, const pa_sink_info* info, int eol, void* ud) {
            auto* q = static_cast<ListQuery<Device>*>(ud);
            if (eol) {
                signalLoop(q->loop);
                return;
            }
            q->out->push_back({info->index, info->name ? info->name : "",
                               info->description ? info->description : "", false,
                               info->channel_map.channels, toScalar(info->volume),
                               info->mute != 0});
        },
        &q));
    return out;
}

std::vector<Client::Device> Client::sources() const {
    std::vector<Device> out;
    ListQuery<Device> q{_loop, &out};
    Lock lock(*this);
    await(pa_context_get_source_info_list(
        _context,
        [](pa_context*, const pa_source_info* info, int eol, void* ud) {
            auto* q = static_cast<ListQuery<Device>*>(ud);
            if (eol) {
                signalLoop(q->loop);
                return;
            }
            if (info->monitor_of_sink != PA_INVALID_INDEX)
                return;
            q->out->push_back({info->index, info->name ? info->name : "",
                               info->description ? info->description : "", false,
                               info->channel_map.channels});
        },
        &q));
    return out;
}

Client::Defaults Client::defaults() const {
    struct Q {
        pa_threaded_mainloop* loop;
        Defaults d;
    } q{_loop, {}};
    Lock lock(*this);
    await(pa_context_get_server_info(
        _context,
        [](pa_context*, const pa_server_info* info, void* ud) {
            auto* q = static_cast<Q*>(ud);
            if (info) {
                q->d.sink = info->default_sink_name ? info->default_sink_name : "";
                q->d.source = info->default_source_name ? info->default_source_name : "";
            }
            signalLoop(q->loop);
        },
        &q));
    return q.d;
}

namespace {
int64_t processIdOf(const pa_proplist* props) {
    const char* pid = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!pid)
        return -1;
    try {
        return std::stoll(pid);
    } catch (...) {
        return -1;
    }
}
}  // namespace

std::vector<Client::StreamInfo> Client::sinkInputs() const {
    std::vector<StreamInfo> out;
    ListQuery<StreamInfo> q{_loop, &out};
    Lock lock(*this);
    await(pa_context_get_sink_input_info_list(
        _context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* ud) {
            auto* q = static_cast<ListQuery<StreamInfo>*>(ud);
            if (eol) {
                signalLoop(q->loop);
                return;
            }
            q->out->push_back({info->index, info->sink, processIdOf(info->proplist),
                               toScalar(info->volume), info->mute != 0, info->volume.channels});
        },
        &q));
    return out;
}

std::vector<Client::StreamInfo> Client::sourceOutputs() const {
    std::vector<StreamInfo> out;
    ListQuery<StreamInfo> q{_loop, &out};
    Lock lock(*this);
    await(pa_context_get_source_output_info_list(
        _context,
        [](pa_context*, const pa_source_output_info* info, int eol, void* ud) {
            auto* q = static_cast<ListQuery<StreamInfo>*>(ud);
            if (eol) {
                signalLoop(q->loop);
                return;
            }
            q->out->push_back({info->index, info->source, processIdOf(info->proplist),
                               toScalar(info->volume), info->mute != 0, info->volume.channels});
        },
        &q));
    return out;
}

namespace {
struct SuccessQuery {
    pa_threaded_mainloop* loop;
    bool ok = false;
};
void onSuccess(pa_context*, int success, void* ud) {
    auto* q = static_cast<SuccessQuery*>(ud);
    q->ok = success != 0;
    signalLoop(q->loop);
}
pa_cvolume scalarVolume(uint8_t channels, float volume) {
    pa_cvolume v;
    pa_cvolume_set(&v, channels ? channels : 1, pa_volume_t(double(volume) * PA_VOLUME_NORM + 0.5));
    return v;
}
}  // namespace

bool Client::moveSinkInput(uint32_t index, const std::string& sink) const {
    SuccessQuery q{_loop};
    Lock lock(*this);
    return await(
               pa_context_move_sink_input_by_name(_context, index, sink.c_str(), onSuccess, &q)) &&
           q.ok;
}

bool Client::moveSourceOutput(uint32_t index, const std::string& source) const {
    SuccessQuery q{_loop};
    Lock lock(*this);
    return await(pa_context_move_source_output_by_name(_context, index, source.c_str(), onSuccess,
                                                       &q)) &&
           q.ok;
}

bool Client::setSinkInputVolume(uint32_t index, uint8_t channels, float volume) const {
    SuccessQuery q{_loop};
    const pa_cvolume v = scalarVolume(channels, volume);
    Lock lock(*this);
    return await(pa_context_set_sink_input_volume(_context, index, &v, onSuccess, &q)) && q.ok;
}

bool Client::setSinkInputMute(uint32_t index, bool muted) const {
    SuccessQuery q{_loop};
    Lock lock(*this);
    return await(pa_context_set_sink_input_mute(_context, index, muted ? 1 : 0, onSuccess, &q)) &&
           q.ok;
}

bool Client::setSinkVolume(const std::string& sink, uint8_t channels, float volume) const {
    SuccessQuery q{_loop};
    const pa_cvolume v = scalarVolume(channels, volume);
    Lock lock(*this);
    return await(pa_context_set_sink_volume_by_name(_context, sink.c_str(), &v, onSuccess, &q)) &&
           q.ok;
}

bool Client::setSourceVolume(const std::string& source, uint8_t channels, float volume) const {
    SuccessQuery q{_loop};
    const pa_cvolume v = scalarVolume(channels, volume);
    Lock lock(*this);
    return await(
               pa_context_set_source_volume_by_name(_context, source.c_str(), &v, onSuccess, &q)) &&
           q.ok;
}

bool Client::subscribe(pa_subscription_mask_t mask,
                       std::function<void(pa_subscription_event_type_t, uint32_t)> handler) {
    SuccessQuery q{_loop};
    Lock lock(*this);
    _events = std::move(handler);
    pa_context_set_subscribe_callback(
        _context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* ud) {
            auto* self = static_cast<Client*>(ud);
            if (self->_events)
                self->_events(type, index);
        },
        this);
    return await(pa_context_subscribe(_context, mask, onSuccess, &q)) && q.ok;
}

std::shared_ptr<Client> sharedClient() {
    static std::mutex m;
    static std::shared_ptr<Client> client;
    std::lock_guard lock(m);
    if (!client || !client->good())
        client = Client::connect("Vennari tones");
    return client;
}

std::optional<Client::Device> findSink(const Client& client, const std::string& wanted) {
    const auto all = client.sinks();
    for (const auto& sink : all) {
        if (sink.name == wanted)
            return sink;
    }
    for (const auto& sink : all) {
        if (sink.description == wanted)
            return sink;
    }
    return std::nullopt;
}

std::unique_ptr<PlaybackStream> PlaybackStream::open(std::shared_ptr<Client> client,
                                                     const pa_sample_spec& spec,
                                                     const std::string& sink,
                                                     const std::string& name) {
    if (!client)
        return nullptr;
    std::unique_ptr<PlaybackStream> stream(new PlaybackStream());
    stream->_client = client;
    Client::Lock lock(*client);
    stream->_stream = pa_stream_new(client->context(), name.c_str(), &spec, nullptr);
    if (!stream->_stream)
        return nullptr;
    pa_stream_set_state_callback(
        stream->_stream, [](pa_stream*, void* loop) { signalLoop(loop); }, client->loop());
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(20000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream->_stream, sink.empty() ? nullptr : sink.c_str(), &attr,
                                   flags, nullptr, nullptr) < 0) {
        return nullptr;
    }
    pa_stream* s = stream->_stream;
    waitUntil(client->loop(), [s] {
        return !PA_STREAM_IS_GOOD(pa_stream_get_state(s)) ||
               pa_stream_get_state(s) == PA_STREAM_READY;
    });
    if (pa_stream_get_state(s) != PA_STREAM_READY)
        return nullptr;
    return stream;
}

PlaybackStream::~PlaybackStream() {
    if (!_stream)
        return;
    Client::Lock lock(*_client);
    pa_stream_set_state_callback(_stream, nullptr, nullptr);
    pa_stream_disconnect(_stream);
    pa_stream_unref(_stream);
}

void PlaybackStream::play(const void* data, size_t bytes) {
    Client::Lock lock(*_client);
    if (pa_stream_get_state(_stream) != PA_STREAM_READY)
        return;
    pa_stream_write(_stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE_ON_READ);
    if (auto* op = pa_stream_trigger(_stream, nullptr, nullptr))
        pa_operation_unref(op);
}

void PlaybackStream::flush() {
    Client::Lock lock(*_client);
    if (pa_stream_get_state(_stream) != PA_STREAM_READY)
        return;
    if (auto* op = pa_stream_flush(_stream, nullptr, nullptr))
        pa_operation_unref(op);
}

bool PlaybackStream::good() const {
    Client::Lock lock(*_client);
    return pa_stream_get_state(_stream) == PA_STREAM_READY;
}

}  // namespace vennari_kit::pulse
