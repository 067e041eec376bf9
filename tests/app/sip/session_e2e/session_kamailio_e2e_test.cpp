// Two of our user agents registered at kamailio (scripts/world/kamailio, WebSocket, loopback)
// call each other with real peer connections and a private sound server: ringing, answer,
// audio both ways, hang-up from either side, CANCEL before the answer, and rejection.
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

// Drives complete calls between two phones, alice and bob, through one kamailio and one sound
// server that the whole suite shares. Each test gets fresh Phone objects, which register in SetUp
// and turn session events into text lines. The tests start with ringBob, then answer, cancel or
// reject, and wait for the exact lines that each side should log. Audio is judged by recording the
// sink that a phone plays to and looking for the tone.
struct Kamailio : KamailioCalls {
  // The process id adds at most 399 * 3 = 1197 to the base, so the ports end at 31000 + 1197 + 2 =
  // 32199. The label becomes part of the working directory's name, which keeps it apart from that
  // of a suite with another label.
  Kamailio() : KamailioCalls(31000, "calls") {}
};

// One registered account with its own media platform and sound devices.
struct Phone {
  Phone(Clock& clock, const Kamailio& k, const std::string& user, const char* input, const char* output) : name(user) {
    platform = rtc::createGstWebRtcPlatform();
    runTask(platform->mediaDevices().selectAudioInput(QString::fromUtf8(input)));
    runTask(platform->mediaDevices().selectAudioOutput(QString::fromUtf8(output)));
    Settings s;
    s.sockets = {std::make_shared<SIPUAWebSocket>(clock, "ws://127.0.0.1:" + std::to_string(k.ws) + "/ws")};
    s.uri_text = user + "@127.0.0.1";
    s.password = user + "pw";
    s.transport_type = TransportType::WS;
    s.ice_gathering_timeout = 300;
    // The bench's edge is kamailio's plain WebSocket port: calls are addressed sip:...;transport=ws.
    s.sip_edge_url = "ws://127.0.0.1:" + std::to_string(k.ws) + "/ws";
    ua = std::make_unique<UA>(clock, s, calls);
    // The UA gets a plain pointer, so the platform must outlive it.
    ua->setWebRtcPlatform(platform.get());
    ua->on<EventRegistered>([this](const EventRegistered&) { registered = true; });
    ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
      // Only calls from the other side are taken here. A call this phone places gets its listeners
      // in call(), and adding them here too could log its events twice.
      if (e.originator == Originator::remote) {
        incoming = e.session;
        listen(*e.session);
      }
    });
  }
  ~Phone() {
    // The order matters: the phone lets go of its sessions first, then stops and destroys the UA,
    // and the platform they use goes last, with the remaining members.
    incoming.reset();
    outgoing.reset();
    if (ua) ua->stop();
    ua.reset();
  }
  // The handlers write into this phone's events, so the phone has to exist for as long as the
  // session can emit. The wording is what saw() is asked for: a rejection with 486 reads "failed
  // Originator.remote 486 Busy" at the caller.
  void listen(RTCSession& s) {
    s.on<EventCallProgress>([this](const EventCallProgress& e) { log("progress " + std::to_string(e.cause.status_code)); });
    s.on<EventCallConfirmed>([this](const EventCallConfirmed&) { log("confirmed"); });
    s.on<EventCallEnded>([this](const EventCallEnded& e) { log("ended " + toString(e.originator)); });
    s.on<EventCallFailed>([this](const EventCallFailed& e) {
      log("failed " + toString(e.originator) + " " + std::to_string(e.cause.status_code) + " " + e.cause.cause);
    });
  }
  void log(const std::string& line) { events.push_back(line); }
  // Matches a whole line, not a part of one. Lines are not removed, so it also finds events from
  // earlier in the call.
  bool saw(const std::string& line) const { return std::find(events.begin(), events.end(), line) != events.end(); }

  std::shared_ptr<RTCSession> call(const std::string& who) {
    CallOptions options;
    options.mediaConstraints = Json{{"audio", true}, {"video", false}};
    // With no ICE servers listed and loopback as the local address, the call does not depend on a
    // STUN or TURN server.
    options.pcConfig = Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}};
    outgoing = ua->call(Json{{"number", who}}, std::move(options));
    listen(*outgoing);
    return outgoing;
  }
  static AnswerOptions answerOptions() {
    AnswerOptions options;
    options.pcConfig = Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}};
    return options;
  }

  std::string name;
  FakeCalls calls;
  std::unique_ptr<rtc::WebRtcPlatform> platform;
  std::unique_ptr<UA> ua;
  bool registered = false;
  std::shared_ptr<RTCSession> incoming, outgoing;
  std::vector<std::string> events;
};

class CallsThroughKamailio : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    // Failures are only stored here and asserted in SetUp, so each test reports the reason itself.
    soundReady = sound::SoundWorld::start(error);
    soundError = error.toStdString();
    kamailio = new Kamailio;
    kamailioReady = kamailio->run("start");
  }
  static void TearDownTestSuite() {
    // The stop command is given the working directory as an argument, so the directory is deleted
    // only after it has run.
    kamailio->run("stop");
    QDir(kamailio->dir).removeRecursively();
    delete kamailio;
    sound::SoundWorld::stop();
  }
  void SetUp() override {
    ASSERT_TRUE(soundReady) << soundError;
    ASSERT_TRUE(kamailioReady) << kamailio->output;
    // Alice's microphone is the tone; Bob's microphone too. Each hears on a sink of its own.
    alice = std::make_unique<Phone>(clock, *kamailio, "alice", (std::string(sound::kToneSink) + ".monitor").c_str(), sound::kSpeaker);
    // Both phones capture the same tone, but their outputs differ, so a tone on the headset sink
    // can only be what bob plays.
    bob = std::make_unique<Phone>(clock, *kamailio, "bob", (std::string(sound::kToneSink) + ".monitor").c_str(), sound::kHeadset);
    alice->ua->start();
    bob->ua->start();
    // Both must be registered before a call starts, since kamailio can reach bob only through his
    // registration.
    ASSERT_TRUE(waitUntil([&] { return alice->registered && bob->registered; }, 5s));
  }
  void TearDown() override {
    alice.reset();
    bob.reset();
  }
  // Alice calls Bob and waits until Bob's phone rings.
  void ringBob() {
    alice->call("bob");
    // Waits for both ends: bob has the session, and the 180 has travelled back to alice.
    ASSERT_TRUE(waitUntil([&] { return bob->incoming && alice->saw("progress 180"); }, 5s)) << alice->events.size();
    EXPECT_EQ(bob->incoming->status, RtcSessionState::waitingForAnswer);
  }
  void answer() {
    auto task = bob->incoming->answer(Phone::answerOptions());
    ASSERT_TRUE(waitUntil([&] { return alice->saw("confirmed") && bob->saw("confirmed"); }, 5s))
        << "alice " << alice->events.size() << " bob " << bob->events.size();
  }

  static inline Kamailio* kamailio = nullptr;
  static inline bool kamailioReady = false;
  static inline bool soundReady = false;
  static inline std::string soundError;
  QtClock clock;
  std::unique_ptr<Phone> alice, bob;
};

TEST_F(CallsThroughKamailio, AnsweredCallCarriesAudioBothWaysAndCallerHangsUp) {
  ringBob();
  answer();
  // The tone on bob's sink proves the direction from alice to bob; the recording on the speaker
  // sink below proves the other one.
  auto bobHears = sound::SoundWorld::record(sound::kHeadset, 1000);
  EXPECT_TRUE(sound::hasTone(bobHears)) << "mean square " << sound::meanSquare(bobHears);
  auto aliceHears = sound::SoundWorld::record(sound::kSpeaker, 1000);
  EXPECT_TRUE(sound::hasTone(aliceHears)) << "mean square " << sound::meanSquare(aliceHears);
  alice->outgoing->terminate();
  // The far end is waited for because the hang-up has to cross the proxy. By then alice has logged
  // her own side, so that is checked without a wait.
  ASSERT_TRUE(waitUntil([&] { return bob->saw("ended Originator.remote"); }, 5s));
  EXPECT_TRUE(alice->saw("ended Originator.local"));
  EXPECT_EQ(alice->ua->sessionCount(), 0u);
  EXPECT_EQ(bob->ua->sessionCount(), 0u);
  // The test still holds the session object, so this shows that ending the call released the peer
  // connection and did not leave it to the destructor.
  EXPECT_EQ(alice->outgoing->connection, nullptr);
}

TEST_F(CallsThroughKamailio, CalleeHangsUp) {
  ringBob();
  answer();
  bob->incoming->terminate();
  ASSERT_TRUE(waitUntil([&] { return alice->saw("ended Originator.remote"); }, 5s));
  EXPECT_TRUE(bob->saw("ended Originator.local"));
}

TEST_F(CallsThroughKamailio, CancelBeforeTheAnswer) {
  ringBob();
  alice->outgoing->terminate();
  // A call given up before the answer is reported as failed, not ended. The two sides carry
  // different codes: 487 at bob and 100 at alice.
  ASSERT_TRUE(waitUntil([&] { return bob->saw("failed Originator.remote 487 Canceled"); }, 5s)) << bob->events.size();
  EXPECT_TRUE(alice->saw("failed Originator.local 100 Canceled"));
  // The session counts are polled, as a session may be dropped a little after its event was
  // logged.
  EXPECT_TRUE(waitUntil([&] { return bob->ua->sessionCount() == 0 && alice->ua->sessionCount() == 0; }, 2s));
}

TEST_F(CallsThroughKamailio, RejectedCall) {
  ringBob();
  TerminateOptions busy;
  // The same 486 is worded differently at each end: alice reads Busy as the cause, while bob, who
  // refused, logs Rejected.
  busy.status_code = 486;
  bob->incoming->terminate(busy);
  ASSERT_TRUE(waitUntil([&] { return alice->saw("failed Originator.remote 486 Busy"); }, 5s)) << alice->events.size();
  EXPECT_TRUE(bob->saw("failed Originator.local 486 Rejected"));
}

}  // namespace
}  // namespace vennari::sip::test
