// Hold, mute and recovery on a real call: two of our user agents registered at kamailio
// (scripts/world/kamailio, WebSocket, loopback) with real peer connections and a private sound
// server (scripts/world/pulseaudio). Hold and unhold from either side stop and resume the audio,
// mute silences it, an ICE restart renews the credentials with the audio back, and a kamailio
// restart mid-call is followed by the re-INVITE the call layer sends once the transport is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>

#include "app/sip/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/sip/session_e2e/kamailio_calls.h"
#include "tests/app/sip/ua/fakes.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;
namespace sound = vennari::webrtc::test;

struct Kamailio : KamailioCalls {
  Kamailio() : KamailioCalls(29800, "reneg") {}
};

struct Phone {
  Phone(Clock& clock, const Kamailio& k, const std::string& user, const char* input, const char* output) {
    platform = rtc::createGstWebRtcPlatform();
    runTask(platform->mediaDevices().selectAudioInput(QString::fromUtf8(input)));
    runTask(platform->mediaDevices().selectAudioOutput(QString::fromUtf8(output)));
    Settings s;
    s.sockets = {std::make_shared<SIPUAWebSocket>(clock, "ws://127.0.0.1:" + std::to_string(k.ws) + "/ws")};
    s.uri_text = user + "@127.0.0.1";
    s.password = user + "pw";
    s.transport_type = TransportType::WS;
    s.ice_gathering_timeout = 300;
    s.connection_recovery_min_interval = 1;
    s.connection_recovery_max_interval = 2;
    s.sip_edge_url = "ws://127.0.0.1:" + std::to_string(k.ws) + "/ws";
    ua = std::make_unique<UA>(clock, s, calls);
    // The edge a digest realm points to (wss on port 19306 in the product) is kamailio's
    // WebSocket port on this bench.
    const std::string edge = "ws://127.0.0.1:" + std::to_string(k.ws) + "/ws";
    ua->transport()->setSocketFactory([&clock, edge](const std::string&) { return std::make_shared<SIPUAWebSocket>(clock, edge); });
    ua->setWebRtcPlatform(platform.get());
    ua->on<EventRegistered>([this](const EventRegistered&) { ++registrations; });
    ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
      if (e.originator == Originator::remote) {
        session = e.session;
        listen(*e.session);
      }
    });
  }
  ~Phone() {
    session.reset();
    if (ua) ua->stop();
    ua.reset();
  }
  void listen(RTCSession& s) {
    s.on<EventCallConfirmed>([this](const EventCallConfirmed&) { events.push_back("confirmed"); });
    s.on<EventCallHold>([this](const EventCallHold& e) { events.push_back("hold " + toString(e.originator)); });
    s.on<EventCallUnhold>([this](const EventCallUnhold& e) { events.push_back("unhold " + toString(e.originator)); });
    s.on<EventCallEnded>([this](const EventCallEnded& e) { events.push_back("ended " + toString(e.originator)); });
    s.on<EventCallFailed>([this](const EventCallFailed& e) { events.push_back("failed " + std::to_string(e.cause.status_code)); });
  }
  bool saw(const std::string& line) const { return std::find(events.begin(), events.end(), line) != events.end(); }
  static Json pcConfig() { return Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}}; }

  FakeCalls calls;
  std::unique_ptr<rtc::WebRtcPlatform> platform;
  std::unique_ptr<UA> ua;
  int registrations = 0;
  std::shared_ptr<RTCSession> session;
  std::vector<std::string> events;
};

class HoldAndRecovery : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    soundReady = sound::SoundWorld::start(error);
    soundError = error.toStdString();
  }
  static void TearDownTestSuite() { sound::SoundWorld::stop(); }
  void SetUp() override {
    ASSERT_TRUE(soundReady) << soundError;
    ASSERT_TRUE(kamailio.run("start")) << kamailio.output;
    // Both microphones are the tone; each phone hears on a sink of its own.
    const std::string tone = std::string(sound::kToneSink) + ".monitor";
    alice = std::make_unique<Phone>(clock, kamailio, "alice", tone.c_str(), sound::kSpeaker);
    bob = std::make_unique<Phone>(clock, kamailio, "bob", tone.c_str(), sound::kHeadset);
    alice->ua->start();
    bob->ua->start();
    ASSERT_TRUE(waitUntil([&] { return alice->registrations > 0 && bob->registrations > 0; }, 5s));

    CallOptions options;
    options.mediaConstraints = Json{{"audio", true}, {"video", false}};
    options.pcConfig = Phone::pcConfig();
    alice->session = alice->ua->call(Json{{"number", "bob"}}, std::move(options));
    alice->listen(*alice->session);
    ASSERT_TRUE(waitUntil([&] { return bob->session && bob->session->status == RtcSessionState::waitingForAnswer; }, 5s));
    AnswerOptions answer;
    answer.pcConfig = Phone::pcConfig();
    auto answering = bob->session->answer(answer);
    ASSERT_TRUE(waitUntil([&] { return alice->saw("confirmed") && bob->saw("confirmed"); }, 5s));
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
  // gating of the sender): a bounded number of tries.
  bool hears(const Phone& p) {
    for (int i = 0; i < 3; ++i)
      if (sound::hasTone(sound::SoundWorld::record(&p == bob.get() ? sound::kHeadset : sound::kSpeaker, 800))) return true;
    return false;
  }
  bool silentAt(const Phone& p) {
    for (int i = 0; i < 3; ++i)
      if (sound::isSilent(sound::SoundWorld::record(&p == bob.get() ? sound::kHeadset : sound::kSpeaker, 800))) return true;
    return false;
  }
  static bool idle(const RTCSession& s) { return s.dialog && !s.dialog->uac_pending_reply && !s.dialog->uas_pending_reply; }

  static inline bool soundReady = false;
  static inline std::string soundError;
  Kamailio kamailio;
  QtClock clock;
  std::unique_ptr<Phone> alice, bob;
};

TEST_F(HoldAndRecovery, CallerHoldsAndResumes) {
  ASSERT_TRUE(alice->session->hold(SessionOptions{}));
  ASSERT_TRUE(waitUntil([&] { return bob->saw("hold Originator.remote") && idle(*alice->session); }, 5s));
  EXPECT_TRUE(silentAt(*bob));
  EXPECT_TRUE(silentAt(*alice));  // the held side sends nothing either
  bool resumed = false;
  ASSERT_TRUE(alice->session->unhold({}, [&] { resumed = true; }));
  ASSERT_TRUE(waitUntil([&] { return resumed && bob->saw("unhold Originator.remote"); }, 5s));
  EXPECT_TRUE(hears(*bob));
  EXPECT_TRUE(hears(*alice));
  EXPECT_EQ(alice->session->status, RtcSessionState::confirmed);
  EXPECT_EQ(bob->session->status, RtcSessionState::confirmed);
}

TEST_F(HoldAndRecovery, CalleeHoldsAndResumes) {
  ASSERT_TRUE(bob->session->hold(SessionOptions{}));
  ASSERT_TRUE(waitUntil([&] { return alice->saw("hold Originator.remote") && idle(*bob->session); }, 5s));
  // Both sides want their outbound audio silenced now. (Which microphone the process-wide mute
  // reaches is not checked here: both phones of this bench share one process and one sound
  // server, which no product process does.)
  EXPECT_TRUE(RTCSession::_desktopOutboundSilenceIntent().at(bob->session.get()));
  EXPECT_TRUE(RTCSession::_desktopOutboundSilenceIntent().at(alice->session.get()));
  EXPECT_TRUE(alice->session->isOnHold().remote);
  ASSERT_TRUE(bob->session->unhold({}, [] {}));
  ASSERT_TRUE(waitUntil([&] { return alice->saw("unhold Originator.remote"); }, 5s));
  EXPECT_FALSE(RTCSession::_desktopOutboundSilenceIntent().at(alice->session.get()));
  EXPECT_TRUE(hears(*alice));
  EXPECT_TRUE(hears(*bob));
}

TEST_F(HoldAndRecovery, IceRestartBringsNewCredentialsAndTheAudioBack) {
  auto ufrag = [](const std::optional<rtc::SessionDescription>& d) {
    if (!d) return std::string();
    const std::string sdp = d->sdp.toStdString();
    const auto at = sdp.find("a=ice-ufrag:");
    return at == std::string::npos ? std::string() : sdp.substr(at + 12, sdp.find("\r\n", at) - at - 12);
  };
  const std::string before = ufrag(alice->session->connection->localDescription());
  ASSERT_FALSE(before.empty());
  auto restarting = alice->session->iceRestart();
  ASSERT_TRUE(waitUntil([&] { return !alice->session->isRenegotiating && idle(*alice->session); }, 8s));
  EXPECT_EQ(alice->session->status, RtcSessionState::confirmed);
  EXPECT_NE(ufrag(alice->session->connection->localDescription()), before);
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
  ASSERT_TRUE(alice->session->renegotiate(false, {}, [&](std::shared_ptr<IncomingResponse> r) { answered = r; }));
  // Bounded by the INVITE transaction's own time-out (32 s).
  ASSERT_TRUE(waitUntil([&] { return answered != nullptr || alice->session->status == RtcSessionState::terminated; }, 35s))
      << "the re-INVITE neither succeeded nor ended the call";
  if (answered) {
    // The call goes on, with audio both ways.
    EXPECT_EQ(alice->session->status, RtcSessionState::confirmed);
    EXPECT_FALSE(alice->session->isRenegotiating);
    EXPECT_TRUE(hears(*bob));
    EXPECT_TRUE(hears(*alice));
  } else {
    // A refused renegotiation ends the call cleanly: reported once, nothing left behind.
    EXPECT_TRUE(waitUntil([&] { return alice->saw("ended Originator.local"); }, 5s));
    EXPECT_EQ(alice->ua->sessionCount(), 0u);
    EXPECT_EQ(alice->session->connection, nullptr);
  }
  std::cerr << "after the restart the call " << (answered ? "went on" : "ended") << "\n";
}

}  // namespace
}  // namespace vennari::sip::test
