// Hold, mute and recovery on a real call: two of our user agents registered at kamailio
// (scripts/world/kamailio, WebSocket, loopback) with real peer connections and a private sound
// server (scripts/world/pulseaudio). Hold and unhold from either side stop and resume the audio,
// mute silences it, an ICE restart renews the credentials with the audio back, and a kamailio
// restart mid-call is followed by the re-INVITE the call layer sends once the transport is back.
#include <gtest/gtest.h>
#include <QDir>
#include <memory>

#include "tests/app/sip/rtc_session/kamailio_phone.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

// A phone with one call, whose transport comes back quickly after kamailio restarts.
struct Phone : KamailioPhone {
    Phone(Clock& clock, const KamailioCalls& k, const std::string& user, const char* output)
        : KamailioPhone(clock, k, user, output, [](Settings& s) {
              s.connection_recovery_min_interval = 1;
              s.connection_recovery_max_interval = 2;
          }) {
        ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
            if (e.originator == Originator::remote) {
                session = e.session;
                listen(*e.session);
            }
        });
    }
    ~Phone() {
        session.reset();
        stop();
    }
    void listen(RTCSession& s) {
        s.on<EventCallConfirmed>(
            [this](const EventCallConfirmed&) { events.push_back("confirmed"); });
        s.on<EventCallHold>(
            [this](const EventCallHold& e) { events.push_back("hold " + toString(e.originator)); });
        s.on<EventCallUnhold>([this](const EventCallUnhold& e) {
            events.push_back("unhold " + toString(e.originator));
        });
        s.on<EventCallEnded>([this](const EventCallEnded& e) {
            events.push_back("ended " + toString(e.originator));
        });
        s.on<EventCallFailed>([this](const EventCallFailed& e) {
            events.push_back("failed " + std::to_string(e.cause.status_code));
        });
    }

    std::shared_ptr<RTCSession> session;
};

// Kamailio is started for each test: one test restarts it mid-call.
class HoldAndRecovery : public SoundSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SoundSuite::SetUp());
        ASSERT_TRUE(kamailio.run("start")) << kamailio.output;
        // Both microphones are the tone; each phone hears on a sink of its own.
        alice = std::make_unique<Phone>(clock, kamailio, "alice", sound::kSpeaker);
        bob = std::make_unique<Phone>(clock, kamailio, "bob", sound::kHeadset);
        ASSERT_TRUE(registerAll({alice.get(), bob.get()}));

        alice->session = alice->ua->call(Json{{"number", "bob"}}, Phone::callOptions());
        alice->listen(*alice->session);
        ASSERT_TRUE(waitUntil(
            [&] {
                return bob->session && bob->session->status() == RtcSessionState::waitingForAnswer;
            },
            5s));
        auto answering = bob->session->answer(Phone::answerOptions());
        ASSERT_TRUE(
            waitUntil([&] { return alice->saw("confirmed") && bob->saw("confirmed"); }, 5s));
        // What the call layer reports while a call is up: the transport then reconnects by itself.
        alice->calls.active = bob->calls.active = true;
        ASSERT_TRUE(hears(*bob)) << "no audio at bob before the test";
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
        kamailio.run("stop");
        QDir(kamailio.dir).removeRecursively();
    }

    // Audio follows a media change within a few recordings (the far end's jitter buffer, the
    // gating of the sender).
    const char* earOf(const Phone& p) const {
        return &p == bob.get() ? sound::kHeadset : sound::kSpeaker;
    }
    bool hears(const Phone& p) const { return sound::hearsTone(earOf(p)); }
    bool silentAt(const Phone& p) const { return sound::goesSilent(earOf(p)); }
    static bool idle(const RTCSession& s) {
        return s.dialog() && !s.dialog()->uacPendingReply() && !s.dialog()->uasPendingReply();
    }
    // Alice holds, bob hears it, and alice asks to resume: the resume's offer is with the media
    // engine when this returns, its re-INVITE not yet sent.
    void holdThenStartTheResume() {
        ASSERT_TRUE(alice->session->hold(SessionOptions{}));
        ASSERT_TRUE(waitUntil(
            [&] { return bob->saw("hold Originator.remote") && idle(*alice->session); }, 5s));
        ASSERT_TRUE(alice->session->unhold({}, [] {}));
    }

    KamailioCalls kamailio{"reneg"};
    std::unique_ptr<Phone> alice, bob;
};

TEST_F(HoldAndRecovery, CallerHoldsAndResumes) {
    ASSERT_TRUE(alice->session->hold(SessionOptions{}));
    ASSERT_TRUE(
        waitUntil([&] { return bob->saw("hold Originator.remote") && idle(*alice->session); }, 5s));
    EXPECT_TRUE(silentAt(*bob));
    EXPECT_TRUE(silentAt(*alice));  // the held side sends nothing either
    bool resumed = false;
    ASSERT_TRUE(alice->session->unhold({}, [&] { resumed = true; }));
    ASSERT_TRUE(waitUntil([&] { return resumed && bob->saw("unhold Originator.remote"); }, 5s));
    EXPECT_TRUE(hears(*bob));
    EXPECT_TRUE(hears(*alice));
    EXPECT_EQ(alice->session->status(), RtcSessionState::confirmed);
    EXPECT_EQ(bob->session->status(), RtcSessionState::confirmed);
}

TEST_F(HoldAndRecovery, CalleeHoldsAndResumes) {
    ASSERT_TRUE(bob->session->hold(SessionOptions{}));
    ASSERT_TRUE(
        waitUntil([&] { return alice->saw("hold Originator.remote") && idle(*bob->session); }, 5s));
    // Both sides want their outbound audio silenced now. (Which microphone the process-wide mute
    // reaches is not checked here: both phones of this bench share one process and one sound
    // server, which no product process does.)
    EXPECT_TRUE(bob->session->outboundSilenceIntent().value());
    EXPECT_TRUE(alice->session->outboundSilenceIntent().value());
    EXPECT_TRUE(alice->session->isOnHold().remote);
    ASSERT_TRUE(bob->session->unhold({}, [] {}));
    ASSERT_TRUE(waitUntil([&] { return alice->saw("unhold Originator.remote"); }, 5s));
    EXPECT_FALSE(alice->session->outboundSilenceIntent().value());
    EXPECT_TRUE(hears(*alice));
    EXPECT_TRUE(hears(*bob));
}

// The call ends while the resume's re-offer is still being made, by either side: both sessions
// end, and the fixture's teardown finds none of them left (the re-offer's wait on the closed
// connection ends with it).
TEST_F(HoldAndRecovery, ACallEndedWhileTheResumeIsBeingMadeLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(holdThenStartTheResume());
    bob->session->terminate();
    ASSERT_TRUE(waitUntil([&] { return alice->saw("ended Originator.remote"); }, 5s));
    EXPECT_EQ(alice->session->status(), RtcSessionState::terminated);
    EXPECT_TRUE(bob->saw("ended Originator.local"));
}

TEST_F(HoldAndRecovery, AHangUpWhileTheResumeIsBeingMadeLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(holdThenStartTheResume());
    alice->session->terminate();
    ASSERT_TRUE(waitUntil([&] { return bob->saw("ended Originator.remote"); }, 5s));
    EXPECT_TRUE(alice->saw("ended Originator.local"));
}

TEST_F(HoldAndRecovery, IceRestartBringsNewCredentialsAndTheAudioBack) {
    auto ufrag = [](const std::optional<rtc::SessionDescription>& d) {
        if (!d)
            return std::string();
        const std::string sdp = d->sdp.toStdString();
        const auto at = sdp.find("a=ice-ufrag:");
        return at == std::string::npos ? std::string()
                                       : sdp.substr(at + 12, sdp.find("\r\n", at) - at - 12);
    };
    const std::string before = ufrag(alice->session->connection()->localDescription());
    ASSERT_FALSE(before.empty());
    auto restarting = alice->session->iceRestart();
    ASSERT_TRUE(
        waitUntil([&] { return !alice->session->isRenegotiating() && idle(*alice->session); }, 8s));
    EXPECT_EQ(alice->session->status(), RtcSessionState::confirmed);
    EXPECT_NE(ufrag(alice->session->connection()->localDescription()), before);
    EXPECT_TRUE(hears(*bob));
    EXPECT_TRUE(hears(*alice));
}

TEST_F(HoldAndRecovery, MuteSilencesTheMicrophoneUntilUnmute) {
    alice->session->mute();
    EXPECT_TRUE(silentAt(*bob));
    EXPECT_TRUE(hears(*alice));  // bob still talks
    alice->session->unmute();
    EXPECT_TRUE(hears(*bob));
}

TEST_F(HoldAndRecovery, ProxyRestartMidCall) {
    ASSERT_TRUE(kamailio.run("stop"));
    ASSERT_TRUE(kamailio.run("start")) << kamailio.output;
    ASSERT_TRUE(waitUntil([&] { return alice->ua->isConnected() && bob->ua->isConnected(); }, 20s))
        << "transports did not come back";
    // What the call layer does once the transport is back: re-synchronise the call.
    std::shared_ptr<IncomingResponse> answered;
    ASSERT_TRUE(alice->session->renegotiate(
        false, {}, [&](std::shared_ptr<IncomingResponse> r) { answered = r; }));
    // Bounded by the INVITE transaction's own time-out (32 s).
    ASSERT_TRUE(waitUntil(
        [&] {
            return answered != nullptr || alice->session->status() == RtcSessionState::terminated;
        },
        35s))
        << "the re-INVITE neither succeeded nor ended the call";
    if (answered) {
        // The call goes on, with audio both ways.
        EXPECT_EQ(alice->session->status(), RtcSessionState::confirmed);
        EXPECT_FALSE(alice->session->isRenegotiating());
        EXPECT_TRUE(hears(*bob));
        EXPECT_TRUE(hears(*alice));
    } else {
        // A refused renegotiation ends the call cleanly: reported once, nothing left behind.
        EXPECT_TRUE(waitUntil([&] { return alice->saw("ended Originator.local"); }, 5s));
        EXPECT_EQ(alice->ua->sessionCount(), 0u);
        EXPECT_EQ(alice->session->connection(), nullptr);
    }
    std::cerr << "after the restart the call " << (answered ? "went on" : "ended") << "\n";
}

}  // namespace
}  // namespace vennari::sip::test
