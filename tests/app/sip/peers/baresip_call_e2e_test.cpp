// A real call from our user agent to baresip: our WebRTC audio (DTLS-SRTP over ICE, on a private
// PulseAudio server whose tone monitor is the microphone) through kamailio and rtpengine to
// baresip's plain RTP; baresip's tone and ours each reach the other side, and baresip holding
// and resuming the call stops and restarts both. baresip plays what it hears into a sink of the
// same sound server.
// baresip refuses an Opus line without its channel count (RFC 7587 "opus/48000/2") with 488, so
// this call also guards that part of our offer.
#include <gtest/gtest.h>

#include <QDir>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;

// baresip plays what it receives into this sink of our sound server.
const char* const kBaresipSpeaker = rtc::test::kHeadset;

class BaresipCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(rtc::test::SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { rtc::test::SoundWorld::stop(); }

    void SetUp() override {
        ASSERT_TRUE(rtpengine.start()) << rtpengine.output;
        ASSERT_TRUE(kamailio.start()) << kamailio.output;
        ASSERT_TRUE(baresip.start()) << baresip.output;
        ASSERT_TRUE(waitUntil(
            [&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
    }
    void TearDown() override {
        if (session && session->connection())
            session->connection()->close();
        session.reset();
        ua.reset();
        if (HasFailure())
            std::cerr << baresip.file("baresip.log") << "\n"
                      << rtpengine.file("rtpengine.log").substr(0, 8000) << "\n";
    }

    const int tcp = basePort(1), ws = basePort(2), ng = basePort(5), ctrl = basePort(8);
    Peer rtpengine{"rtpengine",
                   {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=20000",
                    "RTPENGINE_PORT_MAX=20099"}};
    Peer kamailio{
        "kamailio",
        {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
         "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
         "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng),
         "KAMAILIO_USERS=alice:alicepw 5550100:farpw",
         // Our answer to baresip's re-INVITE names our contact anew: without the alias of our
         // connection there, baresip's ACK would not find us.
         "KAMAILIO_WS_REPLY_ALIAS=1"}};
    Peer baresip{"baresip",
                 {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
                  "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
                  "BARESIP_CTRL_PORT=" + QString::number(ctrl), "BARESIP_RTP_PORTS=21000-21099",
                  "BARESIP_USER=5550100", "BARESIP_PASSWORD=farpw", "BARESIP_PLAYER=alsa,pulse",
                  "PULSE_SINK=" + QString(kBaresipSpeaker)}};
    void call(const std::string& edge);
    QString hangUpAndGetWhatBaresipHeard();
    // Audio follows a media change within a few recordings (jitter buffers, the gating of our
    // sender, baresip restarting its player): a bounded number of tries.
    static bool hearsTone(const char* sink) {
        for (int i = 0; i < 3; ++i)
            if (rtc::test::hasTone(rtc::test::SoundWorld::record(sink, 800)))
                return true;
        return false;
    }
    static bool silentAt(const char* sink) {
        for (int i = 0; i < 3; ++i)
            if (rtc::test::isSilent(rtc::test::SoundWorld::record(sink, 800)))
                return true;
        return false;
    }
    // No re-INVITE half answered on either side.
    bool idle() const {
        return session->dialog() && !session->dialog()->uacPendingReply() &&
               !session->dialog()->uasPendingReply();
    }

    QtClock clock;
    FakeCalls calls;
    std::shared_ptr<RecordingSocket> socket;
    std::unique_ptr<rtc::WebRtcPlatform> platform;
    std::unique_ptr<UA> ua;
    std::shared_ptr<RTCSession> session;
};

// Registers alice over WebSocket and calls baresip with our microphone's tone, until ICE has
// connected.
void BaresipCall::call(const std::string& edge) {
    platform = rtc::createGstWebRtcPlatform();
    runTask(platform->mediaDevices().selectAudioInput(QString(rtc::test::kToneSink) + ".monitor"));
    runTask(platform->mediaDevices().selectAudioOutput(rtc::test::kSpeaker));
    Settings s;
    socket = std::make_shared<RecordingSocket>(
        std::make_shared<SIPUAWebSocket>(clock, "ws://127.0.0.1:" + std::to_string(ws) + "/ws"));
    s.sockets = {socket};
    s.uri_text = "alice@127.0.0.1";
    s.password = "alicepw";
    s.transport_type = TransportType::WS;
    s.sip_edge_url = edge;
    ua = std::make_unique<UA>(clock, s, calls);
    ua->setWebRtcPlatform(platform.get());
    // The call layer's part: with nobody listening for sessions the user agent refuses the
    // peer's re-INVITEs (405).
    ua->on<EventNewRTCSession>([](const EventNewRTCSession&) {});
    int registered = 0;
    ua->on<EventRegistered>([&](const EventRegistered&) { ++registered; });
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 8s));

    session = RTCSession::create(*ua);
    CallOptions options;
    options.mediaConstraints = Json{{"audio", true}, {"video", false}};
    options.pcConfig =
        Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}};
    auto task = session->connect(Json{{"number", "5550100"}}, std::move(options));
    ASSERT_TRUE(waitUntil(
        [&] {
            return session->status() == RtcSessionState::confirmed ||
                   session->status() == RtcSessionState::terminated;
        },
        15s))
        << baresip.file("baresip.log");
    ASSERT_EQ(session->status(), RtcSessionState::confirmed);
    ASSERT_TRUE(runTask(session->waitForIceConnected(), 10s));
}

// Hangs up and stops baresip; the WAV file of what baresip decoded from us.
QString BaresipCall::hangUpAndGetWhatBaresipHeard() {
    session->terminate();
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    EXPECT_TRUE(waitUntil(
        [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
        5s));
    EXPECT_TRUE(baresip.stop());
    const auto received = QDir(baresip.dir + "/received").entryList({"*-dec.wav"});
    EXPECT_EQ(received.size(), 1);
    return received.isEmpty() ? QString() : baresip.dir + "/received/" + received.front();
}

TEST_F(BaresipCall, AudioBothWaysThroughRtpengine) {
    ASSERT_NO_FATAL_FAILURE(call("wss://127.0.0.1:" + std::to_string(basePort(3)) + "/ws"));

    // baresip's tone reaches our speaker.
    EXPECT_TRUE(rtc::test::hasTone(rtc::test::SoundWorld::record(rtc::test::kSpeaker, 1500)));

    // What baresip received from us is our microphone's tone (past the call set-up, on one
    // channel).
    const QString heard = hangUpAndGetWhatBaresipHeard();
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_NEAR(measure(heard, {"remix", "1", "trim", "1.5"}).frequency, 440, 20);
}

// baresip puts us on hold and resumes: its re-INVITEs reach our session through kamailio and
// rtpengine as WebRTC offers. On a plain ws edge: a sips edge makes kamailio record-route with
// sips URIs, and baresip, which has no TLS here, then sends no request in the dialog at all.
TEST_F(BaresipCall, BaresipHoldsAndResumes) {
    ASSERT_NO_FATAL_FAILURE(call("ws://127.0.0.1:" + std::to_string(ws) + "/ws"));
    std::vector<std::string> events;
    session->on<EventCallHold>(
        [&](const EventCallHold& e) { events.push_back("hold " + toString(e.originator)); });
    session->on<EventCallUnhold>(
        [&](const EventCallUnhold& e) { events.push_back("unhold " + toString(e.originator)); });
    ASSERT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip before the hold";
    ASSERT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us before the hold";

    ASSERT_TRUE(control(ctrl, "hold")) << baresip.file("baresip.log");
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && idle(); }, 5s))
        << baresip.file("baresip.log");
    EXPECT_EQ(events, std::vector<std::string>{"hold Originator.remote"});
    EXPECT_TRUE(session->isOnHold().remote);
    EXPECT_FALSE(session->isOnHold().local);
    EXPECT_GT(socket->sentCount("SIP/2.0 200", "a=recvonly"), 0);
    // Neither side sends: baresip holds its tone back, and we answered that we only receive.
    EXPECT_TRUE(silentAt(rtc::test::kSpeaker));
    EXPECT_TRUE(silentAt(kBaresipSpeaker));

    ASSERT_TRUE(control(ctrl, "resume")) << baresip.file("baresip.log");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2 && idle(); }, 5s))
        << baresip.file("baresip.log");
    EXPECT_EQ(events.back(), "unhold Originator.remote");
    EXPECT_FALSE(session->isOnHold().remote);
    EXPECT_GT(socket->sentCount("SIP/2.0 200", "a=sendrecv"), 0);
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker));
    EXPECT_TRUE(hearsTone(kBaresipSpeaker));

    ASSERT_EQ(session->status(), RtcSessionState::confirmed);
    session->terminate();
    EXPECT_TRUE(waitUntil(
        [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
        5s));
}

}  // namespace
}  // namespace vennari::sip::test
