// The players' logic over recording fakes of the platform outputs, and the tone synthesis they
// hand to those outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "plugin/dtmf_player.h"
#include "plugin/ping_player.h"
#include "plugin/ring_player.h"
#include "plugin/tone_synthesis.h"
#include "tests/plugin/tone_analysis.h"
#include "tests/support/poll.h"

namespace vennari_kit {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <class Pred>
bool eventually(Pred done) {
    return vennari::test::pollUntil(done);
}

// What the fake output was asked to do, in order. The player's cadence thread adds events while
// the test counts them, hence the mutex.
struct ToneLog {
    std::mutex m;
    std::vector<std::string> events;
    std::vector<size_t> openedBytes;
    std::vector<std::string> devices;
    void add(std::string e) {
        std::lock_guard l(m);
        events.push_back(std::move(e));
    }
    size_t count(const std::string& e) {
        std::lock_guard l(m);
        return size_t(std::count(events.begin(), events.end(), e));
    }
};

class FakeToneOutput final : public ToneOutput {
public:
    explicit FakeToneOutput(ToneLog& log) : _log(log) {}
    // Records the device in use at the moment of opening, so `devices` has one entry for each
    // successful open and not for each selection. Sizes are kept in bytes, two for a sample, to
    // compare with the tones' byte constants. A refused open leaves no trace in the log.
    bool open(const std::vector<int16_t>& samples) override {
        if (failOpen)
            return false;
        std::lock_guard l(_log.m);
        _log.events.push_back("open");
        _log.openedBytes.push_back(samples.size() * 2);
        _log.devices.push_back(_device);
        return true;
    }
    void write() override { _log.add("write"); }
    void reset() override { _log.add("reset"); }
    void close() override { _log.add("close"); }
    bool select(const std::string& name) override {
        // True unless the name begins with "known": "unknown speaker" contains the word at index 2
        // and is still refused.
        if (name.rfind("known", 0) != 0)
            return false;
        _device = name;
        return true;
    }
    bool failOpen = false;

private:
    ToneLog& _log;
    std::string _device = "default";
};

// Members are destroyed in reverse order, so the player goes before the log that its output writes
// to. `output` points to the fake that the player owns and is valid only as long as the player is.
struct RingPlayerTest : ::testing::Test {
    ToneLog log;
    FakeToneOutput* output = nullptr;
    std::unique_ptr<ToneRingPlayer> player;
    void SetUp() override {
        auto out = std::make_unique<FakeToneOutput>(log);
        output = out.get();
        player = std::make_unique<ToneRingPlayer>(std::move(out));
    }
};

// The match is exact and case-sensitive: another spelling, another locale or an empty text falls
// back to the UK tone. Each round has to stop the ring, since a start during playback is ignored
// and would open nothing.
TEST_F(RingPlayerTest, OnlyTheUsLocaleGivesTheUsRingBack) {
    const std::pair<const char*, size_t> cases[] = {
        {"RingLocale.US", tones::kUsRingBytes}, {"RingLocale.UK", tones::kUkRingBytes},
        {"en-US", tones::kUkRingBytes},         {"", tones::kUkRingBytes},
        {"ringlocale.us", tones::kUkRingBytes},
    };
    for (const auto& [locale, bytes] : cases) {
        player->startRing(locale);
        EXPECT_TRUE(player->playing()) << locale;
        player->stopRing();
        EXPECT_FALSE(player->playing());
        EXPECT_EQ(log.openedBytes.back(), bytes) << locale;
    }
}

TEST_F(RingPlayerTest, RequestsWhilePlayingAreIgnoredAndWorkAfterAStop) {
    player->startRing("RingLocale.UK");
    player->startRing("RingLocale.US");
    player->playErrorTone();
    player->playCallWaitingTone();
    // One entry means that none of the three later requests opened the device, neither the other
    // locale nor the two short tones.
    EXPECT_EQ(log.openedBytes, std::vector<size_t>{tones::kUkRingBytes});
    player->stopRing();
    player->playErrorTone();
    EXPECT_EQ(log.openedBytes.back(), tones::kBeepBytes);
    player->stopRing();
}

TEST_F(RingPlayerTest, StopEndsTheCadenceAtOnceAndClosesTheDevice) {
    player->startRing("RingLocale.US");  // first silence only after 2 s
    // Waits until the cadence thread has begun its first tone, so that the stop arrives in the
    // middle of the 2 s step and not before the thread has done anything.
    ASSERT_TRUE(eventually([&] { return log.count("write") == 1; }));
    player->stopRing();  // returns without waiting for the 2 s step
    EXPECT_FALSE(player->playing());
    const size_t writes = log.count("write");
    EXPECT_EQ(log.count("close"), 1u);
    EXPECT_EQ(log.count("write"), writes);  // the cadence thread is gone: stopRing joined it
}

// Each of the three beeps is one write ended by one reset, the last one included. Ending by itself
// does not close the output; that is left to stopRing(), which therefore still has work to do when
// playing() is already false.
TEST_F(RingPlayerTest, ErrorToneBeepsThreeTimesThenEndsByItselfLeavingTheDeviceOpen) {
    player->playErrorTone();
    ASSERT_TRUE(eventually([&] { return !player->playing(); }));
    EXPECT_EQ(log.count("write"), 3u);
    EXPECT_EQ(log.count("reset"), 3u);
    EXPECT_EQ(log.count("close"), 0u);
    player->stopRing();  // releases the finished tone's device
    EXPECT_EQ(log.count("close"), 1u);
}

TEST_F(RingPlayerTest, CallWaitingBeepsTwice) {
    player->playCallWaitingTone();
    ASSERT_TRUE(eventually([&] { return !player->playing(); }));
    EXPECT_EQ(log.count("write"), 2u);
    EXPECT_EQ(log.openedBytes.back(), tones::kBeepBytes);
}

// A change of device during a ring shows as a second open with the same UK buffer, now on the new
// device. A name that is not found must not interrupt the ring, so no open is logged for it. When
// idle, the choice is only remembered, and the next tone opens on it.
TEST_F(RingPlayerTest, ANewDeviceCarriesOnTheRingInTheSameCadence) {
    player->startRing("RingLocale.UK");
    player->setOutputDevice("unknown speaker");  // not found: nothing changes
    EXPECT_EQ(log.devices, std::vector<std::string>{"default"});
    player->setOutputDevice("known headset");
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(log.devices, (std::vector<std::string>{"default", "known headset"}));
    EXPECT_EQ(log.openedBytes.back(), tones::kUkRingBytes);
    player->stopRing();
    player->setOutputDevice("known speaker");  // idle: only selects
    EXPECT_EQ(log.devices.size(), 2u);
    player->playErrorTone();
    EXPECT_EQ(log.devices.back(), "known speaker");
    player->stopRing();
}

// A failed open must leave the player idle with no cadence started; stopping afterwards has to be
// harmless.
TEST_F(RingPlayerTest, ADeviceThatDoesNotOpenPlaysNothing) {
    output->failOpen = true;
    player->startRing("RingLocale.US");
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(log.count("write"), 0u);
    player->stopRing();
}

// Keeps each buffer it is given, so that a test can analyse the sound itself, and counts the
// stops. Clearing `hasDevice` plays the part of a machine without an output.
class FakeDtmfOutput final : public DtmfOutput {
public:
    bool ensureDevice() override { return hasDevice; }
    bool play(const std::vector<int16_t>& samples) override {
        played.push_back(samples);
        return true;
    }
    void stop() override { ++stops; }
    void select(const std::string& name) override { selected.push_back(name); }
    bool hasDevice = true;
    std::vector<std::vector<int16_t>> played;
    int stops = 0;
    std::vector<std::string> selected;
};

TEST(DtmfPlayer, EachKeySoundsItsTwoFrequenciesFor100Ms) {
    const std::tuple<const char*, double, double> keys[] = {
        {"1", 697, 1209}, {"2", 697, 1336}, {"3", 697, 1477}, {"4", 770, 1209},
        {"5", 770, 1336}, {"6", 770, 1477}, {"7", 852, 1209}, {"8", 852, 1336},
        {"9", 852, 1477}, {"*", 941, 1209}, {"0", 941, 1336}, {"#", 941, 1477},
    };
    const double all[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    auto out = std::make_unique<FakeDtmfOutput>();
    auto* fake = out.get();
    ToneDtmfPlayer player(std::move(out));
    for (const auto& [key, low, high] : keys) {
        player.startTone(key);
        ASSERT_FALSE(fake->played.empty());
        const auto samples = testing::toDouble(fake->played.back());
        // 4410 samples are 100 ms at 44.1 kHz in one channel, unlike the ring tones, which are
        // stereo.
        ASSERT_EQ(samples.size(), 4410u) << key;
        const double lowPower = testing::power(samples, 0, samples.size(), low);
        const double highPower = testing::power(samples, 0, samples.size(), high);
        for (double f : all) {
            if (f == low || f == high)
                continue;
            // Both tones are compared separately; a sum would hide a key whose second frequency is
            // missing or far too weak.
            EXPECT_GT(lowPower, 50 * testing::power(samples, 0, samples.size(), f))
                << key << " vs " << f;
            EXPECT_GT(highPower, 50 * testing::power(samples, 0, samples.size(), f))
                << key << " vs " << f;
        }
    }
}

TEST(DtmfPlayer, KeysOutsideTheKeypadPlayNothingAndANewKeyCutsTheLast) {
    auto out = std::make_unique<FakeDtmfOutput>();
    auto* fake = out.get();
    ToneDtmfPlayer player(std::move(out));
    // "A" and "D" exist in the DTMF standard but are not played here, and a text of two keys is
    // refused as a whole.
    for (const char* key : {"A", "D", "12", "", "x"})
        player.startTone(key);
    EXPECT_TRUE(fake->played.empty());
    player.startTone("5");
    player.startTone("7");  // cuts "5" at once
    // The first key had nothing to cut, so only the second one caused a stop.
    EXPECT_EQ(fake->stops, 1);
    EXPECT_EQ(fake->played.size(), 2u);
    player.stopTone();
    player.stopTone();  // nothing the second time
    EXPECT_EQ(fake->stops, 2);
    player.startTone("#");
    player.setOutputDevice("Headset");  // a sounding tone stops before the device changes
    EXPECT_EQ(fake->stops, 3);
    EXPECT_EQ(fake->selected, std::vector<std::string>{"Headset"});
    fake->hasDevice = false;
    player.startTone("1");
    // Still "5", "7" and "#": without a device, the key never reaches play().
    EXPECT_EQ(fake->played.size(), 3u);
    EXPECT_FALSE(player.playing());
}

// A clock that moves only as the player's thread asks: a wait that ends by `until` is over at once,
// the clock set to its end; past `until` the time stands still and a wait lasts until the stop.
// The output moves it too, by the time it takes to play.
class HandClock final : public PingClock {
public:
    explicit HandClock(TimePoint until) : _until(until) {}
    TimePoint now() override { return _now; }
    bool waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   TimePoint when, const std::function<bool()>& stopped) override {
        // Blocks until the player is stopped and wakes this condition. Without this limit the
        // player's loop would run through ping after ping without pausing.
        if (when > _until) {
            wake.wait(lock, stopped);
            return true;
        }
        // The output may already have moved the clock past `when`; the maximum keeps it from
        // running backwards. The result is false unless a stop was requested, which tells the
        // player that the time has come.
        _now = std::max(_now, when);
        return stopped();
    }
    void pass(std::chrono::milliseconds time) { _now += time; }

private:
    const TimePoint _until;
    // Starts at zero, so a limit of 3 s is also 3 s after the start.
    TimePoint _now{};
};

class FakePingOutput final : public PingOutput {
public:
    bool prepare(const std::vector<float>& samples) override {
        ++prepares;
        size = samples.size();
        return voice;
    }
    // The order matters: the time is taken before the clock moves on, so it is the start of the
    // ping, and the counter goes up last. A test that sees the count reach 2 can thus rely on both
    // times being stored. The counter is atomic because the test polls it from another thread.
    void play() override {
        {
            std::lock_guard lock(mutex);
            playedAt.push_back(clock ? clock->now() : std::chrono::steady_clock::now());
        }
        if (clock)
            clock->pass(playTakes);
        ++plays;
    }
    void silence() override {}
    void release() override { ++releases; }
    // What prepare() returns; false makes the player's start fail.
    bool voice = true;
    HandClock* clock = nullptr;              // the player's, when it has a hand clock
    std::chrono::milliseconds playTakes{0};  // of that clock: a sound server slow to take the ping
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> playedAt;
    std::atomic<int> plays{0};
    int prepares = 0, releases = 0;
    size_t size = 0;
};

TEST(PingPlayer, StartsOnceStopsAtOnceAndStartsAfreshAfterAStop) {
    auto out = std::make_unique<FakePingOutput>();
    auto* fake = out.get();
    TonePingPlayer player(std::move(out));
    player.stop();  // without a start: nothing
    EXPECT_EQ(fake->releases, 0);
    EXPECT_TRUE(player.start());
    // A second start while running reports success but prepares nothing again, as the count of 1
    // shows.
    EXPECT_TRUE(player.start());
    EXPECT_EQ(fake->prepares, 1);
    // Two floats for each frame, one for each channel.
    EXPECT_EQ(fake->size, tones::kPingFrames * 2);
    ASSERT_TRUE(eventually([&] { return fake->plays.load() == 1; }));
    player.stop();  // inside the 2.42 s pause: returns at once
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(fake->releases, 1);
    EXPECT_TRUE(player.start());
    // The stop released the output, so a new start has to prepare it once more.
    EXPECT_EQ(fake->prepares, 2);
    player.stop();
    fake->voice = false;
    EXPECT_FALSE(player.start());
    EXPECT_FALSE(player.playing());
}

// The period runs from ping to ping: the time the output takes to play one (here 400 ms of the
// player's clock) does not push every later ping back.
TEST(PingPlayer, PingsKeepTheirPeriodWhenTheOutputIsSlowToPlay) {
    auto out = std::make_unique<FakePingOutput>();
    auto* fake = out.get();
    // Time enough for the second ping, even one pushed back, and not for a third.
    auto clock = std::make_unique<HandClock>(PingClock::TimePoint(3s));
    // The pointer is taken before the clock is moved into the player, which then owns it.
    fake->clock = clock.get();
    // The first ping is played at 0 and leaves the clock at 400 ms; the second is due at 2500 and
    // leaves it at 2900; the third, due at 5000, lies past the 3 s limit and waits for the stop. A
    // period counted from the end of playing would put the second at 2900, still within the limit,
    // so the test would fail on the difference and not on a missing ping.
    fake->playTakes = 400ms;
    TonePingPlayer player(std::move(out), std::move(clock));
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(eventually([&] { return fake->plays.load() == 2; }));
    player.stop();
    std::lock_guard lock(fake->mutex);
    ASSERT_EQ(fake->playedAt.size(), 2u);
    EXPECT_EQ(fake->playedAt[1] - fake->playedAt[0], 2500ms)
        << "the pause did not run from when the first was due";
}

TEST(ToneSynthesis, BuffersHaveTheirLengthsPeaksAndFrequencies) {
    const auto us = tones::stereoDualTone(440, 480, tones::kUsRingBytes);
    // 352800 bytes are 176400 samples or 88200 stereo frames: 2 s at 44.1 kHz.
    EXPECT_EQ(us.size() * 2, 352800u);
    EXPECT_EQ(us[0], 0);
    int16_t peak = 0;
    for (size_t i = 0; i < us.size(); ++i) {
        peak = std::max<int16_t>(peak, int16_t(std::abs(us[i])));
        // The channels are interleaved, so an odd index is the right sample of the frame whose
        // left one comes just before it.
        if (i % 2) {
            ASSERT_EQ(us[i], us[i - 1]);  // both channels carry the same sample
        }
    }
    // Half of the 16-bit full scale is the limit for both frequencies together. Their sum comes
    // close to it only where the two crests nearly coincide, hence a range and not an exact peak.
    EXPECT_LE(peak, 16383);
    EXPECT_GE(peak, 16300);
    const auto beep = tones::stereoTone(408, tones::kBeepBytes);
    // 35280 bytes are 8820 stereo frames, or 200 ms.
    EXPECT_EQ(beep.size() * 2, 35280u);
    int16_t beepPeak = 0;
    for (auto s : beep)
        beepPeak = std::max<int16_t>(beepPeak, int16_t(std::abs(s)));
    EXPECT_EQ(beepPeak, 8191);
    // A stride of 2 picks the left channel. With both channels in one row, the samples would not
    // match the rate that power() assumes.
    const auto left = testing::toDouble(beep, 2);
    EXPECT_GT(testing::power(left, 0, left.size(), 408),
              100 * testing::power(left, 0, left.size(), 440));
}

TEST(ToneSynthesis, PingRisesAndFallsOver10Ms) {
    const auto ping = tones::pingSamples();
    // 3528 frames are 80 ms, each with two samples.
    ASSERT_EQ(ping.size(), 3528u * 2);
    EXPECT_EQ(ping[0], 0.0f);
    EXPECT_EQ(ping[0], ping[1]);
    // From frame 441 (10 ms) the envelope is flat: the next cycle reaches the full 0.15, while
    // the first cycle stays under a twentieth of it.
    float firstCycle = 0, fullCycle = 0;
    // One cycle of 2000 Hz lasts 22.05 frames, so 22 frames cover nearly a whole one and include a
    // crest.
    for (int n = 0; n < 22; ++n) {
        firstCycle = std::max(firstCycle, std::abs(ping[2 * n]));
        fullCycle = std::max(fullCycle, std::abs(ping[2 * (441 + n)]));
    }
    EXPECT_LT(firstCycle, 0.15f / 20);
    EXPECT_NEAR(fullCycle, 0.15f, 0.002f);
    // Frame 446 lies just past the rise and close to a crest: 446 / 44100 s is about 20.23 cycles.
    // The match shows that the sine's phase counts from frame 0 and that the envelope has reached
    // 1.
    EXPECT_NEAR(ping[2 * 446], float(std::sin(tones::kTwoPi * 2000 * (446 / 44100.0)) * 0.15),
                1e-6);
    // The last frame; the fall must end near zero, as a sudden cut from a higher level would be
    // heard as a click.
    EXPECT_LT(std::abs(ping[2 * 3527]), 0.0005f);
    float peak = 0;
    for (float v : ping)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.15f, 0.001f);
}

}  // namespace
}  // namespace vennari_kit
