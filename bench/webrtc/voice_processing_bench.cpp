// The capture's voice processing alone, without a call or a sound server: one end's microphone
// and echo reference fed frame by frame (20 ms, as the capture hands them on) for a number of
// seconds, and the CPU it took per second of audio. Under callgrind its instruction counts are
// stable on a busy machine, which the call's own figures are not.
// Usage: voice_processing_bench [seconds, default 60]
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/webrtc/voice_processing.h"

using namespace vennari::webrtc;

namespace {

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The far end's voice: tones of 250 ms with 50 ms pauses, as the echo tests play.
int16_t farVoice(size_t i) {
    static const double tones[] = {400, 550, 700, 850, 1000};
    const size_t slot = i / 14400, within = i % 14400;
    if (within >= 12000)
        return 0;
    return int16_t(0.3 * 32767 * std::sin(6.283185307179586 * tones[slot % 5] * double(i) / 48000));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    constexpr size_t kFrame = 960;
    constexpr size_t kEchoDelay = 4800;  // 100 ms
    std::string why;
    auto processor = VoiceProcessor::create({}, why);
    if (!processor) {
        std::fprintf(stderr, "voice_processing_bench: %s\n", why.c_str());
        return 1;
    }
    std::vector<int16_t> reference(kFrame), microphone(kFrame);
    unsigned noise = 1;
    const size_t frames = size_t(seconds) * 50;
    const double start = threadCpuSeconds();
    for (size_t f = 0; f < frames; ++f) {
        for (size_t k = 0; k < kFrame; ++k) {
            const size_t i = f * kFrame + k;
            reference[k] = farVoice(i);
            noise = noise * 1103515245 + 12345;
            // The echo 10 dB down, 100 ms late, over a little room noise.
            microphone[k] = int16_t((i >= kEchoDelay ? farVoice(i - kEchoDelay) * 0.316 : 0) +
                                    int((noise >> 16) % 200) - 100);
        }
        processor->reference(reference.data(), kFrame);
        processor->process(microphone.data(), kFrame);
    }
    const double cpu = threadCpuSeconds() - start;
    std::printf(
        "voice processing of one end: %.2f%% of one core (%.3f s of CPU for %d s of audio)\n",
        100 * cpu / seconds, cpu, seconds);
    return 0;
}
