// A connection to the sound server (PulseAudio, or PipeWire's pulse server) on a thread of its
// own. The server is the one the environment names (PULSE_SERVER) or the user's default; a
// server is never spawned. Every member takes the connection's lock itself unless it says it
// needs it held; none may be called from a sound-server callback.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vennari_kit::pulse {

class Client {
public:
    // Null when no server answers.
    static std::shared_ptr<Client> connect(const std::string& applicationName);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    pa_threaded_mainloop* loop() const { return _loop; }
    pa_context* context() const { return _context; }
    bool good() const;

    class Lock {
    public:
        explicit Lock(const Client& client) : _loop(client._loop) {
            pa_threaded_mainloop_lock(_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* _loop;
    };

    // Waits, with the lock held, until `op` has finished; false when it could not be issued or
    // the connection failed meanwhile.
    bool await(pa_operation* op) const;

    struct Device {
        uint32_t index = PA_INVALID_INDEX;
        std::string name;
        std::string description;
        bool isMonitor = false;
        uint8_t channels = 2;
        float volume = 1.0f;  // sinks: 0..1 of the server's normal volume
        bool muted = false;
    };
    std::vector<Device> sinks() const;
    // Capture devices without the sinks' monitors.
    std::vector<Device> sources() const;
    struct Defaults {
        std::string sink;
        std::string source;
    };
    Defaults defaults() const;

    struct StreamInfo {
        uint32_t index = PA_INVALID_INDEX;
        uint32_t device = PA_INVALID_INDEX;  // the sink or source it plays on or records from
        int64_t processId = -1;
        float volume = 1.0f;  // 0..1 of the server's normal volume
        bool muted = false;
        uint8_t channels = 2;
    };
    std::vector<StreamInfo> sinkInputs() const;
    std::vector<StreamInfo> sourceOutputs() const;

    bool moveSinkInput(uint32_t index, const std::string& sink) const;
    bool moveSourceOutput(uint32_t index, const std::string& source) const;
    bool setSinkInputVolume(uint32_t index, uint8_t channels, float volume) const;
    bool setSinkInputMute(uint32_t index, bool muted) const;
    bool setSourceVolume(const std::string& source, uint8_t channels, float volume) const;
    bool setSinkVolume(const std::string& sink, uint8_t channels, float volume) const;

    // Server events; `handler` runs on the connection's thread with the lock held and must not
    // call members of this class.
    bool subscribe(pa_subscription_mask_t mask,
                   std::function<void(pa_subscription_event_type_t, uint32_t)> handler);

private:
    Client() = default;
    pa_threaded_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
    std::function<void(pa_subscription_event_type_t, uint32_t)> _events;
};

// The players' shared connection: made at first use, made again when the last one failed.
std::shared_ptr<Client> sharedClient();

// A playback stream on one sink (or the default), 20 ms of latency, that plays a whole buffer on
// request and cuts it at once.
class PlaybackStream {
public:
    // Null when the stream cannot be made. An empty sink name means the server's default.
    static std::unique_ptr<PlaybackStream> open(std::shared_ptr<Client> client,
                                                const pa_sample_spec& spec, const std::string& sink,
                                                const std::string& name);
    ~PlaybackStream();
    // Plays `bytes` from the start, replacing whatever was still queued.
    void play(const void* data, size_t bytes);
    // Drops everything queued.
    void flush();
    // False once the server or the stream has gone (the stream is then made again).
    bool good() const;

private:
    PlaybackStream() = default;
    std::shared_ptr<Client> _client;
    pa_stream* _stream = nullptr;
};

// Default sink name when `wanted` is empty; else the sink whose name or description equals it.
std::optional<Client::Device> findSink(const Client& client, const std::string& wanted);

}  // namespace vennari_kit::pulse
