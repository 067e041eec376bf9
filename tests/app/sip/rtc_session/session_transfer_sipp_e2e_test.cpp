// A call from our user agent to a scripted sipp callee over TCP on loopback (scripts/world/sipp,
// tests/app/sip/sipp/), the user agent on a virtual clock while the real messages flow: a blind
// transfer by REFER whose sipfrag NOTIFYs 100, 180 and 200 drive the subscriber's events, and
// DTMF by INFO that sipp checks line by line while the pacing is read on our clock. No media
// flows (sipp runs no ICE); the peer connection is a fake.
#include <gtest/gtest.h>
#include <memory>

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

class TransferAtSipp : public ::testing::Test {
protected:
    void TearDown() override {
        if (session && session->status() != RtcSessionState::terminated)
            session->terminate();
        if (session)
            pumpUntil(
                clock, [&] { return session->status() == RtcSessionState::terminated; }, 2s);
        session.reset();
        ua.reset();
        if (HasFailure())
            std::cerr << sipp.diagnostics() << "\n";
    }

    // Starts the scenario, connects the user agent to it and places the call until confirmed.
    void callSipp(const QString& scenario) {
        ASSERT_TRUE(sipp.start(scenario)) << sipp.output;
        socket = std::make_shared<RecordingSocket>(std::make_shared<SIPUATcpSocket>(
            clock, std::string("127.0.0.1"), std::to_string(sipp.port)));
        ua = std::make_unique<UA>(clock, aliceSettings(socket), calls);
        // No media flows, but the call layer is told ICE is up, so nothing waits on it.
        platform.configure = [](FakePeerConnection& pc) {
            pc.ice = webrtc::IceConnectionState::Completed;
        };
        ua->setWebRtcPlatform(&platform);
        ua->start();
        ASSERT_TRUE(pumpUntil(clock, [&] { return ua->isConnected(); })) << sipp.output;
        CallOptions options;
        options.mediaConstraints = CallMediaConstraints::fromJson(
            nlohmann::ordered_json{{"audio", true}, {"video", false}});
        session = ua->call({{"number", "sipp"}}, options);
        ASSERT_TRUE(
            pumpUntil(clock, [&] { return session->status() == RtcSessionState::confirmed; }))
            << "status " << statusName(session->status());
    }

    // Our BYE, written on the virtual clock, must have been answered before sipp can end.
    void hangUp() {
        session->terminate();
        EXPECT_TRUE(
            pumpUntil(clock, [&] { return socket->receivedCount("SIP/2.0 200", " BYE") == 1; }));
    }

    FakeClock clock;
    FakeCalls calls;
    FakeWebRtc platform;
    Sipp sipp{basePort(5)};
    std::shared_ptr<RecordingSocket> socket;
    std::unique_ptr<UA> ua;
    std::shared_ptr<RTCSession> session;
};

TEST_F(TransferAtSipp, BlindTransferFollowsTheSipfragNotifies) {
    ASSERT_NO_FATAL_FAILURE(callSipp("refer_notify_sipfrag.xml"));
    std::vector<std::string> events;
    bool succeeded = false;
    auto subscriber = session->refer("carol", {}, [&] { succeeded = true; });
    ASSERT_TRUE(subscriber);
    subscriber->on<EventReferTrying>([&](const EventReferTrying&) { events.push_back("trying"); });
    subscriber->on<EventReferProgress>(
        [&](const EventReferProgress&) { events.push_back("progress"); });
    subscriber->on<EventReferAccepted>([&](const EventReferAccepted& e) {
        events.push_back("accepted");
        EXPECT_EQ(e.request->getHeader("Subscription-State").value_or(""),
                  "terminated;reason=noresource");
    });
    subscriber->on<EventReferFailed>([&](const EventReferFailed&) { events.push_back("failed"); });

    ASSERT_TRUE(pumpUntil(clock, [&] { return events.size() == 3; })) << events.size();
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(events, (std::vector<std::string>{"trying", "progress", "accepted"}));
    EXPECT_EQ(socket->sentCount("REFER ", "Refer-To: <sip:carol@127.0.0.1>"), 1);
    EXPECT_EQ(socket->sentCount("SIP/2.0 200", "NOTIFY"), 3);
    // The transfer does not end the call: hanging up is the caller's decision.
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    hangUp();
    EXPECT_EQ(sipp.result(), 0) << sipp.diagnostics();
}

TEST_F(TransferAtSipp, DtmfGoesOutAsPacedInfosThePeerAccepts) {
    ASSERT_NO_FATAL_FAILURE(callSipp("info_dtmf.xml"));
    std::vector<MonotonicTime> infoTimes;
    const auto noteInfos = [&] {
        while (static_cast<int>(infoTimes.size()) < socket->sentCount("INFO "))
            infoTimes.push_back(clock.monotonic());
    };
    session->sendDTMF("1,#5");
    noteInfos();
    ASSERT_TRUE(pumpUntil(
        clock,
        [&] {
            noteInfos();
            return socket->receivedCount("SIP/2.0 200", " INFO") == 3;
        },
        20s))
        << socket->receivedCount("SIP/2.0 200", " INFO");
    ASSERT_EQ(infoTimes.size(), 3u);
    // 600 ms per tone, and 2000 ms more for the comma, on our clock.
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::milliseconds>(infoTimes[1] - infoTimes[0]).count(),
        2600);
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::milliseconds>(infoTimes[2] - infoTimes[1]).count(),
        600);
    EXPECT_EQ(socket->sentCount("INFO ", "Signal=#\r\nDuration=100"), 1);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    hangUp();
    EXPECT_EQ(sipp.result(), 0) << sipp.diagnostics();
}

}  // namespace
}  // namespace vennari::sip::test
