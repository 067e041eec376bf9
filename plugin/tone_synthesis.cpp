/*
 * Computes the sample buffers of the tones and finds the frequencies behind a keypad key. The
 * generators evaluate sines at sample index over kSampleRate, starting at phase zero, and return a
 * new buffer. The only state kept between calls is the constant key table.
 */
#include "plugin/tone_synthesis.h"

#include <cmath>
#include <map>

namespace vennari_kit::tones {

std::vector<int16_t> stereoDualTone(double f1, double f2, uint32_t bytes) {
    // A frame is two 16-bit samples, so bytes beyond a multiple of four are dropped; kBeepBytes,
    // 35280, gives 8820 frames or 0.2 s.
    const uint32_t frames = bytes / 4;
    std::vector<int16_t> out(size_t(frames) * 2);
    for (uint32_t k = 0; k < frames; ++k) {
        const double t = k / double(kSampleRate);
        // The two sines add up to at most 2, so the peak is 2 * 0.25 * 32767, about 16383, and the
        // cast stays within int16_t.
        const auto sample =
            int16_t((std::sin(kTwoPi * f1 * t) + std::sin(kTwoPi * f2 * t)) * 0.25 * 32767);
        out[2 * k] = sample;
        out[2 * k + 1] = sample;
    }
    return out;
}

std::vector<int16_t> stereoTone(double f, uint32_t bytes) {
    const uint32_t frames = bytes / 4;
    std::vector<int16_t> out(size_t(frames) * 2);
    for (uint32_t k = 0; k < frames; ++k) {
        const double t = k / double(kSampleRate);
        const auto sample = int16_t(std::sin(kTwoPi * f * t) * 0.25 * 32767);
        out[2 * k] = sample;
        out[2 * k + 1] = sample;
    }
    return out;
}

std::vector<int16_t> monoDualTone(double low, double high, uint32_t samples) {
    std::vector<int16_t> out(samples);
    for (uint32_t k = 0; k < samples; ++k) {
        const double t = k / double(kSampleRate);
        out[k] = int16_t((std::sin(kTwoPi * low * t) + std::sin(kTwoPi * high * t)) * 0.25 * 32767);
    }
    return out;
}

std::vector<float> pingSamples() {
    std::vector<float> out(size_t(kPingFrames) * 2);
    for (uint32_t n = 0; n < kPingFrames; ++n) {
        const double t = n / double(kSampleRate);
        double envelope = 1.0;
        if (t < 0.01) {
            envelope = t / 0.01;
        } else if (t > 0.07) {
            // The last frame, 3527, lies at about 0.07998 s, so the gain falls close to zero
            // without going negative.
            envelope = (0.08 - t) / 0.01;
        }
        const auto value = float(std::sin(kTwoPi * 2000.0 * t) * envelope * 0.15);
        out[2 * n] = value;
        out[2 * n + 1] = value;
    }
    return out;
}

// The pointer refers to an entry of the static table, so the caller must not free it.
const DtmfPair* dtmfFrequencies(const std::string& key) {
    static const std::map<std::string, DtmfPair> table = {
        {"1", {697, 1209}}, {"2", {697, 1336}}, {"3", {697, 1477}}, {"4", {770, 1209}},
        {"5", {770, 1336}}, {"6", {770, 1477}}, {"7", {852, 1209}}, {"8", {852, 1336}},
        {"9", {852, 1477}}, {"*", {941, 1209}}, {"0", {941, 1336}}, {"#", {941, 1477}},
    };
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace vennari_kit::tones
