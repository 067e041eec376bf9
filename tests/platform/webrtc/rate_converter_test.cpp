// The voice processing's rate conversion (48 kHz to 16 kHz and back): blocks of any length come
// out as exactly up/down samples each over time, a tone in the pass band keeps its level and
// phase-locked frequency, and what lies above the lower rate's band is removed, not folded back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/webrtc/rate_converter.h"

namespace vennari::webrtc {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Case {
    int up, down, inputRate;
    double tone;       // Hz
    double amplitude;  // expected at the output, of 10000 in
};

// The level of `tone` in `samples` at `rate` (its quadrature sums), past the first quarter.
double toneLevel(const std::vector<int16_t>& samples, double tone, double rate) {
    double c = 0, s = 0;
    const size_t from = samples.size() / 4;
    for (size_t i = from; i < samples.size(); ++i) {
        c += samples[i] * std::cos(2 * kPi * tone * double(i) / rate);
        s += samples[i] * std::sin(2 * kPi * tone * double(i) / rate);
    }
    return 2 * std::hypot(c, s) / double(samples.size() - from);
}

TEST(RateConverter, KeepsTheBandAndTheCountAndRemovesWhatIsAbove) {
    const Case cases[] = {
        {1, 3, 48000, 1000, 10000},                           // the capture and the reference, down
        {3, 1, 16000, 1000, 10000},                           // the processed capture, back up
        {1, 3, 48000, 6000, 10000},                           // near the top of the kept band
        {3, 1, 16000, 6000, 10000}, {1, 3, 48000, 12000, 0},  // above it: would fold to 4 kHz
        {2, 3, 48000, 3000, 10000}, {3, 2, 32000, 3000, 10000},
    };
    // Block sizes as the sound server hands them: any length, down to one sample.
    const size_t blocks[] = {1, 7, 160, 333, 960, 17};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << "/" << c.down << " at " << c.tone << " Hz");
        std::vector<int16_t> in(size_t(c.inputRate));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = int16_t(10000 * std::sin(2 * kPi * c.tone * double(i) / c.inputRate));
        RateConverter converter(c.up, c.down);
        std::vector<int16_t> out;
        for (size_t fed = 0, b = 0; fed < in.size(); ++b) {
            const size_t n = std::min(blocks[b % std::size(blocks)], in.size() - fed);
            converter.convert(in.data() + fed, n, out);
            fed += n;
        }
        EXPECT_EQ(out.size(), in.size() * size_t(c.up) / size_t(c.down));
        const double outputRate = double(c.inputRate) * c.up / c.down;
        const double level = toneLevel(out, c.tone, outputRate);
        // Flat within 0.5 dB up to three quarters of the lower rate's band.
        if (c.amplitude > 0)
            EXPECT_LT(std::abs(20 * std::log10(level / c.amplitude)), 0.5) << level;
        else
            EXPECT_LT(20 * std::log10(std::max(1.0, double(level)) / 10000), -40.0)
                << "the tone's alias: " << toneLevel(out, outputRate - c.tone, outputRate);
    }
}

}  // namespace
}  // namespace vennari::webrtc
