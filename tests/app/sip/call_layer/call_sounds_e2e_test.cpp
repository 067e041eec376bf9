// The call sounds as the test sound server hears them: the call-sound listener and the inbound
// ringing drive the real tone plug-in (through the engine's channel) and the real media player,
// and the null sinks' monitors are recorded. Ring-back after 180 and silence after the answer,
// on the saved output device only; the error tone when the call fails; a keypad digit (a tone
// of fixed length, however long the key is held); the ringtone on the chosen ring device only,
// silence when answered; the call-waiting cue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>

#include "app/resources/sound.h"
#include "app/sip/call_layer/call_sound_effect_manager.h"
#include "app/sip/call_layer/desktop_inbound_call_manager.h"
#include "app/sip/call_layer/media_ring_player.h"
#include "kit/tone_clients.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/embedder/engine.h"
#include "plugin/vennari_kit_plugin_c_api.h"
#include "tests/plugin/sound_server.h"
#include "tests/plugin/tone_analysis.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using namespace vennari_kit::testing;
using S = CallStateEnum;

constexpr double kLoud = 500;
constexpr double kRate = 44100;

QCoro::Task<std::optional<std::string>> settingsText(std::optional<std::string> text) {
    co_return text;
}

size_t at(std::chrono::milliseconds ms) {
    return size_t(ms.count() * kRate / 1000);
}

// Lets `span` more of a device's sound be recorded, with the loop turning (the plug-in's replies
// and the players' timers need it): the recording's own time, which the checks measure.
void record(const MonitorRecorder& recorder, std::chrono::milliseconds span) {
    const size_t until = recorder.recorded() + at(span);
    ASSERT_TRUE(vennari::test::waitUntil([&] { return recorder.recorded() >= until; },
                                         span + std::chrono::seconds(10)))
        << "the recorder stopped";
}

// The loud stretches of a recording.
std::vector<Segment> loud(const std::vector<double>& samples) {
    std::vector<Segment> out;
    for (const auto& s : segments(samples, kLoud))
        if (s.on)
            out.push_back(s);
    return out;
}

// Waits (bounded) until `recorder` holds `bursts` loud stretches, the last of them over: a
// loaded machine delays the moment the sound server plays what it was given.
bool burstsEnded(const MonitorRecorder& recorder, size_t bursts) {
    return vennari::test::waitUntil(
        [&] {
            const auto so = recorder.soFar();
            const auto heard = loud(so);
            return heard.size() >= bursts &&
                   heard.back().begin + heard.back().length + at(100ms) < so.size();
        },
        10s);
}

// `want` stands far above each of `others` over the segment's middle.
bool dominant(const std::vector<double>& samples, const Segment& s, std::vector<double> want,
              std::vector<double> others) {
    const size_t b = s.begin + s.length / 5, e = s.begin + s.length - s.length / 5;
    for (double f : want)
        for (double o : others)
            if (power(samples, b, e, f) < 30 * power(samples, b, e, o))
                return false;
    return true;
}

class CallSoundsHeard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        serverUp = startSoundServer(error);
        serverError = error;
    }
    static void TearDownTestSuite() { stopSoundServer(); }

    void SetUp() override {
        ASSERT_TRUE(serverUp) << serverError;
        engine.emplace([](embedder::Engine::Task task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        });
        VennariKitPluginRegisterWithRegistrar(engine->registrarForPlugin("VennariKitPlugin"));
        messenger.emplace(engine->messenger());
        channel.setMessenger(&*messenger);
    }
    void TearDown() override {
        channel.setMessenger(nullptr);
        messenger.reset();
        engine.reset();
    }

    std::unique_ptr<CallSoundEffectManager> makeSounds(std::string settings) {
        CallSoundEffectManager::Dependencies deps;
        deps.clock = &clock;
        deps.channel = &channel;
        deps.callStack = [this] { return stack; };
        deps.audioSettings = [settings] { return settingsText(settings); };
        deps.storedLocale = [] { return std::optional<std::string>("en_US"); };
        return std::make_unique<CallSoundEffectManager>(std::move(deps));
    }

    static inline bool serverUp = false;
    static inline std::string serverError;
    QtClock clock;
    std::optional<embedder::Engine> engine;
    std::optional<channels::EmbedderMessenger> messenger;
    ToneChannel channel;
    std::vector<CallSnapshot> stack;
};

// 180 Ringing: the US ring-back (440 + 480 Hz, 2 s on) on the saved output device and nowhere
// else; the answer silences it at once; the call then fails: three error beeps of 408 Hz on the
// device the ring-back used.
TEST_F(CallSoundsHeard, RingBackAfter180SilenceAfterAnswerThenTheErrorTone) {
    auto sounds = makeSounds(std::string(R"({"outputDevice":")") + kHeadsetDescription + "\"}");
    MonitorRecorder headset(kHeadset);
    MonitorRecorder builtIn(kBuiltIn);
    ASSERT_TRUE(headset.started());
    ASSERT_TRUE(builtIn.started());
    const CallSnapshot out{"out-1", false, false, false};
    sounds->onCallState(out, {S::PROGRESS, ErrorCause{180, "", "Ringing"}});
    record(headset, 1500ms);
    sounds->onCallState(out, {S::ACCEPTED, std::nullopt});
    record(headset,
           2000ms);  // the ring-back's next burst would start 5 s in; nothing sounds meanwhile
    sounds->onCallState(CallSnapshot{"out-1", false, true, false}, {S::FAILED, ErrorCause{}});
    // The ring-back and the three beeps, then a while in which a fourth beep would sound.
    burstsEnded(headset, 4);
    record(headset, 500ms);
    const auto h = headset.stop();
    const auto b = builtIn.stop();

    const auto bursts = loud(h);
    ASSERT_EQ(bursts.size(), 4u) << "ring-back, then three beeps";
    // The ring-back was cut by the answer, well before its 2 s.
    EXPECT_LT(bursts[0].ms(), 1700);
    EXPECT_GT(bursts[0].ms(), 800);
    EXPECT_TRUE(dominant(h, bursts[0], {440, 480}, {350, 400, 620, 408 * 2.0}));
    for (size_t i : {1u, 2u, 3u}) {
        EXPECT_NEAR(bursts[i].ms(), 200, 100) << "beep " << i;
        EXPECT_TRUE(dominant(h, bursts[i], {408}, {350, 480, 620, 697}));
    }
    // Silence between the answer and the error tone.
    EXPECT_GT((bursts[1].begin - (bursts[0].begin + bursts[0].length)) / kRate, 1.5);
    EXPECT_TRUE(loud(b).empty()) << "the built-in device stayed silent";
}

// 183 right after 180: the stop overtakes the start, and no ring-back is left playing.
TEST_F(CallSoundsHeard, EarlyMediaRightAfterRingingLeavesSilence) {
    auto sounds = makeSounds(std::string(R"({"outputDevice":")") + kHeadsetDescription + "\"}");
    MonitorRecorder headset(kHeadset);
    ASSERT_TRUE(headset.started());
    const CallSnapshot out{"out-2", false, false, false};
    sounds->onCallState(out, {S::PROGRESS, ErrorCause{180, "", "Ringing"}});
    sounds->onCallState(out, {S::PROGRESS, ErrorCause{183, "", "Session Progress"}});
    record(headset, 2500ms);
    EXPECT_FALSE(sounds->ringing());
    const auto h = headset.stop();
    double total = 0;
    for (const auto& s : loud(h))
        total += s.ms();
    EXPECT_LT(total, 100) << "a ring-back burst is playing";
}

// A keypad digit on the chosen DTMF device: 770 + 1336 Hz for the plug-in's fixed 100 ms,
// although the key is held for 600 ms.
TEST_F(CallSoundsHeard, KeypadDigitIsAFixedLengthTone) {
    DtmfTones dtmf(channel);
    const auto device = vennari::test::runTask(dtmf.setDTMFOutputDevice(kHeadset));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceName, kHeadset);
    MonitorRecorder headset(kHeadset);
    ASSERT_TRUE(headset.started());
    const auto started = vennari::test::runTask(dtmf.startDTMFTone("5"));
    EXPECT_TRUE(started.ok);
    record(headset, 600ms);
    vennari::test::runTask(dtmf.stopDTMFTone());
    burstsEnded(headset, 1);
    record(headset, 200ms);  // a second tone would have begun by now
    const auto h = headset.stop();
    const auto bursts = loud(h);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(bursts[0].ms(), 100, 60);
    EXPECT_TRUE(dominant(h, bursts[0], {770, 1336}, {697, 852, 1209, 1477}));
}

class InboundRingingHeard : public CallSoundsHeard {
protected:
    std::unique_ptr<DesktopInboundCallManager> makeRinging(std::string settings) {
        Sound::setAssetRoot(std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/app/resources");
        DesktopInboundCallManager::Dependencies deps;
        deps.clock = &clock;
        deps.createPlayer = [] { return MediaRingPlayer::create(); };
        deps.mediaLoaded = [] { return MediaRingPlayer::engineLoaded(); };
        deps.callStack = [this] { return stack; };
        deps.audioSettings = [settings] { return settingsText(settings); };
        return std::make_unique<DesktopInboundCallManager>(std::move(deps));
    }
    static double loudMs(const std::vector<double>& samples, size_t from = 0) {
        double total = 0;
        for (const auto& s : loud(samples))
            if (s.begin >= from)
                total += s.ms();
        return total;
    }
};

// A ring device apart from the output device: the ringtone sounds there and not on the output
// device, and stops when the call is answered.
TEST_F(InboundRingingHeard, RingtoneOnTheChosenRingDeviceUntilAnswered) {
    auto ringing = makeRinging(std::string(R"({"outputDevice":")") + kBuiltInDescription +
                               R"(","ringDevice":")" + kHeadsetDescription + "\"}");
    MonitorRecorder headset(kHeadset);
    MonitorRecorder builtIn(kBuiltIn);
    ASSERT_TRUE(headset.started());
    ASSERT_TRUE(builtIn.started());
    const CallSnapshot in{"in-1", true, false, false};
    stack = {in};
    ringing->onCallState(in, {S::CALL_INITIATION, std::nullopt});
    record(headset, 3000ms);
    // The answer's place in the ring device's recording, which began before the other
    // recorder's start (that can take a second on a loaded machine).
    const size_t answeredAt = headset.recorded();
    ringing->onCallState(CallSnapshot{"in-1", true, true, false}, {S::CONFIRMED, std::nullopt});
    record(headset, 3000ms);
    const auto h = headset.stop();
    const auto b = builtIn.stop();
    ASSERT_TRUE(ringing->ringDevicePlayer());
    EXPECT_GT(loudMs(h), 300) << "the ring device did not ring";
    // Nothing after the answer, allowing a second for the stop to reach the sound server on a
    // loaded machine (the media player and the recorder share its cores with other tests).
    EXPECT_LT(loudMs(h, answeredAt + at(1000ms)), 50);
    EXPECT_LT(loudMs(b), 50) << "the output device rang too";
}

// A second call during an established one: the short cue on the ring player's (default)
// device instead of the ringtone, and again 5 s later while the call waits.
TEST_F(InboundRingingHeard, CallWaitingCueRepeatsWhileTheCallWaits) {
    auto ringing = makeRinging(std::string());
    MonitorRecorder builtIn(kBuiltIn);
    ASSERT_TRUE(builtIn.started());
    const CallSnapshot waiting{"in-2", true, false, false};
    stack = {waiting, CallSnapshot{"out-1", false, true, false}};
    const double askedAt = double(builtIn.recorded()) / kRate;
    ringing->onCallState(waiting, {S::CALL_INITIATION, std::nullopt});
    // Long enough for the second cue even when the first came late.
    record(builtIn, 8000ms);
    const size_t answeredAt = builtIn.recorded();
    stack.front().isConfirmed = true;
    ringing->onCallState(stack.front(), {S::CONFIRMED, std::nullopt});
    record(builtIn, 5000ms);
    const auto b = builtIn.stop();
    const auto bursts = loud(b);
    ASSERT_FALSE(bursts.empty());
    // Two cues: one at once, one 5 s later; none after the answer. The repeat is due 5 s after
    // the call came, so it is timed from then: the media player's first start can take a second
    // or more on a loaded machine, which brings the first cue closer to the second.
    const double firstAt = bursts.front().begin / kRate;
    const double lastAt = bursts.back().begin / kRate;
    EXPECT_LT(firstAt - askedAt, 2.5);
    EXPECT_GT(lastAt - askedAt, 4.5);
    EXPECT_LT(lastAt - firstAt, 6.0);
    EXPECT_LT(loudMs(b, answeredAt + at(1000ms)), 1);
}

}  // namespace
}  // namespace vennari::sip::test
