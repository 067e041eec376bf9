// Our user agent's call sessions against scripted sipp callees over TCP: the signalling of each
// call scenario of tests/app/sip/sipp runs on the real wire while the user agent's clock is
// virtual and its WebRTC layer is the scripted one of the session tests (sipp runs no media).
// sipp checks our requests where its scenario says so and must end as scripted: early media,
// 2xx without SDP, forked 2xx, DTMF pacing, 491 and 481 to a re-INVITE, 422, REFER with its
// sipfrag NOTIFYs.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <memory>
#include <utility>

#include "app/sip/rtc_session/refer_subscriber.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/transports/tcp_socket.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"
#include "tests/app/sip/rtc_session/session_fakes.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

class SippSessions : public ::testing::Test {
protected:
    void TearDown() override {
        session.reset();
        ua.reset();
        if (HasFailure())
            std::cerr << sipp.diagnostics() << "\n";
    }

    void call(const QString& scenario, bool sessionTimers = false) {
        ASSERT_TRUE(sipp.start(scenario)) << sipp.output;
        socket = std::make_shared<RecordingSocket>(std::make_shared<SIPUATcpSocket>(
            clock, std::string("127.0.0.1"), std::to_string(sipp.port)));
        Settings s = aliceSettings(socket);
        s.session_timers = sessionTimers;
        s.sip_edge_url = "wss://edge.example.net/ws";
        ua = std::make_unique<UA>(clock, s, calls);
        ua->setWebRtcPlatform(&webrtc);
        ua->start();
        ASSERT_TRUE(pumpUntil(clock, [&] { return ua->isConnected(); }));
        session = RTCSession::create(*ua);
        record(*session);
        CallOptions options;
        options.mediaConstraints =
            CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
        auto task = session->connect(Json{{"number", "12345"}}, std::move(options));
    }

    void record(RTCSession& s) {
        s.on<EventCallProgress>([this](const EventCallProgress& e) {
            events.push_back("progress " + std::to_string(e.cause.status_code));
        });
        s.on<EventCallAccepted>([this](const EventCallAccepted&) { events.push_back("accepted"); });
        s.on<EventCallConfirmed>(
            [this](const EventCallConfirmed&) { events.push_back("confirmed"); });
        s.on<EventCallFailed>([this](const EventCallFailed& e) {
            events.push_back("failed " + toString(e.originator) + " " +
                             std::to_string(e.cause.status_code) + " " + e.cause.cause + " / " +
                             e.cause.reason_phrase);
        });
        s.on<EventCallEnded>([this](const EventCallEnded& e) {
            events.push_back("ended " + toString(e.originator));
            endCause = std::to_string(e.cause.status_code) + " " + e.cause.cause;
        });
    }
    bool confirmed() {
        if (!pumpUntil(clock, [&] { return session->status() == RtcSessionState::confirmed; }))
            return false;
        // Media "connects" at once, so the session's ICE wait never ends the call.
        if (!webrtc.connections.empty())
            webrtc.connections.back()->setIce(webrtc::IceConnectionState::Connected);
        return true;
    }
    // Handles network events while the virtual clock stands still (0 ms timers still fire).
    void settle(std::chrono::milliseconds real = 30ms) {
        QDeadlineTimer deadline(real);
        while (!deadline.hasExpired()) {
            clock.advance(0us);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    bool sippEnded() {
        return pumpUntil(
                   clock, [&] { return sipp.ended(); }, 10s) &&
               sipp.result() == 0;
    }
    void hangUp() {
        session->terminate();
        EXPECT_TRUE(sippEnded()) << sipp.diagnostics();
        EXPECT_EQ(events.back(), "ended Originator.local");
        EXPECT_EQ(ua->sessionCount(), 0u);
    }

    FakeClock clock;
    FakeCalls calls;
    FakeWebRtc webrtc;
    Sipp sipp{basePort(10)};
    std::shared_ptr<RecordingSocket> socket;
    std::unique_ptr<UA> ua;
    std::shared_ptr<RTCSession> session;
    std::vector<std::string> events;
    std::string endCause;
};

TEST_F(SippSessions, EarlyMediaThenAnswerThenOurHangUp) {
    ASSERT_NO_FATAL_FAILURE(call("early_media_then_answer.xml"));
    ASSERT_TRUE(confirmed()) << ::testing::PrintToString(events);
    EXPECT_EQ(events, (std::vector<std::string>{"progress 183", "accepted", "confirmed"}));
    auto* pc = webrtc.connections.front();
    ASSERT_EQ(pc->remoteDescriptions.size(),
              2u);  // the early answer, then the final one on a fresh offer
    EXPECT_EQ(pc->offers, 2);
    EXPECT_EQ(socket->sentCount("ACK "), 1);
    hangUp();
}

TEST_F(SippSessions, AnswerWithoutSdpIsAcknowledgedHungUpAndFails) {
    ASSERT_NO_FATAL_FAILURE(call("answer_without_sdp.xml"));
    ASSERT_TRUE(
        pumpUntil(clock, [&] { return !events.empty() && events.back().rfind("failed", 0) == 0; }));
    EXPECT_EQ(events.back(), "failed Originator.remote 400 Bad Media Description / Missing SDP");
    EXPECT_TRUE(sippEnded()) << sipp.diagnostics();  // sipp checked the ACK and the BYE's Reason
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    EXPECT_EQ(ua->sessionCount(), 0u);
}

// A 200 whose Contact is no SIP URI makes no dialog of ours, but one at the far end: sipp checks
// that the ACK and the BYE with its Reason still come.
TEST_F(SippSessions, AnAnswerWithAContactOfAnotherSchemeIsAcknowledgedAndHungUp) {
    ASSERT_NO_FATAL_FAILURE(call("answer_with_mailto_contact.xml"));
    EXPECT_TRUE(sippEnded()) << sipp.diagnostics();
    EXPECT_EQ(socket->sentCount("ACK "), 1);
    EXPECT_EQ(socket->sentCount("BYE "), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(),
              "failed Originator.remote 500 Internal Error / Can't create Confirmed Dialog");
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    EXPECT_EQ(ua->sessionCount(), 0u);
}

TEST_F(SippSessions, SecondForkIsAcknowledgedAndEndedWhileTheFirstGoesOn) {
    ASSERT_NO_FATAL_FAILURE(call("forked_answers.xml"));
    ASSERT_TRUE(confirmed());
    ASSERT_TRUE(pumpUntil(clock, [&] {
        return socket->sentCount("BYE ") == 1 && socket->receivedCount("SIP/2.0 200", "BYE") == 1;
    }));
    EXPECT_EQ(socket->sentCount("ACK "), 2);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_EQ(events, (std::vector<std::string>{"progress 180", "accepted", "confirmed"}));
    hangUp();
}

TEST_F(SippSessions, DtmfByInfoPacedBySendInterval) {
    ASSERT_NO_FATAL_FAILURE(call("info_dtmf.xml"));
    ASSERT_TRUE(confirmed());
    // sipp ends the call when a request comes while it still has its answer to the last one to
    // send (two in one read, on a loaded machine): each INFO is answered before the clock lets
    // the next one go. The wait moves our clock a millisecond at a time, as pumpUntil does, but
    // 100 ms at most, and says how far, so the pacing is still checked at the same instants.
    using std::chrono::duration_cast;
    const auto answered = [&](int infos, std::chrono::milliseconds& moved) {
        const auto start = clock.monotonic();
        QDeadlineTimer deadline(5s);
        while (socket->receivedCount("SIP/2.0 200", "INFO") < infos && !deadline.hasExpired()) {
            clock.advance(clock.monotonic() - start < 100ms ? 1ms : 0ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        moved = duration_cast<std::chrono::milliseconds>(clock.monotonic() - start);
        return socket->receivedCount("SIP/2.0 200", "INFO") == infos;
    };
    std::chrono::milliseconds moved{};
    session->sendDTMF("12#");
    settle();
    EXPECT_EQ(socket->sentCount("INFO "), 1);
    ASSERT_TRUE(answered(1, moved)) << sipp.diagnostics();
    // Default pacing: one tone every 600 ms (duration 100 + gap 500).
    clock.advance(550ms - moved);
    settle();
    EXPECT_EQ(socket->sentCount("INFO "), 1);
    clock.advance(100ms);
    settle();
    EXPECT_EQ(socket->sentCount("INFO "), 2);
    ASSERT_TRUE(answered(2, moved)) << sipp.diagnostics();
    clock.advance(600ms - moved);
    settle();
    ASSERT_EQ(socket->sentCount("INFO "), 3);
    EXPECT_NE(socket->sent.back().find("Signal=#\r\nDuration=100"), std::string::npos);
    ASSERT_TRUE(answered(3, moved)) << sipp.diagnostics();
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    hangUp();
}

TEST_F(SippSessions, ReInviteRefusedWithGlareIsAcknowledgedAndTheCallGoesOn) {
    ASSERT_NO_FATAL_FAILURE(call("reinvite_glare.xml"));
    ASSERT_TRUE(confirmed());
    ASSERT_TRUE(session->hold({}));
    ASSERT_TRUE(pumpUntil(clock, [&] {
        return socket->receivedCount("SIP/2.0 491") == 1 && socket->sentCount("ACK ") == 2;
    }));
    // A later re-offer, if the session makes one, is answered 200 by the scenario.
    clock.advance(10s);
    ASSERT_TRUE(pumpUntil(clock, [&] {
        return socket->sentCount("INVITE ") == 2 || socket->sentCount("INVITE ") == 3;
    }));
    settle();
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_TRUE(session->isOnHold().local);  // the flag stays as set
    hangUp();
}

TEST_F(SippSessions, DialogLostOnAReInviteEndsTheCall) {
    ASSERT_NO_FATAL_FAILURE(call("in_dialog_481.xml"));
    ASSERT_TRUE(confirmed());
    ASSERT_TRUE(session->hold({}));
    ASSERT_TRUE(pumpUntil(
        clock, [&] { return !events.empty() && events.back() == "ended Originator.local"; }));
    EXPECT_EQ(endCause, "500 Dialog Error");
    EXPECT_TRUE(sippEnded()) << sipp.diagnostics();
    EXPECT_EQ(ua->sessionCount(), 0u);
}

TEST_F(SippSessions, SessionIntervalTooSmallFailsTheCallAfterItsAck) {
    ASSERT_NO_FATAL_FAILURE(call("session_timer_422.xml", true));
    ASSERT_NE(
        headerOf(socket->sent.empty() ? std::string() : socket->sent.front(), "Session-Expires"),
        "");
    ASSERT_TRUE(
        pumpUntil(clock, [&] { return !events.empty() && events.back().rfind("failed", 0) == 0; }));
    EXPECT_EQ(events.back(),
              "failed Originator.remote 422 SIP Failure Code / Session Interval Too Small");
    EXPECT_TRUE(sippEnded()) << sipp.diagnostics();  // sipp saw the 422 acknowledged
    EXPECT_EQ(socket->sentCount("INVITE "), 1);
}

TEST_F(SippSessions, BlindTransferFollowedThroughTheSipfragNotifies) {
    ASSERT_NO_FATAL_FAILURE(call("refer_notify_sipfrag.xml"));
    ASSERT_TRUE(confirmed());
    std::vector<std::string> transfer;
    auto subscriber = session->refer(
        "1003", {}, [&] { transfer.push_back("202"); }, [&] { transfer.push_back("refused"); });
    ASSERT_TRUE(subscriber);
    subscriber->on<EventReferTrying>(
        [&](const EventReferTrying&) { transfer.push_back("trying"); });
    subscriber->on<EventReferProgress>(
        [&](const EventReferProgress&) { transfer.push_back("progress"); });
    subscriber->on<EventReferAccepted>(
        [&](const EventReferAccepted&) { transfer.push_back("accepted"); });
    subscriber->on<EventReferFailed>(
        [&](const EventReferFailed&) { transfer.push_back("failed"); });
    ASSERT_TRUE(pumpUntil(clock, [&] { return transfer.size() == 4; }))
        << ::testing::PrintToString(transfer);
    EXPECT_EQ(transfer, (std::vector<std::string>{"202", "trying", "progress", "accepted"}));
    EXPECT_EQ(socket->sentCount("SIP/2.0 200", "NOTIFY"), 3);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    hangUp();
}

}  // namespace
}  // namespace vennari::sip::test
