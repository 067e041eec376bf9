// The players' outputs on the sound server: one playback stream per open device, on the sink
// chosen by name or description (the server's default until one is chosen).
#include <mutex>

#include "platform/pulse/pulse_client.h"
#include "plugin/debug_log.h"
#include "plugin/dtmf_player.h"
#include "plugin/ping_player.h"
#include "plugin/platform_outputs.h"
#include "plugin/ring_player.h"

namespace vennari_kit {
namespace {

// The rate is fixed at 44100, so a format and channel count settle the byte rate: 16-bit stereo is
// 4 bytes a frame, or 176400 bytes a second.
pa_sample_spec spec(pa_sample_format_t format, uint8_t channels) {
    pa_sample_spec s;
    s.format = format;
    s.rate = 44100;
    s.channels = channels;
    return s;
}

// The sink a player's name selects, kept as the sink's name; empty for the server's default.
bool selectSink(const std::string& prefix, const std::string& wanted, std::string& selected) {
    auto client = pulse::sharedClient();
    // With no client the search is skipped and the result is the same as for an unknown name:
    // false, with the old selection untouched.
    auto sink = client ? pulse::findSink(*client, wanted) : std::nullopt;
    if (!sink) {
        debugLine(prefix + "Device not found: " + wanted);
        return false;
    }
    // The sink's own name is stored even when the wanted text matched something else, so comparing
    // two selections compares sinks.
    selected = sink->name;
    debugLine(prefix + "Found device by name matching: " + wanted +
              " -> ID: " + std::to_string(sink->index));
    return true;
}

// The caller's thread opens, closes and selects while the cadence thread writes and resets, so
// every method takes the mutex. The samples are borrowed from open() until close().
class PulseToneOutput final : public ToneOutput {
public:
    // The stream outlives a close and is reused while the selection stays, so that a tone starts
    // without a round trip to the server.
    bool open(const std::vector<int16_t>& samples) override {
        std::lock_guard lock(_mutex);
        // A new stream is needed in three cases: none exists, the old one has failed, or select()
        // has changed the sink since it was opened. Playing twice on one sink therefore connects
        // once.
        if (!_stream || !_stream->good() || _streamSink != _sink) {
            _stream.reset();
            _stream = pulse::PlaybackStream::open(pulse::sharedClient(), spec(PA_SAMPLE_S16LE, 2),
                                                  _sink, "Ring tone");
            // Recorded even when the open failed; the missing stream alone makes the next open()
            // try again.
            _streamSink = _sink;
        }
        if (!_stream) {
            debugLine("RingPlayer: Failed to open output device");
            return false;
        }
        _samples = &samples;
        return true;
    }
    void write() override {
        std::lock_guard lock(_mutex);
        // ToneRingPlayer joins its cadence thread before close(), so _samples is still set
        // whenever a step gets here.
        if (_stream)
            _stream->play(_samples->data(), _samples->size() * sizeof(int16_t));
    }
    void reset() override {
        std::lock_guard lock(_mutex);
        if (_stream)
            _stream->flush();
    }
    void close() override {
        std::lock_guard lock(_mutex);
        if (_stream)
            _stream->flush();
        _samples = nullptr;
    }
    bool select(const std::string& name) override {
        std::lock_guard lock(_mutex);
        // Only the name changes here. A stream that is playing stays on its old sink until the
        // next open() compares the two names.
        return selectSink("RingPlayer: ", name, _sink);
    }

private:
    std::mutex _mutex;
    std::string _sink;
    // The sink _stream was opened for, which may lag behind _sink.
    std::string _streamSink;
    std::unique_ptr<pulse::PlaybackStream> _stream;
    const std::vector<int16_t>* _samples = nullptr;
};

// The stream plays the 100 ms buffer by itself; "stop" flushes what is left of it.
class PulseDtmfOutput final : public DtmfOutput {
public:
    bool ensureDevice() override {
        if (_stream && _stream->good())
            return true;
        _stream = pulse::PlaybackStream::open(pulse::sharedClient(), spec(PA_SAMPLE_S16LE, 1),
                                              _sink, "DTMF tone");
        if (!_stream)
            debugLine("DTMF: Failed to open output device");
        return bool(_stream);
    }
    bool play(const std::vector<int16_t>& samples) override {
        // Keeps its own copy, so the caller's vector need not outlive the call, unlike in the ring
        // and ping outputs.
        _samples = samples;
        // Needs a stream, so ensureDevice() must have returned true first. The length is in bytes:
        // 100 ms of mono is 4410 samples, or 8820 bytes.
        _stream->play(_samples.data(), _samples.size() * sizeof(int16_t));
        return true;
    }
    void stop() override {
        if (_stream)
            _stream->flush();
    }
    void select(const std::string& name) override {
        const std::string previous = _sink;
        debugLine("DTMF: Setting device via friendly name: " + name);
        // Unlike the ring output, an unknown name drops the earlier selection and falls back to
        // the server's default.
        if (!selectSink("DTMF: ", name, _sink))
            _sink.clear();
        // The stream is replaced even when the same sink was chosen again; the log line below then
        // still says NO, as it compares names only.
        _stream.reset();
        ensureDevice();
        debugLine(std::string("DTMF: Device GUID changed: ") + (previous != _sink ? "YES" : "NO"));
    }

private:
    std::string _sink;
    std::unique_ptr<pulse::PlaybackStream> _stream;
    std::vector<int16_t> _samples;
};

// Holds a stream only from prepare() to release(), with no reuse between runs. play() and
// silence() come from the ping thread, the other two from the caller's.
class PulsePingOutput final : public PingOutput {
public:
    bool prepare(const std::vector<float>& samples) override {
        std::lock_guard lock(_mutex);
        _stream = pulse::PlaybackStream::open(pulse::sharedClient(), spec(PA_SAMPLE_FLOAT32LE, 2),
                                              "", "Reconnection ping");
        // Set even when the open failed; TonePingPlayer answers a false with release(), which
        // clears it.
        _samples = &samples;
        return bool(_stream);
    }
    void play() override {
        std::lock_guard lock(_mutex);
        if (_stream)
            _stream->play(_samples->data(), _samples->size() * sizeof(float));
    }
    void silence() override {
        std::lock_guard lock(_mutex);
        if (_stream)
            _stream->flush();
    }
    void release() override {
        std::lock_guard lock(_mutex);
        // The stream goes before the samples do: TonePingPlayer empties its vector only after this
        // returns.
        _stream.reset();
        _samples = nullptr;
    }

private:
    std::mutex _mutex;
    std::unique_ptr<pulse::PlaybackStream> _stream;
    const std::vector<float>* _samples = nullptr;
};

}  // namespace

RingPlayer& RingPlayer::instance() {
    // Built on the first call, and once only even if several threads arrive together.
    static ToneRingPlayer player(std::make_unique<PulseToneOutput>());
    return player;
}

DtmfTonePlayer& DtmfTonePlayer::instance() {
    static ToneDtmfPlayer player(std::make_unique<PulseDtmfOutput>());
    return player;
}

ReconnectionPingPlayer& ReconnectionPingPlayer::instance() {
    static TonePingPlayer player(std::make_unique<PulsePingOutput>());
    return player;
}

std::unique_ptr<ToneOutput> makePlatformToneOutput() {
    // Each call makes a separate output with its own stream and selection, so choosing a device on
    // it leaves the process-wide player alone.
    return std::make_unique<PulseToneOutput>();
}
std::unique_ptr<DtmfOutput> makePlatformDtmfOutput() {
    return std::make_unique<PulseDtmfOutput>();
}
std::unique_ptr<PingOutput> makePlatformPingOutput() {
    return std::make_unique<PulsePingOutput>();
}

}  // namespace vennari_kit
