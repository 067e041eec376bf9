// How long after the call a tone is heard, and how long after a stop it goes quiet (and how long
// the stop call itself blocks), measured at a null sink's monitor of a private sound server.
// Target: under 20 ms each.
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/dtmf_player.h"
#include "plugin/ping_player.h"
#include "plugin/platform_outputs.h"
#include "plugin/ring_player.h"

using namespace vennari_kit;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const char* kSink = "alsa_output.pci-0000_00_1f.3.analog-stereo";
std::string g_dir;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(("timeout 20 " + command + " 2>&1").c_str(), "r");
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe))
        out += buf;
    if (pipe)
        pclose(pipe);
    return out;
}

// Reads the monitor in 2 ms chunks; remembers when each chunk's last sample was captured and
// whether the chunk was loud.
class Monitor {
public:
    Monitor() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), kChunk * 2};
        const std::string device = std::string(kSink) + ".monitor";
        _stream = pa_simple_new(nullptr, "latency bench", PA_STREAM_RECORD, device.c_str(),
                                "monitor", &spec, nullptr, &attr, nullptr);
        if (_stream)
            _thread = std::thread([this] { read(); });
    }
    ~Monitor() {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        if (_stream)
            pa_simple_free(_stream);
    }
    bool ok() const { return _stream != nullptr; }
    // The recording starts with a backlog; timings mean something once it has drained.
    bool settle() {
        for (int i = 0; i < 1000; ++i) {
            if (_latencyUs.load() < 5000)
                return true;
            // fixed wait: the pause between two looks at the recording thread's latency, which
            // it posts nowhere.
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The first moment after `from` at which the monitor was loud (or quiet), waiting at most
    // `limit`.
    std::optional<Clock::time_point> first(bool loud, Clock::time_point from,
                                           std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            {
                std::lock_guard l(_m);
                for (const auto& c : _chunks) {
                    if (c.at > from && c.loud == loud)
                        return c.at;
                }
            }
            // fixed wait: the pause between two looks at the chunks the recording thread adds,
            // which it posts nowhere; a millisecond, the grain of the latencies measured.
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
    void clear() {
        std::lock_guard l(_m);
        _chunks.clear();
    }

private:
    static constexpr uint32_t kChunk = 88;  // 2 ms
    struct Chunk {
        Clock::time_point at;
        bool loud;
    };
    void read() {
        int16_t buf[kChunk];
        while (!_stop) {
            if (pa_simple_read(_stream, buf, sizeof buf, nullptr) < 0)
                return;
            const auto now = Clock::now();
            const pa_usec_t latency = pa_simple_get_latency(_stream, nullptr);
            double sum = 0;
            for (int16_t s : buf)
                sum += double(s) * s;
            const bool loud = std::sqrt(sum / kChunk) > 500;
            _latencyUs.store(latency);
            std::lock_guard l(_m);
            _chunks.push_back({now - std::chrono::microseconds(latency), loud});
        }
    }
    pa_simple* _stream = nullptr;
    std::atomic<bool> _stop{false};
    std::atomic<uint64_t> _latencyUs{~uint64_t(0)};
    std::thread _thread;
    std::mutex _m;
    std::vector<Chunk> _chunks;
};

struct Series {
    const char* name;
    std::vector<double> ms;
    void add(std::optional<Clock::time_point> at, Clock::time_point from) {
        ms.push_back(at ? std::chrono::duration<double, std::milli>(*at - from).count() : 1e9);
    }
    void addDuration(Clock::duration d) {
        ms.push_back(std::chrono::duration<double, std::milli>(d).count());
    }
    void print() {
        if (std::getenv("BENCH_VERBOSE")) {
            for (double v : ms)
                std::printf("%s %.1f\n", name, v);
        }
        std::sort(ms.begin(), ms.end());
        const double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
        std::printf("| %-52s | %6.1f ms | %6.1f ms | %6.1f ms | %s |\n", name, ms[ms.size() / 2],
                    p90, ms.back(), p90 < 20 ? "yes" : "NO");
    }
};

}  // namespace

int main() {
    g_dir = std::string(VENNARI_BINARY_DIR) + "/bench/pulse-" + std::to_string(getpid());
    const std::string script = std::string(VENNARI_SOURCE_DIR) + "/scripts/world/pulseaudio";
    const std::string out = run(script + " start " + g_dir);
    const auto at = out.find("PULSE_SERVER=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "no sound server: %s\n", out.c_str());
        return 1;
    }
    setenv("PULSE_SERVER", out.substr(at + 13, out.find('\n', at) - at - 13).c_str(), 1);
    int status = 0;
    {
        Monitor monitor;
        if (!monitor.ok() || !monitor.settle()) {
            std::fprintf(stderr, "cannot record the monitor\n");
            status = 1;
        } else {
            ToneRingPlayer ring(makePlatformToneOutput());
            ToneDtmfPlayer dtmf(makePlatformDtmfOutput());
            TonePingPlayer ping(makePlatformPingOutput());
            Series ringOnset{"ring-back onset (call to sound)"},
                ringCut{"ring-back stop during a tone (call to silence)"},
                ringBlock{"ring-back stop in a 3 s pause (call returns)"},
                errorOnset{"error tone onset"}, dtmfOnset{"DTMF key onset"},
                pingOnset{"reconnection ping onset"},
                pingBlock{"reconnection ping stop in its pause (call returns)"};
            // The first tone of the process also connects to the server and makes its stream.
            Series first{"first ring-back of the process (connects first)"};
            auto start = Clock::now();
            ring.startRing("RingLocale.US");
            first.add(monitor.first(true, start, 1s), start);
            ring.stopRing();
            dtmf.startTone("1");
            // fixed wait: the first key sounds for a span of real time before the runs begin.
            std::this_thread::sleep_for(300ms);
            for (int i = 0; i < 20; ++i) {
                monitor.clear();
                auto t0 = Clock::now();
                ring.startRing("RingLocale.US");
                ringOnset.add(monitor.first(true, t0, 1s), t0);
                // fixed wait: the ring-back plays half a second of real time before its cut is
                // timed.
                std::this_thread::sleep_for(500ms);
                t0 = Clock::now();
                ring.stopRing();
                ringCut.add(monitor.first(false, t0, 1s), t0);

                ring.startRing("RingLocale.US");
                // fixed wait: the stop is timed inside the cadence's 3 s pause of real time.
                std::this_thread::sleep_for(2300ms);
                t0 = Clock::now();
                ring.stopRing();
                ringBlock.addDuration(Clock::now() - t0);

                // fixed wait: a gap of real time between two measured sounds.
                std::this_thread::sleep_for(100ms);
                t0 = Clock::now();
                ring.playErrorTone();
                errorOnset.add(monitor.first(true, t0, 1s), t0);
                // fixed wait: the error tone plays out in real time.
                std::this_thread::sleep_for(900ms);
                ring.stopRing();

                t0 = Clock::now();
                dtmf.startTone("5");
                dtmfOnset.add(monitor.first(true, t0, 1s), t0);

                t0 = Clock::now();
                ping.start();
                pingOnset.add(monitor.first(true, t0, 1s), t0);
                // fixed wait: the ping plays half a second of real time before its stop is timed.
                std::this_thread::sleep_for(500ms);
                t0 = Clock::now();
                ping.stop();
                pingBlock.addDuration(Clock::now() - t0);
            }
            std::printf(
                "| measure (20 runs) | median | 90th percentile | max | 90th under 20 ms "
                "|\n|---|---|---|---|---|\n");
            first.print();
            for (auto* s : {&ringOnset, &ringCut, &ringBlock, &errorOnset, &dtmfOnset, &pingOnset,
                            &pingBlock})
                s->print();
        }
    }
    run(script + " stop " + g_dir);
    return status;
}
