// A real call from our user agent to baresip: our WebRTC audio (DTLS-SRTP over ICE, on a private
// PulseAudio server whose tone monitor is the microphone) through kamailio and rtpengine to
// baresip's plain RTP; baresip's tone and ours each reach the other side.
// baresip refuses an Opus line without its channel count (RFC 7587 "opus/48000/2") with 488, so
// this call also guards that part of our offer.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "app/sip/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/sip/peers/world.h"
#include "tests/app/sip/ua/fakes.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;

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
    ASSERT_TRUE(waitUntil([&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
  }
  void TearDown() override {
    if (session && session->connection) session->connection->close();
    session.reset();
    ua.reset();
    if (HasFailure()) std::cerr << baresip.file("baresip.log") << "\n" << rtpengine.file("rtpengine.log").substr(0, 8000) << "\n";
  }

  const int tcp = basePort(1), ws = basePort(2), ng = basePort(5), ctrl = basePort(8);
  Peer rtpengine{"rtpengine", {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=20000", "RTPENGINE_PORT_MAX=20099"}};
  Peer kamailio{"kamailio",
                {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
                 "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
                 "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng), "KAMAILIO_USERS=alice:alicepw 5550100:farpw"}};
  Peer baresip{"baresip",
               {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp), "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
                "BARESIP_CTRL_PORT=" + QString::number(ctrl), "BARESIP_RTP_PORTS=21000-21099", "BARESIP_USER=5550100",
                "BARESIP_PASSWORD=farpw"}};
  QtClock clock;
  FakeCalls calls;
  std::unique_ptr<rtc::WebRtcPlatform> platform;
  std::unique_ptr<UA> ua;
  std::shared_ptr<RTCSession> session;
};

TEST_F(BaresipCall, AudioBothWaysThroughRtpengine) {
  platform = rtc::createGstWebRtcPlatform();
  runTask(platform->mediaDevices().selectAudioInput(QString(rtc::test::kToneSink) + ".monitor"));
  runTask(platform->mediaDevices().selectAudioOutput(rtc::test::kSpeaker));
  Settings s;
  s.sockets = {std::make_shared<SIPUAWebSocket>(clock, "ws://127.0.0.1:" + std::to_string(ws) + "/ws")};
  s.uri_text = "alice@127.0.0.1";
  s.password = "alicepw";
  s.transport_type = TransportType::WS;
  s.sip_edge_url = "wss://127.0.0.1:" + std::to_string(basePort(3)) + "/ws";
  ua = std::make_unique<UA>(clock, s, calls);
  ua->setWebRtcPlatform(platform.get());
  int registered = 0;
  ua->on<EventRegistered>([&](const EventRegistered&) { ++registered; });
  ua->start();
  ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 8s));

  session = RTCSession::create(*ua);
  CallOptions options;
  options.mediaConstraints = Json{{"audio", true}, {"video", false}};
  options.pcConfig = Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}};
  auto task = session->connect(Json{{"number", "5550100"}}, std::move(options));
  ASSERT_TRUE(waitUntil([&] { return session->status == RtcSessionState::confirmed || session->status == RtcSessionState::terminated; }, 15s))
      << baresip.file("baresip.log");
  ASSERT_EQ(session->status, RtcSessionState::confirmed);
  ASSERT_TRUE(runTask(session->waitForIceConnected(), 10s));

  // baresip's tone reaches our speaker.
  const auto heard = rtc::test::SoundWorld::record(rtc::test::kSpeaker, 1500);
  EXPECT_TRUE(rtc::test::hasTone(heard));

  session->terminate();
  EXPECT_EQ(session->status, RtcSessionState::terminated);
  ASSERT_TRUE(waitUntil([&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; }, 5s));
  // What baresip received from us is our microphone's tone.
  ASSERT_TRUE(baresip.stop());
  const auto received = QDir(baresip.dir + "/received").entryList({"*-dec.wav"});
  ASSERT_EQ(received.size(), 1);
  QProcess sox;
  sox.setProcessChannelMode(QProcess::MergedChannels);
  // Past the call set-up, on one channel.
  sox.start("sox", {baresip.dir + "/received/" + received.front(), "-n", "remix", "1", "trim", "1.5", "stat"});
  ASSERT_TRUE(sox.waitForFinished(10000));
  const QString stat = QString::fromUtf8(sox.readAll());
  const auto m = QRegularExpression(R"(Rough\s+frequency:\s+([0-9.]+))").match(stat);
  ASSERT_TRUE(m.hasMatch()) << stat.toStdString();
  EXPECT_NEAR(m.captured(1).toDouble(), 440, 20) << stat.toStdString();
}

}  // namespace
}  // namespace vennari::sip::test
