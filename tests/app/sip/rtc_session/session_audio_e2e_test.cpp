// The call session's audio side over the real WebRTC layer: a private PulseAudio server whose
// null devices carry the names of real ones (scripts/world/pulseaudio), two peer connections
// on loopback with a 440 Hz tone as the caller's microphone. Saved devices are selected by
// label, the statistics fields exist and move, a fresh microphone track keeps the audio going,
// and the shared microphone is gated per call and muted when every call is silent.
#include <gtest/gtest.h>

#include "app/sip/rtc_session/device_preference.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;
using Json = nlohmann::ordered_json;

// The sound server is shared by the whole suite, while the two sides, the user agent and the
// sessions are built afresh for each test.
class SessionAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(rtc::test::SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { rtc::test::SoundWorld::stop(); }

    // The caller records from the ".monitor" source of the tone sink, which in PulseAudio carries
    // whatever plays on that sink, so the tone acts as its microphone. The callee records from a
    // different device.
    SessionAudio() {
        caller = rtc::test::makeSide(rtc::test::loopbackConfiguration(),
                                     QString(rtc::test::kToneSink) + ".monitor");
        callee = rtc::test::makeSide(rtc::test::loopbackConfiguration(), rtc::test::kMic);
        socket = std::make_shared<FakeSocket>("127.0.0.1", "TCP");
        ua = std::make_unique<UA>(clock, aliceSettings(socket), calls);
        // Both sessions are created on this one user agent, so the caller's platform supplies the
        // microphone they share, even for the callee's session. The agent gets a raw pointer, and
        // the caller side has to outlive it.
        ua->setWebRtcPlatform(caller.platform.get());
    }
    ~SessionAudio() override {
        // The reader is global state. Clearing it keeps one test's saved devices from reaching the
        // next.
        devicePreferenceReader() = nullptr;
        // A session is null in tests that make no call, and its connection may be gone already,
        // hence both checks before closing.
        for (auto& s : {callerSession, calleeSession})
            if (s && s->connection())
                s->connection()->close();
        callerSession.reset();
        calleeSession.reset();
    }

    // Negotiates the two sides and hands each connection to a confirmed session.
    void connectCall() {
        // The connection has to be up before the sessions take it over, because sessionFor moves
        // it out of the side that waitConnected looks at. A failed ASSERT leaves just this
        // function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        rtc::test::negotiate(caller, callee);
        ASSERT_TRUE(rtc::test::waitConnected(caller));
        callerSession = sessionFor(caller);
        calleeSession = sessionFor(callee);
    }
    std::shared_ptr<RTCSession> sessionFor(rtc::test::Side& side) {
        auto session = RTCSession::create(*ua);
        // Sets the state directly, so the session counts as an established call without any SIP
        // exchange.
        session->setStatusForTesting(RtcSessionState::confirmed);
        // Ownership of the connection passes from the side to the session, so later steps reach it
        // through session->connection().
        session->adoptMediaForTesting(std::shared_ptr<rtc::PeerConnection>(std::move(side.pc)),
                                      side.stream, {side.sender});
        return session;
    }
    // Returns -1 for a missing or non-integer field. Counts are not negative, so a threshold such
    // as "> 20" fails on an absent field instead of throwing.
    static std::int64_t intOf(const Json& stats, const char* key) {
        return stats.contains(key) && stats[key].is_number_integer()
                   ? stats[key].get<std::int64_t>()
                   : -1;
    }
    static double doubleOf(const Json& stats, const char* key) {
        return stats.contains(key) && stats[key].is_number() ? stats[key].get<double>() : -1.0;
    }

    // Members are destroyed in reverse order of declaration: sessions first, then the user agent,
    // then the socket, the clock and the platforms it was given. Keep the agent below what it
    // depends on.
    rtc::test::Side caller;
    rtc::test::Side callee;
    FakeClock clock;
    FakeCalls calls;
    std::shared_ptr<FakeSocket> socket;
    std::unique_ptr<UA> ua;
    std::shared_ptr<RTCSession> callerSession;
    std::shared_ptr<RTCSession> calleeSession;
};

TEST_F(SessionAudio, SavedDevicesAreFoundByTheirLabelsAndSelected) {
    auto session = RTCSession::create(*ua);
    // Saved devices are stored by label and not by id, as JSON text with one key for output and
    // one for input.
    const std::string preference = Json{
        {"outputDevice", rtc::test::kHeadsetLabel},
        {"inputDevice",
         rtc::test::kHeadsetMicLabel}}.dump();
    // The lambda is a coroutine, so its captured text lives in the stored function object. That
    // object must stay installed until the task has finished, which runTask sees to.
    devicePreferenceReader() = [preference]() -> QCoro::Task<std::optional<std::string>> {
        co_return preference;
    };

    // The input label goes in first and the output label second, and the ids come back in that
    // order. Asking for the speaker while the saved output is the headset shows that the arguments
    // decide here.
    const auto ids =
        runTask(session->getWebRTCDeviceIds(rtc::test::kHeadsetMicLabel, rtc::test::kSpeakerLabel));
    EXPECT_EQ(ids.first, rtc::test::kHeadsetMic);
    EXPECT_EQ(ids.second, rtc::test::kSpeaker);

    // This step goes by the saved preference, so the output becomes the headset and not the
    // speaker looked up above.
    runTask(session->reapplyAudioDeviceIds());
    auto& devices = caller.platform->mediaDevices();
    EXPECT_EQ(devices.selectedAudioOutput().toStdString(), rtc::test::kHeadset);
    EXPECT_EQ(devices.selectedAudioInput().toStdString(), rtc::test::kHeadsetMic);
    EXPECT_EQ(session->selectedOutputDeviceId(), rtc::test::kHeadset);
    EXPECT_EQ(session->selectedInputDeviceId(), rtc::test::kHeadsetMic);
    // The next capture opens the chosen microphone.
    auto stream = runTask(devices.getUserMedia({}));
    EXPECT_EQ(stream->audioTracks().front()->label().toStdString(), rtc::test::kHeadsetMicLabel);
    // The test opened this capture itself, outside any session, and therefore releases it itself.
    stream->dispose();
}

TEST_F(SessionAudio, StatisticsOfACallExistAndMove) {
    ASSERT_NO_FATAL_FAILURE(connectCall());
    Json inbound;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll replaces the report. Packets alone would also arrive for silence, so the
            // energy must be above zero too before the tone counts as received.
            inbound = runTask(calleeSession->inboundAudioStats());
            return intOf(inbound, "packetsReceived") > 20 &&
                   doubleOf(inbound, "totalAudioEnergy") > 0.0;
        },
        std::chrono::seconds(8)))
        << inbound.dump();
    // Presence is checked on its own, because the -1 of a missing base value would let later
    // growth checks pass too easily.
    for (const char* key : {"audioLevel", "bytesReceived", "concealedSamples", "packetsReceived",
                            "playoutSamples", "totalAudioEnergy"})
        EXPECT_TRUE(inbound.contains(key)) << key << " in " << inbound.dump();
    const Json capture = runTask(callerSession->outboundAudioCaptureStats());
    EXPECT_GT(doubleOf(capture, "totalAudioEnergy"), 0.0) << capture.dump();
    // The level may be zero at a given instant. The check still has a point, since a missing field
    // reads as -1.
    EXPECT_GE(doubleOf(capture, "audioLevel"), 0.0) << capture.dump();
    const auto sentBefore = runTask(callerSession->outboundAudioBytesSent());
    ASSERT_TRUE(sentBefore);
    // The jitter the watchdogs read sits in the inbound report itself.
    const auto reports = runTask(calleeSession->connection()->getStats());
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const rtc::StatsReport& r) {
        return r.type == QLatin1String("inbound-rtp") && r.values.contains("jitter") &&
               r.values["jitter"].is_number();
    }));

    Json later;
    ASSERT_TRUE(waitUntil(
        [&] {
            // All four values must have grown within one and the same report. Playout samples show
            // that the audio is being played as well as received.
            later = runTask(calleeSession->inboundAudioStats());
            return intOf(later, "bytesReceived") > intOf(inbound, "bytesReceived") &&
                   intOf(later, "packetsReceived") > intOf(inbound, "packetsReceived") &&
                   doubleOf(later, "totalAudioEnergy") > doubleOf(inbound, "totalAudioEnergy") &&
                   intOf(later, "playoutSamples") > intOf(inbound, "playoutSamples");
        },
        std::chrono::seconds(5)))
        << inbound.dump() << " then " << later.dump();
    // A poll without a reading counts as 0 and so just waits for the next one.
    EXPECT_TRUE(waitUntil(
        [&] { return runTask(callerSession->outboundAudioBytesSent()).value_or(0) > *sentBefore; },
        std::chrono::seconds(5)));
}

TEST_F(SessionAudio, AFreshMicrophoneTrackKeepsTheCallSending) {
    ASSERT_NO_FATAL_FAILURE(connectCall());
    ASSERT_TRUE(waitUntil(
        [&] { return intOf(runTask(calleeSession->inboundAudioStats()), "packetsReceived") > 10; },
        std::chrono::seconds(8)));
    // Keeps the old track alive past the refresh, so that the test can see it was ended and not
    // merely replaced.
    auto oldTrack = callerSession->localMediaStream()->audioTracks().front();
    ASSERT_TRUE(runTask(callerSession->refreshAudioTracks()));
    auto fresh = callerSession->connection()->getSenders().front()->track();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, oldTrack);
    EXPECT_TRUE(oldTrack->ended());
    // The baseline is read after the swap, so the energy must grow once the new track is in place.
    // The margin of 0.001 asks for real sound, not a stray rounding step.
    const Json before = runTask(calleeSession->inboundAudioStats());
    EXPECT_TRUE(waitUntil(
        [&] {
            const Json now = runTask(calleeSession->inboundAudioStats());
            return doubleOf(now, "totalAudioEnergy") > doubleOf(before, "totalAudioEnergy") + 0.001;
        },
        std::chrono::seconds(5)));
}

TEST_F(SessionAudio, TheSharedMicrophoneIsGatedPerCallAndMutedWhenEveryCallIsSilent) {
    ASSERT_NO_FATAL_FAILURE(connectCall());
    auto& devices = caller.platform->mediaDevices();
    // The sender objects are kept, since gating takes the track off a sender and puts it back
    // without replacing the sender.
    auto callerSender = callerSession->connection()->getSenders().front();
    auto calleeSender = calleeSession->connection()->getSenders().front();

    // With one of two calls muted the device must stay open for the other, so the caller is
    // silenced by taking the track off its sender.
    callerSession->mute();
    // Gating runs asynchronously. Waiting for the busy flag to clear as well avoids looking at the
    // sender halfway through a change.
    ASSERT_TRUE(waitUntil(
        [&] { return callerSession->outboundGated() && !callerSession->outboundGateBusy(); },
        std::chrono::seconds(3)));
    EXPECT_FALSE(devices.microphoneMuted());
    EXPECT_EQ(callerSender->track(), nullptr);
    EXPECT_NE(calleeSender->track(), nullptr);

    // Once both calls are silent the device itself is muted. The caller's gate is then lifted and
    // its original track returns to the sender.
    calleeSession->mute();
    ASSERT_TRUE(waitUntil(
        [&] { return !callerSession->outboundGated() && !callerSession->outboundGateBusy(); },
        std::chrono::seconds(3)));
    EXPECT_TRUE(devices.microphoneMuted());
    EXPECT_EQ(callerSender->track(), callerSession->localMediaStream()->audioTracks().front());
    EXPECT_NE(calleeSender->track(), nullptr);

    callerSession->unmute();
    calleeSession->unmute();
    EXPECT_FALSE(devices.microphoneMuted());
    EXPECT_FALSE(calleeSession->outboundGated());
    // Audio flows again from the caller once nothing silences it.
    const Json before = runTask(calleeSession->inboundAudioStats());
    EXPECT_TRUE(waitUntil(
        [&] {
            const Json now = runTask(calleeSession->inboundAudioStats());
            return doubleOf(now, "totalAudioEnergy") > doubleOf(before, "totalAudioEnergy") + 0.001;
        },
        std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vennari::sip::test
