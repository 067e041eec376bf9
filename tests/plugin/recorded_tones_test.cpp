// Every tone measured at the sound server: recorded from a null sink's monitor and checked for
// its frequencies and its cadence, and played on the sink chosen by name rather than the default.
#include <gtest/gtest.h>

#include <chrono>

#include "plugin/dtmf_player.h"
#include "plugin/ping_player.h"
#include "plugin/platform_outputs.h"
#include "plugin/ring_player.h"
#include "tests/plugin/sound_server.h"
#include "tests/plugin/tone_analysis.h"

namespace vennari_kit::testing {
namespace {

using namespace std::chrono_literals;

// Compared with raw 16-bit sample values held as doubles, so the scale runs to 32767 and not to 1.
constexpr double kLoud = 500;  // RMS of the quietest tone is several thousand
// Allowance for late thread wake-ups on a loaded machine and the server's 20 ms of buffering
// at each edge; the cadences differ by far more.
constexpr double kSlackMs = 100;

// All tests share one server, started before the first and stopped after the last. The outcome of
// the start is kept in static members because the suite's set-up has no test object; SetUp then
// turns a failed start into a failure of each test before its body runs.
class RecordedTones : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ok = startSoundServer(error);
        if (!ok)
            message = error;
    }
    static void TearDownTestSuite() { stopSoundServer(); }
    void SetUp() override { ASSERT_TRUE(ok) << message; }

    // The on and off stretches from the first tone onwards, trailing silence dropped.
    static std::vector<Segment> cadence(const std::vector<double>& samples) {
        // How long the silence before the first tone lasts depends on when the player was started,
        // so it says nothing about the cadence. As segments() merges equal neighbours, what
        // remains alternates and both starts and ends with sound: even indices are tones, odd ones
        // pauses, and three beeps give five segments.
        auto all = segments(samples, kLoud);
        while (!all.empty() && !all.front().on)
            all.erase(all.begin());
        while (!all.empty() && !all.back().on)
            all.pop_back();
        return all;
    }
    // Only the leading segments are compared; further ones may follow, and the last one may have
    // been cut off by the end of the recording. A failed ASSERT leaves just this helper, not the
    // test, so the tests check the size themselves before they index.
    static void expectDurations(const std::vector<Segment>& got,
                                const std::vector<double>& wantMs) {
        ASSERT_GE(got.size(), wantMs.size());
        for (size_t i = 0; i < wantMs.size(); ++i) {
            EXPECT_EQ(got[i].on, i % 2 == 0) << "segment " << i;
            EXPECT_NEAR(got[i].ms(), wantMs[i], kSlackMs) << "segment " << i;
        }
    }
    // The wanted frequencies stand far above every other probe in the middle of the segment.
    static void expectFrequencies(const std::vector<double>& samples, const Segment& s,
                                  std::vector<double> want, std::vector<double> others) {
        // A fifth is left out at each end, because the segment's edges are only known to a 5 ms
        // block and may include silence. A 200 ms beep of 8820 samples is thus measured over its
        // middle 5292.
        const size_t margin = s.length / 5;
        const size_t b = s.begin + margin, e = s.begin + s.length - margin;
        for (double f : want) {
            const double p = power(samples, b, e, f);
            for (double o : others)
                EXPECT_GT(p, 30 * power(samples, b, e, o)) << f << " Hz against " << o << " Hz";
        }
    }

    static inline bool ok = false;
    static inline std::string message;
};

// Frequencies to compare a tone against. Each test takes out the ones it expects and also close
// neighbours, such as 408 next to 400, whose power a short stretch does not separate clearly.
const std::vector<double> kProbes = {350, 400, 408, 440,  450,  480,  620, 697,
                                     770, 852, 941, 1209, 1336, 1477, 2000};
std::vector<double> without(std::vector<double> all, std::vector<double> drop) {
    // Exact comparison of doubles works because both lists are written with the same whole
    // numbers.
    std::erase_if(all,
                  [&](double f) { return std::find(drop.begin(), drop.end(), f) != drop.end(); });
    return all;
}

TEST_F(RecordedTones, UsRingBackIs440And480HzTwoSecondsOnThreeOff) {
    ToneRingPlayer player(makePlatformToneOutput());
    MonitorRecorder rec(kBuiltIn);
    // Waiting for data before the tone starts puts its onset inside the recording. It also shows
    // that samples arrive while the sink is silent, which recordFor() relies on during the pauses.
    ASSERT_TRUE(rec.started());
    player.startRing("RingLocale.US");
    // One round takes 2000 + 3000 ms, so 600 ms remain in which the next ring must show up as the
    // third segment.
    ASSERT_TRUE(rec.recordFor(5600ms));
    player.stopRing();
    const auto samples = rec.stop();
    const auto got = cadence(samples);
    expectDurations(got, {2000, 3000});
    ASSERT_GE(got.size(), 3u);  // and it rings again
    expectFrequencies(samples, got[0], {440, 480}, without(kProbes, {440, 450, 480, 408}));
}

TEST_F(RecordedTones, UkRingBackIs400And450HzInItsDoubleCadence) {
    ToneRingPlayer player(makePlatformToneOutput());
    MonitorRecorder rec(kBuiltIn);
    ASSERT_TRUE(rec.started());
    player.startRing("RingLocale.UK");
    // The four steps add up to 3100 ms; the other 300 ms let the repeat begin as the fifth
    // segment.
    ASSERT_TRUE(rec.recordFor(3400ms));
    player.stopRing();
    const auto samples = rec.stop();
    const auto got = cadence(samples);
    expectDurations(got, {500, 100, 500, 2000});
    ASSERT_GE(got.size(), 5u);
    expectFrequencies(samples, got[0], {400, 450}, without(kProbes, {400, 408, 440, 450}));
    expectFrequencies(samples, got[2], {400, 450}, without(kProbes, {400, 408, 440, 450}));
}

TEST_F(RecordedTones, ErrorToneIsThreeBeepsOf408Hz) {
    ToneRingPlayer player(makePlatformToneOutput());
    MonitorRecorder rec(kBuiltIn);
    ASSERT_TRUE(rec.started());
    player.playErrorTone();
    // The beeps and pauses take 800 ms. The remaining 400 ms would reveal a fourth beep and give
    // the player time to finish without a stop.
    ASSERT_TRUE(rec.recordFor(1200ms));
    EXPECT_FALSE(player.playing());  // it ended by itself
    const auto samples = rec.stop();
    const auto got = cadence(samples);
    ASSERT_EQ(got.size(), 5u);
    expectDurations(got, {200, 100, 200, 100, 200});
    for (size_t i : {0u, 2u, 4u})
        expectFrequencies(samples, got[i], {408}, without(kProbes, {400, 408, 440}));
}

TEST_F(RecordedTones, CallWaitingIsTwo440HzBeepsOneSecondApart) {
    ToneRingPlayer player(makePlatformToneOutput());
    MonitorRecorder rec(kBuiltIn);
    ASSERT_TRUE(rec.started());
    player.playCallWaitingTone();
    ASSERT_TRUE(rec.recordFor(1900ms));
    const auto samples = rec.stop();
    const auto got = cadence(samples);
    ASSERT_EQ(got.size(), 3u);
    // From onset to onset this is 200 + 800 ms, the one second of the test's name.
    expectDurations(got, {200, 800, 200});
    expectFrequencies(samples, got[2], {440}, without(kProbes, {408, 440, 450}));
}

TEST_F(RecordedTones, EachDtmfKeySoundsItsTwoFrequenciesFor100Ms) {
    const std::tuple<const char*, double, double> keys[] = {
        {"1", 697, 1209}, {"2", 697, 1336}, {"3", 697, 1477}, {"4", 770, 1209},
        {"5", 770, 1336}, {"6", 770, 1477}, {"7", 852, 1209}, {"8", 852, 1336},
        {"9", 852, 1477}, {"*", 941, 1209}, {"0", 941, 1336}, {"#", 941, 1477},
    };
    // 1633 Hz belongs to no key in the table, so it stays among the unwanted frequencies for each
    // of them.
    const std::vector<double> dtmf = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    ToneDtmfPlayer player(makePlatformDtmfOutput());
    MonitorRecorder rec(kBuiltIn);
    ASSERT_TRUE(rec.started());
    for (const auto& key : keys) {
        player.startTone(std::get<0>(key));
        // Longer than the 100 ms tone, so the next key does not cut this one and a pause separates
        // the two, even where neighbouring keys share a frequency.
        ASSERT_TRUE(rec.recordFor(250ms));
    }
    player.stopTone();
    const auto samples = rec.stop();
    const auto got = cadence(samples);
    // Twelve tones with eleven pauses between them; key i is therefore segment 2 * i.
    ASSERT_EQ(got.size(), 23u);
    for (size_t i = 0; i < 12; ++i) {
        const auto& [key, low, high] = keys[i];
        // The general slack of 100 ms would accept almost any length here, so a tighter one is
        // used.
        EXPECT_NEAR(got[2 * i].ms(), 100, 40) << key;
        expectFrequencies(samples, got[2 * i], {low, high}, without(dtmf, {low, high}));
    }
}

TEST_F(RecordedTones, ReconnectionPingIs2000HzEveryTwoAndAHalfSeconds) {
    TonePingPlayer player(makePlatformPingOutput());
    MonitorRecorder rec(kBuiltIn);
    ASSERT_TRUE(rec.started());
    ASSERT_TRUE(player.start());
    // Pings are due at 0, 2500 and 5000 ms and last 80 ms, so the third ends about 220 ms before
    // the recording does.
    ASSERT_TRUE(rec.recordFor(5300ms));
    player.stop();
    const auto samples = rec.stop();
    const auto got = cadence(samples);
    ASSERT_EQ(got.size(), 5u);  // three pings
    for (size_t i : {0u, 2u, 4u}) {
        EXPECT_NEAR(got[i].ms(), 80, 40);
        expectFrequencies(samples, got[i], {2000}, without(kProbes, {2000}));
    }
    // Measured from onset to onset in samples, so the length of the ping does not enter; 2500 ms
    // are 110250 samples.
    EXPECT_NEAR((got[2].begin - got[0].begin) * 1000.0 / 44100, 2500, kSlackMs);
    EXPECT_NEAR((got[4].begin - got[2].begin) * 1000.0 / 44100, 2500, kSlackMs);
}

TEST_F(RecordedTones, TonesPlayOnTheSinkChosenByNameNotOnTheDefault) {
    ToneRingPlayer ring(makePlatformToneOutput());
    ToneDtmfPlayer dtmf(makePlatformDtmfOutput());
    ring.setOutputDevice(kHeadsetDescription);  // by description
    dtmf.setOutputDevice(kHeadset);             // by sink name
    MonitorRecorder headset(kHeadset);
    MonitorRecorder builtIn(kBuiltIn);
    ASSERT_TRUE(headset.started());
    ASSERT_TRUE(builtIn.started());
    ring.playErrorTone();
    // Outlasts the 800 ms error tone, so the key sounds after it: five segments, a pause and the
    // key make the seven expected below.
    ASSERT_TRUE(headset.recordFor(1000ms));
    dtmf.startTone("5");
    ASSERT_TRUE(headset.recordFor(300ms));
    const auto onHeadset = cadence(headset.stop());
    const auto onBuiltIn = cadence(builtIn.stop());
    EXPECT_EQ(onHeadset.size(), 7u);  // three beeps and the key
    // An empty cadence means that no block was loud. This counts as proof only because
    // builtIn.started() has shown that the default sink was being recorded.
    EXPECT_TRUE(onBuiltIn.empty());
}

}  // namespace
}  // namespace vennari_kit::testing
