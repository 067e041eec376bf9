// The call session's audio side over fake WebRTC objects: statistics sums, level and endpoint
// texts, device choice by label, re-applying the saved devices, swapping in a fresh microphone
// track, and the shared microphone's aggregate mute with per-session gating.
#include <gtest/gtest.h>

#include "app/sip/rtc_session/device_preference.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/ua.h"
#include "tests/app/sip/rtc_session/alice_on_fake_tcp.h"

namespace vennari::sip::test {
namespace {

using Json = nlohmann::ordered_json;

// Runs RTCSession's audio functions against connections, senders and devices the test controls. A
// test builds confirmed sessions with call(), scripts reports, device lists or failures, runs the
// session's coroutines to their end with finishNow, and checks both the result and the traces left
// on the fakes. Sessions on the fixture's user agent share platform.devices, and whether the
// microphone is muted depends on all live sessions together. The number of calls a test opens
// therefore decides whether silencing one gates its senders or mutes the capture.
class SessionMedia : public ::testing::Test, protected AliceOnFakeTcp {
protected:
    // Captures bring a video track after the microphone's, which the audio side must pass over.
    SessionMedia() { platform.devices.captureVideoToo = true; }
    // Sessions go while the base fixture's user agent and platform still exist. The reader is
    // reset because the fixture does not hold it, and one installed by a test would otherwise stay
    // in place for later tests.
    ~SessionMedia() override {
        sessions.clear();
        devicePreferenceReader() = nullptr;
    }

    // A confirmed session with a connection carrying one audio sender with the local track.
    std::shared_ptr<RTCSession> call(const QString& name = QStringLiteral("a"), UA* on = nullptr) {
        auto session = RTCSession::create(on ? *on : *ua);
        // Sets the state directly, so no signalling has to run before the media functions can be
        // tested.
        session->setStatusForTesting(RtcSessionState::confirmed);
        auto pc = std::make_shared<FakePeerConnection>();
        pc->ice = webrtc::IceConnectionState::Completed;
        auto track = std::make_shared<FakeTrack>(QStringLiteral("local-") + name);
        // Holds the same track object that the sender gets, so localTrack and senderTrack start
        // out as equal pointers. The gating tests rely on this to tell a restored track from a
        // removed one.
        std::shared_ptr<webrtc::MediaStream> stream = std::make_shared<FakeStream>(
            QStringLiteral("ls-") + name,
            std::vector<std::shared_ptr<webrtc::MediaStreamTrack>>{track});
        auto sender = pc->addTrack(track, stream);
        session->adoptMediaForTesting(pc, stream, {sender});
        // A second owner besides the test's own pointer: to destroy a session in mid-test, both
        // must be dropped.
        sessions.push_back(session);
        return session;
    }
    // The cast holds because call() installs a FakePeerConnection. It must not be used once a test
    // has adopted a null connection, as the pointer is dereferenced.
    static FakePeerConnection& pcOf(RTCSession& s) {
        return static_cast<FakePeerConnection&>(*s.connection());
    }
    // Null while the first sender is gated.
    static std::shared_ptr<webrtc::MediaStreamTrack> senderTrack(RTCSession& s) {
        return pcOf(s).senders.front()->track();
    }
    // Needs a stream with at least one track; front() on an empty list is undefined.
    static std::shared_ptr<webrtc::MediaStreamTrack> localTrack(RTCSession& s) {
        return s.localMediaStream()->tracks().front();
    }

    // Tests read the outcome right after this returns, so muting and gating must have completed
    // inside the call.
    static void wantSilence(RTCSession& s, bool silence) { silence ? s.mute() : s.unmute(); }

    // Keeps the calls alive, and so part of the shared mute decision, until a test or the
    // destructor lets them go.
    std::vector<std::shared_ptr<RTCSession>> sessions;
};

// --- Statistics -------------------------------------------------------------------------------

TEST_F(SessionMedia, InboundStatsSumAudioReportsKeepTheLastLevelAndSkipWhatIsNotANumber) {
    // Counters add up across the two audio reports: packets 10 + 3 = 13, concealed samples 5 + 1 =
    // 6, energy 0.25 + 0.5 = 0.75. The text "lots" is skipped, so bytes stay at 1000, and the
    // level is not summed: the later 0.125 replaces 0.5.
    auto s = call();
    auto& pc = pcOf(*s);
    pc.addReport("inbound-rtp", {{"kind", "audio"},
                                 {"packetsReceived", 10},
                                 {"bytesReceived", 1000},
                                 {"concealedSamples", 5},
                                 {"totalAudioEnergy", 0.25},
                                 {"audioLevel", 0.5}});
    pc.addReport("inbound-rtp", {{"kind", "audio"},
                                 {"packetsReceived", 3},
                                 {"bytesReceived", "lots"},
                                 {"concealedSamples", 1},
                                 {"totalAudioEnergy", 0.5},
                                 {"audioLevel", 0.125}});
    // Must not count: the kind is wrong here and the type is wrong in the next report, and either
    // would show up in the packet sum of 13.
    pc.addReport("inbound-rtp",
                 {{"kind", "video"}, {"packetsReceived", 1000}, {"bytesReceived", 99999}});
    pc.addReport("outbound-rtp", {{"kind", "audio"}, {"packetsReceived", 77}});
    // Playout comes from reports of a type of its own and is given under another name: 48000 + 960
    // = 48960 as playoutSamples.
    pc.addReport("media-playout", {{"kind", "audio"}, {"totalSamplesCount", 48000}});
    pc.addReport("media-playout", {{"kind", "audio"}, {"totalSamplesCount", 960}});

    const Json stats = finishNow(s->inboundAudioStats());
    // ordered_json compares objects in insertion order, so the order of the keys is part of what
    // is checked.
    const Json expected = {{"audioLevel", 0.125},     {"bytesReceived", 1000},
                           {"concealedSamples", 6},   {"packetsReceived", 13},
                           {"playoutSamples", 48960}, {"totalAudioEnergy", 0.75}};
    EXPECT_EQ(stats, expected);
}

TEST_F(SessionMedia, StatisticsAreAbsentWithoutConnectionOrReportsAndWhenReadingFails) {
    auto s = call();
    auto& pc = pcOf(*s);
    // No report of the kinds read: nothing is made up.
    pc.addReport("transport", {{"bytesReceived", 5}});
    // An empty object or nullopt means that nothing was measured, which a caller can tell apart
    // from a measured zero.
    EXPECT_EQ(finishNow(s->inboundAudioStats()), Json::object());
    EXPECT_EQ(finishNow(s->outboundAudioCaptureStats()), Json::object());
    EXPECT_EQ(finishNow(s->outboundAudioBytesSent()), std::nullopt);

    // A failed reading is absorbed by the session and looks the same as no reports; finishNow
    // would rethrow if the error got out.
    pc.failStats = true;
    EXPECT_EQ(finishNow(s->inboundAudioStats()), Json::object());
    EXPECT_EQ(finishNow(s->outboundAudioCaptureStats()), Json::object());
    EXPECT_EQ(finishNow(s->outboundAudioBytesSent()), std::nullopt);

    // Takes away the connection alone and keeps stream and senders. The reference pc is not used
    // from here on, because the session may have held the last pointer to that object.
    s->adoptMediaForTesting(nullptr, s->localMediaStream(), s->rtpSenders());
    EXPECT_EQ(finishNow(s->inboundAudioStats()), Json::object());
    EXPECT_EQ(finishNow(s->outboundAudioBytesSent()), std::nullopt);
}

TEST_F(SessionMedia, OutboundCaptureStatsAndBytesSent) {
    auto s = call();
    auto& pc = pcOf(*s);
    // Energy adds up to 1.5 + 0.5 = 2.0. The level "loud" is not a number, so the earlier 0.2
    // stands, and the video source's 100.0 is left out.
    pc.addReport("media-source",
                 {{"kind", "audio"}, {"totalAudioEnergy", 1.5}, {"audioLevel", 0.2}});
    pc.addReport("media-source",
                 {{"kind", "audio"}, {"totalAudioEnergy", 0.5}, {"audioLevel", "loud"}});
    pc.addReport("media-source", {{"kind", "video"}, {"totalAudioEnergy", 100.0}});
    // Bytes sent come to 1200 + 0; the video report's 5000 is not included.
    pc.addReport("outbound-rtp", {{"kind", "audio"}, {"bytesSent", 1200}});
    pc.addReport("outbound-rtp", {{"kind", "audio"}});  // counts as 0, not as absent
    pc.addReport("outbound-rtp", {{"kind", "video"}, {"bytesSent", 5000}});

    const Json expected = {{"audioLevel", 0.2}, {"totalAudioEnergy", 2.0}};
    EXPECT_EQ(finishNow(s->outboundAudioCaptureStats()), expected);
    EXPECT_EQ(finishNow(s->outboundAudioBytesSent()), 1200);

    // One audio report without a byte count gives 0, while no audio report at all gives nullopt,
    // as the previous test shows.
    pc.reports.clear();
    pc.addReport("outbound-rtp", {{"kind", "audio"}});
    EXPECT_EQ(finishNow(s->outboundAudioBytesSent()), 0);
}

// --- Level and endpoint texts -----------------------------------------------------------------

TEST(SessionMediaText, LevelsArePercentRoundedHalfAwayFromZero) {
    // The halves fix the rounding rule: 0.125 is 12.5 percent and becomes 13, 0.005 is 0.5 percent
    // and becomes 1, where rounding to even would give 12 and 0. Negative values, NaN and an
    // absent value all read "n/a".
    struct Case {
        std::optional<double> value;
        const char* text;
    } cases[] = {{0.125, "13%"},        {0.0, "0%"},
                 {1.0, "100%"},         {0.004, "0%"},
                 {0.005, "1%"},         {-1.0, "n/a"},
                 {std::nullopt, "n/a"}, {std::numeric_limits<double>::quiet_NaN(), "n/a"}};
    for (const auto& c : cases)
        EXPECT_EQ(RTCSession::fmtLevel(c.value), c.text) << c.text;
}

TEST_F(SessionMedia, EndpointDescriptions) {
    auto s = call();
    auto& d = platform.devices;
    struct Case {
        std::optional<webrtc::AudioEndpointState> state;
        std::string input;
        std::string output;
    };
    using State = webrtc::AudioEndpointState;
    // An absent state gives an empty text, an endpoint that does not exist "not found". The third
    // field says whether the mute flag after it is known: with false, muted reads "n/a" although
    // the flag is true. A count of -2 also reads "n/a", and the session mute and level set beside
    // it are left out of the text.
    const Case cases[] = {
        {std::nullopt, "", ""},
        {State{false}, "not found", "not found"},
        {State{true, 0.5, true, false, 0, std::nullopt, std::nullopt}, "level=50% muted=false",
         "level=50% muted=false appSessions=0"},
        {State{true, std::nullopt, false, true, -2, true, 0.3}, "level=n/a muted=n/a",
         "level=n/a muted=n/a appSessions=n/a"},
        {State{true, 0.25, true, true, 2, false, 0.125}, "level=25% muted=true",
         "level=25% muted=true appSessions=2 sessionMuted=false sessionMinLevel=13%"},
    };
    for (const auto& c : cases) {
        // Both directions get the same state, so any difference between the two texts comes from
        // the describing functions: the input text leaves out the session part.
        d.inputState = d.outputState = c.state;
        EXPECT_EQ(finishNow(s->describeInputEndpoint("in")), c.input);
        EXPECT_EQ(finishNow(s->describeOutputEndpoint("out")), c.output);
    }
    // A failed query reads like an absent state, an empty text, and does not reach the caller as
    // an error.
    d.failEndpointState = true;
    EXPECT_EQ(finishNow(s->describeInputEndpoint("in")), "");
    EXPECT_EQ(finishNow(s->describeOutputEndpoint("out")), "");
}

// --- Devices ----------------------------------------------------------------------------------

webrtc::MediaDeviceInfo device(const char* id, const char* kind, const char* label) {
    return {QString::fromLatin1(id), QString::fromLatin1(kind), QString::fromLatin1(label), {}};
}

TEST_F(SessionMedia, DeviceIdsByLabelTheExactLabelWinsWhereverItStands) {
    auto s = call();
    using Ids = std::pair<std::optional<std::string>, std::optional<std::string>>;
    // The expected pair is input id first, then output id; nullopt stands for no match of that
    // kind.
    struct Case {
        const char* name;
        std::vector<webrtc::MediaDeviceInfo> devices;
        Ids expected;
    };
    // The name looked up is "Headset (USB)" for both kinds. An exact label beats a partial one
    // even when the partial one is listed earlier. Without an exact label the first partial match
    // in list order counts: "Built-in" has nothing in common with the name, so the result is
    // "out-2".
    const Case cases[] = {
        {"partial first, exact later",
         {device("in-partial", "audioinput", "Headset (USB) Microphone"),
          device("in-exact", "audioinput", "Headset (USB)"),
          device("out-partial", "audiooutput", "Headset (USB) Speakers"),
          device("out-exact", "audiooutput", "Headset (USB)")},
         {"in-exact", "out-exact"}},
        {"exact first, partial later",
         {device("in-exact", "audioinput", "Headset (USB)"),
          device("in-partial", "audioinput", "Headset (USB) Microphone"),
          device("out-exact", "audiooutput", "Headset (USB)"),
          device("out-partial", "audiooutput", "Headset (USB) Speakers")},
         {"in-exact", "out-exact"}},
        {"only partial matches, the first one counts",
         {device("in-1", "audioinput", "Headset (USB) Microphone"),
          device("in-2", "audioinput", "USB"), device("out-1", "audiooutput", "Built-in"),
          device("out-2", "audiooutput", "Headset (USB) Speakers")},
         {"in-1", "out-2"}},
        {"kinds are not mixed up",
         {device("out-exact", "audiooutput", "Headset (USB)")},
         {std::nullopt, "out-exact"}},
        {"an empty label matches any name",
         {device("in-blank", "audioinput", "")},
         {"in-blank", std::nullopt}},
        {"no device", {}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // The same session serves all the cases, so each lookup has to read the current list and
        // not one remembered from before.
        platform.devices.devices = c.devices;
        EXPECT_EQ(finishNow(s->getWebRTCDeviceIds("Headset (USB)", "Headset (USB)")), c.expected)
            << c.name;
    }
    // When the list cannot be read, the result is a pair of empty ids and not an exception.
    platform.devices.failEnumerate = true;
    EXPECT_EQ(finishNow(s->getWebRTCDeviceIds("Headset (USB)", "Headset (USB)")),
              (Ids{std::nullopt, std::nullopt}));
}

TEST_F(SessionMedia, SavedDevicesAreSelectedByLabelAndDescribed) {
    auto s = call();
    auto& d = platform.devices;
    // The headset's microphone and speaker have different labels, so each id has to be found
    // through its own saved name.
    d.devices = {device("mic-builtin", "audioinput", "Built-in Audio Analog Stereo"),
                 device("mic-jabra", "audioinput", "Jabra Evolve2 65 Mono"),
                 device("spk-builtin", "audiooutput", "Built-in Audio Analog Stereo"),
                 device("spk-jabra", "audiooutput", "Jabra Evolve2 65 Analog Stereo")};
    d.inputState = webrtc::AudioEndpointState{true,         0.5,          true,        false,
                                              std::nullopt, std::nullopt, std::nullopt};
    d.outputState = webrtc::AudioEndpointState{true, 1.0, true, false, 1, false, 0.5};
    // The saved text carries a "volume" key that has nothing to do with device choice and must not
    // disturb the reading.
    devicePreferenceReader() = []() -> QCoro::Task<std::optional<std::string>> {
        co_return std::string(
            R"({"outputDevice":"Jabra Evolve2 65 Analog Stereo","inputDevice":"Jabra Evolve2 65 Mono","volume":3})");
    };

    // Has to run before the devices are applied: nothing is selected yet, so the text is empty
    // although both endpoint states are already set.
    EXPECT_EQ(finishNow(s->describeSelectedAudioEndpoints()), "");
    finishNow(s->reapplyAudioDeviceIds());
    // Comparing the whole list also proves that the device was selected once and not repeatedly.
    EXPECT_EQ(d.selectedOutputs, std::vector<QString>{QStringLiteral("spk-jabra")});
    EXPECT_EQ(d.selectedInputs, std::vector<QString>{QStringLiteral("mic-jabra")});
    // The session remembers the chosen ids for itself; the endpoint description below depends on a
    // selection having been made.
    EXPECT_EQ(s->selectedOutputDeviceId(), "spk-jabra");
    EXPECT_EQ(s->selectedInputDeviceId(), "mic-jabra");
    // Output comes before input. With one app session the output's session details follow its
    // count, and levels are given as percent: 1.0 is 100%, 0.5 is 50%.
    EXPECT_EQ(finishNow(s->describeSelectedAudioEndpoints()),
              "output[level=100% muted=false appSessions=1 sessionMuted=false sessionMinLevel=50%] "
              "input[level=50% muted=false]");
}

TEST_F(SessionMedia, SavedDevicesThatAreIncompleteOrUnreadableSelectNothing) {
    auto s = call();
    auto& d = platform.devices;
    d.devices = {device("mic", "audioinput", "Mic"), device("spk", "audiooutput", "Speaker")};
    // The first four texts are readable but name no complete pair of devices, which counts as no
    // preference and returns quietly. The last three are not JSON, not an object, or hold a number
    // where a name belongs, and those errors reach the caller.
    struct Case {
        std::optional<std::string> text;
        bool throws;
    } cases[] = {
        {std::nullopt, false},
        {R"({"outputDevice":"Speaker"})", false},
        {R"({"outputDevice":"Speaker","inputDevice":""})", false},
        {R"({"outputDevice":"Speaker","inputDevice":null})", false},
        {"not json", true},
        {R"(["Speaker","Mic"])", true},
        {R"({"outputDevice":"Speaker","inputDevice":7})", true},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> text = c.text;
        // The coroutine reads text from the lambda object, which must stay alive while it runs;
        // the reader keeps it until the next assignment.
        devicePreferenceReader() = [text]() -> QCoro::Task<std::optional<std::string>> {
            co_return text;
        };
        if (c.throws)
            EXPECT_ANY_THROW(finishNow(s->reapplyAudioDeviceIds())) << c.text.value_or("none");
        else
            EXPECT_NO_THROW(finishNow(s->reapplyAudioDeviceIds())) << c.text.value_or("none");
    }
    // Selections accumulate over the loop, so this one check covers all seven cases: even the
    // valid output name alone must not be applied.
    EXPECT_TRUE(d.selectedOutputs.empty());
    EXPECT_TRUE(d.selectedInputs.empty());
    EXPECT_FALSE(s->selectedOutputDeviceId());
}

// --- Fresh microphone track -------------------------------------------------------------------

TEST_F(SessionMedia, RefreshPutsAFreshTrackOnTheSenderAndReleasesTheOldCapture) {
    auto s = call();
    // Held here as well, so that their state can be read after the session has let them go.
    auto oldTrack = localTrack(*s);
    auto oldStream = std::static_pointer_cast<FakeStream>(s->localMediaStream());

    EXPECT_TRUE(finishNow(s->refreshAudioTracks()));
    // The stream opened by this refresh; the device fake keeps it alive, so the reference stays
    // good.
    auto& capture = *platform.devices.streams.back();
    // The sender now carries the track of the first capture instead of "local-a".
    EXPECT_EQ(senderTrack(*s)->id(), QStringLiteral("mic-1"));
    EXPECT_TRUE(senderTrack(*s)->enabled());
    EXPECT_TRUE(oldTrack->ended());
    EXPECT_TRUE(oldStream->disposed);
    // The capture itself becomes the session's local stream, so later gating restores the fresh
    // track and not the ended one.
    EXPECT_EQ(s->localMediaStream().get(), &capture);
    EXPECT_TRUE(s->localMediaStreamLocallyGenerated());
    // The capture's other tracks are stopped; its audio track stays live.
    EXPECT_TRUE(capture.tracks()[1]->ended());
    // Index 0 is the microphone track, which the sender now uses; stopping it along with the
    // others would silence the call.
    EXPECT_FALSE(capture.tracks()[0]->ended());
}

TEST_F(SessionMedia, RefreshGivesFalseWhenThereIsNothingToRefreshOrNoAudioCaptured) {
    auto s = call();
    auto& pc = pcOf(*s);
    // Gated: the sender carries no track.
    finishNow(pc.senders.front()->replaceTrack(nullptr));
    EXPECT_FALSE(finishNow(s->refreshAudioTracks()));
    // The refusal comes before the microphone is opened, so a gated call does not start a capture
    // it could not use.
    EXPECT_EQ(platform.devices.captures, 0);

    finishNow(pc.senders.front()->replaceTrack(localTrack(*s)));
    // The sender has its track again, so this time a capture is opened. It brings no audio track
    // and must be disposed, while the sender keeps "local-a".
    platform.devices.captureWithoutAudio = true;
    EXPECT_FALSE(finishNow(s->refreshAudioTracks()));
    EXPECT_TRUE(platform.devices.streams.back()->disposed);
    EXPECT_EQ(senderTrack(*s)->id(), QStringLiteral("local-a"));

    // Without a connection there is no sender to refresh, and the answer is again false.
    s->adoptMediaForTesting(nullptr, s->localMediaStream(), s->rtpSenders());
    EXPECT_FALSE(finishNow(s->refreshAudioTracks()));
}

TEST_F(SessionMedia, RefreshFailureFallsBackToTogglingTheLocalTrack) {
    auto s = call();
    // Taken as the concrete type to reach the count of enable calls.
    auto track = std::static_pointer_cast<FakeTrack>(localTrack(*s));
    platform.devices.failCapture = true;
    EXPECT_FALSE(finishNow(s->refreshAudioTracks()));
    // Two calls, off and then on, so the track ends up enabled again and still live on its sender.
    EXPECT_EQ(track->enableChanges, 2);
    EXPECT_TRUE(track->enabled());
    EXPECT_FALSE(track->ended());
    EXPECT_EQ(senderTrack(*s), track);

    platform.devices.failCapture = false;
    // Now the capture succeeds and the sender refuses the new track. The fallback runs a second
    // time, 2 + 2 = 4 calls, and the old track must still be live because nothing replaced it.
    pcOf(*s).senders.front()->failReplace = true;
    EXPECT_FALSE(finishNow(s->refreshAudioTracks()));
    EXPECT_EQ(track->enableChanges, 4);
    EXPECT_FALSE(track->ended());
}

// --- Shared microphone ------------------------------------------------------------------------

TEST_F(SessionMedia, OneSilencedCallAmongSeveralIsGatedAndTheCaptureStaysOpen) {
    auto held = call(QStringLiteral("held"));
    auto talking = call(QStringLiteral("talking"));
    // The other call still speaks, so the shared capture cannot be muted; the silence is made by
    // taking the track off this call's sender.
    wantSilence(*held, true);
    EXPECT_FALSE(platform.devices.micMuted);
    EXPECT_EQ(senderTrack(*held), nullptr);
    EXPECT_TRUE(held->outboundGated());
    // The session notes which senders it emptied, so that it can give those their track back
    // later.
    EXPECT_EQ(held->gatedSenderIds(), std::set<std::string>{"sender-1"});
    EXPECT_EQ(senderTrack(*talking), localTrack(*talking));

    // Ungating puts the local stream's track back on the sender and forgets the noted id.
    wantSilence(*held, false);
    EXPECT_EQ(senderTrack(*held), localTrack(*held));
    EXPECT_FALSE(held->outboundGated());
    EXPECT_TRUE(held->gatedSenderIds().empty());
}

TEST_F(SessionMedia, WhenEveryCallIsSilencedTheCaptureIsMutedAndNoCallStaysGated) {
    auto a = call(QStringLiteral("a"));
    auto b = call(QStringLiteral("b"));
    wantSilence(*a, true);
    // An assertion that stops the test, since the checks on lifted gating below mean nothing
    // unless this call was gated first.
    ASSERT_EQ(senderTrack(*a), nullptr);
    // The last speaking call falls silent, so the silence moves from the senders to the capture:
    // the microphone is muted and the first call gets its track back.
    wantSilence(*b, true);
    EXPECT_TRUE(platform.devices.micMuted);
    EXPECT_EQ(senderTrack(*a), localTrack(*a));
    EXPECT_EQ(senderTrack(*b), localTrack(*b));
    EXPECT_FALSE(a->outboundGated());
    EXPECT_FALSE(b->outboundGated());

    // One call speaks again: the capture opens and only the silent one is gated; when that one
    // closes, the remaining call keeps its track and the capture stays open.
    wantSilence(*a, false);
    EXPECT_FALSE(platform.devices.micMuted);
    // The capture is open again, so the call that is still silent has to be gated in its place.
    ASSERT_EQ(senderTrack(*b), nullptr);
    // Removes the fixture's pointer while b still identifies the entry; the reset that follows
    // drops the test's own, and the session no longer counts.
    std::erase(sessions, b);
    b.reset();
    EXPECT_FALSE(platform.devices.micMuted);
    EXPECT_EQ(senderTrack(*a), localTrack(*a));
}

// One process with two user agents on platforms of their own (as a test bench's two phones
// are): every call silenced mutes both captures, and either call speaking again opens both. The
// mute once reached only the platform of whichever session came first in memory, so the other
// phone's call went on sending with its gating lifted.
TEST_F(SessionMedia, EveryCallSilencedMutesTheCaptureOfEachPlatformTheCallsUse) {
    // Declared before the user agent that uses it, so it is destroyed after it.
    FakeWebRtc otherPlatform;
    auto otherSocket = std::make_shared<FakeSocket>("127.0.0.1", "TCP");
    // Shares the clock and the call registry with the fixture's user agent but has its own socket
    // and platform.
    UA other(clock, aliceSettings(otherSocket), calls);
    other.setWebRtcPlatform(&otherPlatform);
    auto mine = call(QStringLiteral("mine"));
    auto theirs = call(QStringLiteral("theirs"), &other);

    wantSilence(*mine, true);
    wantSilence(*theirs, true);
    EXPECT_TRUE(platform.devices.micMuted);
    EXPECT_TRUE(otherPlatform.devices.micMuted);
    // With both captures muted neither call needs gating, so both senders carry their tracks.
    EXPECT_EQ(senderTrack(*mine), localTrack(*mine));
    EXPECT_EQ(senderTrack(*theirs), localTrack(*theirs));

    wantSilence(*mine, false);
    EXPECT_FALSE(platform.devices.micMuted);
    // Opens although the one call on this platform is still silent; that call's silence now rests
    // on the gating checked next.
    EXPECT_FALSE(otherPlatform.devices.micMuted);
    EXPECT_EQ(senderTrack(*theirs), nullptr);  // the silent call is gated again

    // Every owner of both sessions is dropped before the second user agent goes, since one of them
    // was created on it.
    sessions.clear();
    mine.reset();
    theirs.reset();
    other.stop();
    // Moves the clock on while the second user agent, its socket and its platform still exist, so
    // that work due within that time does not come after them.
    clock.advance(std::chrono::seconds(64));
}

TEST_F(SessionMedia, TheOnlyCallSilencedMutesTheCaptureAndClosingItUnmutes) {
    auto only = call();
    // Being the only call, it is also the last one speaking, so the capture is muted directly and
    // the sender keeps its track.
    wantSilence(*only, true);
    EXPECT_TRUE(platform.devices.micMuted);
    EXPECT_EQ(senderTrack(*only), localTrack(*only));
    EXPECT_FALSE(only->outboundGated());
    // Drops the fixture's pointer first; the session ends with the reset below. The capture must
    // then open again, or it would stay muted with no silent call left.
    sessions.clear();
    only.reset();
    EXPECT_FALSE(platform.devices.micMuted);
}

TEST_F(SessionMedia, UngatingWithoutALocalAudioTrackOnlyForgetsTheGatedSenders) {
    auto a = call(QStringLiteral("a"));
    // A second, speaking call is needed: alone, the first would mute the capture and have no gated
    // sender to forget.
    auto b = call(QStringLiteral("b"));
    wantSilence(*a, true);
    ASSERT_EQ(a->gatedSenderIds().size(), 1u);
    // Swaps in a stream without tracks, so there is nothing to put back when the gating ends;
    // connection and senders stay the same.
    a->adoptMediaForTesting(
        a->connection(),
        std::make_shared<FakeStream>(QStringLiteral("empty"),
                                     std::vector<std::shared_ptr<webrtc::MediaStreamTrack>>{}),
        a->rtpSenders());
    // Gating has already replaced the track once, so the count is compared with its value at this
    // point and not with zero.
    const int before = pcOf(*a).senders.front()->replacements;
    wantSilence(*a, false);
    EXPECT_TRUE(a->gatedSenderIds().empty());
    EXPECT_FALSE(a->outboundGated());
    EXPECT_EQ(pcOf(*a).senders.front()->replacements, before);
    // The sender stays empty: lifting the gate clears the bookkeeping without inventing a track.
    EXPECT_EQ(senderTrack(*a), nullptr);
}

TEST_F(SessionMedia, GatingSkipsASenderThatRefusesAndAWishDuringAPassWins) {
    auto a = call(QStringLiteral("a"));
    auto b = call(QStringLiteral("b"));
    auto& pc = pcOf(*a);
    // Gets a track that is not part of the local stream, which makes it visible below which track
    // ungating puts back.
    auto second = std::static_pointer_cast<FakeSender>(
        pc.addTrack(std::make_shared<FakeTrack>(QStringLiteral("second")), nullptr));
    // The first sender refuses, so its id is not recorded; the pass goes on to the second, and the
    // call as a whole still counts as gated.
    pc.senders.front()->failReplace = true;
    wantSilence(*a, true);
    EXPECT_EQ(a->gatedSenderIds(), std::set<std::string>{"sender-2"});
    EXPECT_EQ(second->track(), nullptr);
    EXPECT_TRUE(a->outboundGated());

    // A busy pass only records the wish; the loop settles on the last one.
    a->setOutboundGateBusyForTesting(true);
    finishNow(a->setOutboundGatedForTesting(false));
    EXPECT_FALSE(a->outboundGateWanted());
    EXPECT_TRUE(a->outboundGated());
    // With the flag cleared, the next request runs a real pass and brings the actual state in line
    // with the wish.
    a->setOutboundGateBusyForTesting(false);
    finishNow(a->setOutboundGatedForTesting(false));
    EXPECT_FALSE(a->outboundGated());
    // Ungating hands out the local stream's audio track, not the track "second" that this sender
    // had before.
    EXPECT_EQ(second->track(), localTrack(*a));

    // No connection: the state is taken as applied, nothing to touch.
    a->adoptMediaForTesting(nullptr, a->localMediaStream(), a->rtpSenders());
    // The state becomes gated although no sender was emptied, so the set of ids stays empty and a
    // later ungating has no track to restore.
    finishNow(a->setOutboundGatedForTesting(true));
    EXPECT_TRUE(a->outboundGated());
    EXPECT_TRUE(a->gatedSenderIds().empty());
}

}  // namespace
}  // namespace vennari::sip::test
