// A real call from our user agent to baresip: our WebRTC audio (DTLS-SRTP over ICE, on a private
// PulseAudio server whose tone monitor is the microphone) through kamailio and rtpengine to
// baresip's plain RTP; baresip's tone and ours each reach the other side, and baresip holding
// and resuming the call stops and restarts both. baresip plays what it hears into a sink of the
// same sound server.
// baresip refuses an Opus line without its channel count (RFC 7587 "opus/48000/2") with 488, so
// this call also guards that part of our offer.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <memory>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/sip/rtc_session/dtmf.h"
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

std::string firstStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    for (const auto& text : texts)
        if (text.rfind(prefix, 0) == 0)
            return text;
    return {};
}

// baresip plays what it receives into this sink of our sound server.
const char* const kBaresipSpeaker = rtc::test::kHeadset;
// The block-delivering microphone (see SetUpTestSuite).
const char* const kBlockTone = "vennari_block_tone";

class BaresipCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(rtc::test::SoundWorld::start(error)) << error.toStdString();
        // A microphone that delivers in two-second blocks, as the sound server's own tone
        // source (the sandbox's microphone) does.
        QProcess pactl;
        pactl.start("pactl", {"load-module", "module-sine-source",
                              QString("source_name=") + kBlockTone, "rate=44100", "frequency=440"});
        ASSERT_TRUE(pactl.waitForFinished(10000));
        ASSERT_EQ(pactl.exitCode(), 0) << pactl.readAllStandardError().constData();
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
        if (HasFailure()) {
            // baresip's log carries every SIP message it sent and received, the proxy's the
            // time each request and reply reached it: a re-INVITE left unanswered shows where.
            std::cerr << baresip.file("baresip.log") << "\n"
                      << rtpengine.file("rtpengine.log").substr(0, 8000) << "\n"
                      << kamailio.tail("kamailio.log");
        }
    }

    const int tcp = basePort(1), ws = basePort(2), ng = basePort(5), ctrl = basePort(8);
    Peer rtpengine{
        "rtpengine",
        {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=" + rtpenginePort(0),
         "RTPENGINE_PORT_MAX=" + rtpenginePort(99)}};
    Peer kamailio{
        "kamailio",
        {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
         "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
         "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng),
         "KAMAILIO_USERS=alice:alicepw 5550100:farpw",
         // Our answer to baresip's re-INVITE names our contact anew: without the alias of our
         // connection there, baresip's ACK would not find us.
         "KAMAILIO_WS_REPLY_ALIAS=1"}};
    Peer baresip{
        "baresip",
        {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
         "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
         "BARESIP_CTRL_PORT=" + QString::number(ctrl), "BARESIP_RTP_PORTS=" + baresipRtpPorts(),
         "BARESIP_USER=5550100", "BARESIP_PASSWORD=farpw", "BARESIP_PLAYER=alsa,pulse",
         "PULSE_SINK=" + QString(kBaresipSpeaker), "BARESIP_SIP_TRACE=1"}};
    // Registers alice over WebSocket at `edge`; `incoming` collects the calls baresip places.
    void registerAlice(const std::string& edge);
    void call(const std::string& edge);
    // Keeps the call up for `held` from its start, hangs up and stops baresip; the WAV file of
    // what baresip decoded from us.
    QString hangUpAndGetWhatBaresipHeard(std::chrono::milliseconds held = 4s);
    // Our microphone in the next call.
    QString microphone = QString(rtc::test::kToneSink) + ".monitor";
    QElapsedTimer callTime;  // from the call's start
    // Audio follows a media change within a few recordings (jitter buffers, the gating of our
    // sender, baresip restarting its player).
    static bool hearsTone(const char* sink) { return rtc::test::hearsTone(sink); }
    static bool silentAt(const char* sink) { return rtc::test::goesSilent(sink); }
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
    std::vector<std::shared_ptr<RTCSession>> incoming;
};

void BaresipCall::registerAlice(const std::string& edge) {
    platform = rtc::createGstWebRtcPlatform();
    // baresip's microphone plays the same 440 Hz tone as ours: a canceller would take ours for
    // the echo of what we play.
    platform->mediaDevices().setVoiceProcessingAllowed(false);
    runTask(platform->mediaDevices().selectAudioInput(microphone));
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
    ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
        if (e.originator == Originator::remote)
            incoming.push_back(e.session);
    });
    int registered = 0;
    ua->on<EventRegistered>([&](const EventRegistered&) { ++registered; });
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 8s));
}

// Registers alice over WebSocket and calls baresip with our microphone's tone, until ICE has
// connected.
void BaresipCall::call(const std::string& edge) {
    ASSERT_NO_FATAL_FAILURE(registerAlice(edge));
    session = RTCSession::create(*ua);
    CallOptions options;
    options.mediaConstraints =
        CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
    options.pcConfig = connectionConfiguration(
        Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}});
    auto task = session->connect(Json{{"number", "5550100"}}, std::move(options));
    ASSERT_TRUE(waitUntil(
        [&] {
            return session->status() == RtcSessionState::confirmed ||
                   session->status() == RtcSessionState::terminated;
        },
        15s))
        << baresip.file("baresip.log");
    ASSERT_EQ(session->status(), RtcSessionState::confirmed);
    callTime.start();
    ASSERT_TRUE(runTask(session->waitForIceConnected(), 10s));
}

// Hangs up once the call has lasted `held` (and baresip has decoded 2.5 s of us, so the measure
// past the call's first 1.5 s has a second of tone however late a loaded machine started the
// media) and stops baresip; the WAV file of what baresip decoded from us.
QString BaresipCall::hangUpAndGetWhatBaresipHeard(std::chrono::milliseconds held) {
    const auto decodedSoFar = [&] {
        const auto files = QDir(baresip.dir + "/received").entryList({"*-dec.wav"});
        return files.isEmpty() ? 0.0 : wavSecondsSoFar(baresip.dir + "/received/" + files.front());
    };
    EXPECT_TRUE(waitUntil([&] { return decodedSoFar() >= 2.5; }, 15s))
        << "baresip decoded " << decodedSoFar() << " s of our audio";
    waitUntil([&] { return callTime.elapsed() >= held.count(); }, held);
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

// Our microphone here delivers in two-second blocks; the far end hears it steadily, for the
// whole call.
TEST_F(BaresipCall, AudioBothWaysThroughRtpengine) {
    microphone = kBlockTone;
    ASSERT_NO_FATAL_FAILURE(call("wss://127.0.0.1:" + std::to_string(basePort(3)) + "/ws"));

    // baresip's tone reaches our speaker (within a few recordings: on a loaded machine the first
    // packets can come after the first recording has started).
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker));

    // What baresip received from us is our microphone's tone (past the call set-up, on one
    // channel), in every second of the call: baresip's file of what it decoded grows only while
    // packets come.
    const QString heard = hangUpAndGetWhatBaresipHeard(12s);
    const double lasted = callTime.elapsed() / 1000.0;
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_NEAR(measure(heard, {"remix", "1", "trim", "1.5"}).frequency, 440, 20);
    const HeardSeconds seconds = secondsOfTone(heard, 440);
    // The first block comes up to two seconds after the capture starts, mostly before the call.
    EXPECT_GE(seconds.seconds, lasted - 3) << "of a call of " << lasted << " s";
    EXPECT_GE(seconds.toned, int(seconds.seconds) - 1) << seconds.map;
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

// baresip calls us. Its offer, turned into WebRTC media by rtpengine, names no mids (RFC 3264
// does not ask for them), which webrtcbin alone would refuse: the call is answered and carries
// audio both ways.
TEST_F(BaresipCall, BaresipCallsUsWithoutMidsAndAudioFlowsBothWays) {
    ASSERT_NO_FATAL_FAILURE(registerAlice("ws://127.0.0.1:" + std::to_string(ws) + "/ws"));
    ASSERT_TRUE(control(ctrl, "dial", "sip:alice@127.0.0.1")) << baresip.file("baresip.log");
    ASSERT_TRUE(waitUntil([&] { return !incoming.empty(); }, 8s)) << baresip.file("baresip.log");
    session = incoming.front();
    const std::string invite = firstStartingWith(socket->received, "INVITE sip:");
    ASSERT_FALSE(invite.empty());
    EXPECT_EQ(invite.find("a=mid:"), std::string::npos)
        << "the offer names mids; this test no longer covers a peer without them";
    AnswerOptions options;
    options.mediaConstraints =
        CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
    options.pcConfig = connectionConfiguration(
        Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}});
    vennari::runDetached(session->answer(std::move(options)));
    ASSERT_TRUE(waitUntil([&] { return session->status() == RtcSessionState::confirmed; }, 10s))
        << baresip.file("baresip.log");
    ASSERT_TRUE(runTask(session->waitForIceConnected(), 10s));
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip";
    EXPECT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us";
    session->terminate();
    EXPECT_TRUE(waitUntil(
        [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
        5s));
}

// Hold and resume by either side, in every order one after another in one call: each re-offer
// is answered and applied on both sides (the DTLS roles stay those of the first negotiation,
// whatever rtpengine's re-offers say), each side's hold flags follow, and audio flows both ways
// at the end.
TEST_F(BaresipCall, HoldAndResumeByEitherSideInEveryOrder) {
    ASSERT_NO_FATAL_FAILURE(call("ws://127.0.0.1:" + std::to_string(ws) + "/ws"));
    enum Action { WeHold, WeResume, BaresipHolds, BaresipResumes };
    const std::vector<std::vector<Action>> orders = {
        {BaresipHolds, BaresipResumes, WeHold, WeResume},
        {WeHold, WeResume, BaresipHolds, BaresipResumes},
        {WeHold, BaresipHolds, WeResume, BaresipResumes},
        {WeHold, BaresipHolds, BaresipResumes, WeResume},
        {BaresipHolds, WeHold, BaresipResumes, WeResume},
        {BaresipHolds, WeHold, WeResume, BaresipResumes},
    };
    int failures = 0;
    session->on<EventCallFailed>([&](const EventCallFailed&) { ++failures; });
    // Each step starts once the last re-INVITE was answered and acknowledged. baresip may still
    // refuse one of its own in the moment it takes our ACK, and then answers the command not
    // ok: it is asked again until it takes it, bounded.
    const auto baresipTakes = [&](const QString& command) {
        ::testing::AssertionResult answer = control(ctrl, command);
        waitUntil(
            [&] {
                if (!answer)
                    answer = control(ctrl, command);
                return bool(answer);
            },
            5s);
        return answer;
    };
    for (size_t o = 0; o < orders.size(); ++o) {
        bool weHold = false, baresipHolds = false;
        for (size_t i = 0; i < orders[o].size(); ++i) {
            const Action action = orders[o][i];
            SCOPED_TRACE("order " + std::to_string(o) + " step " + std::to_string(i));
            // Our re-offer is over once we acknowledged its answer, baresip's once it
            // acknowledged ours.
            bool resumed = false;
            const int answers = socket->sentCount("SIP/2.0 200", "v=0");
            const int acks = socket->sentCount("ACK sip:");
            const bool ours = action == WeHold || action == WeResume;
            switch (action) {
                case WeHold:
                    ASSERT_TRUE(session->hold({}));
                    weHold = true;
                    break;
                case WeResume:
                    ASSERT_TRUE(session->unhold({}, [&] { resumed = true; }));
                    weHold = false;
                    break;
                case BaresipHolds:
                    ASSERT_TRUE(baresipTakes("hold")) << baresip.file("baresip.log");
                    baresipHolds = true;
                    break;
                case BaresipResumes:
                    ASSERT_TRUE(baresipTakes("resume")) << baresip.file("baresip.log");
                    baresipHolds = false;
                    break;
            }
            // Over once the re-INVITE was answered and acknowledged on both sides.
            ASSERT_TRUE(waitUntil(
                [&] {
                    return (ours ? socket->sentCount("ACK sip:") > acks
                                 : socket->sentCount("SIP/2.0 200", "v=0") > answers) &&
                           idle() && session->status() == RtcSessionState::confirmed;
                },
                8s))
                << baresip.file("baresip.log");
            if (action == WeResume) {
                EXPECT_TRUE(waitUntil([&] { return resumed; }, 3s)) << "our resume failed";
            }
            ASSERT_EQ(session->status(), RtcSessionState::confirmed);
            EXPECT_EQ(session->isOnHold().local, weHold);
            EXPECT_EQ(session->isOnHold().remote, baresipHolds);
            // What the media engine negotiated for our re-offer: an answer it refused leaves
            // the old direction. (Our answers to baresip's offers follow its offer only.)
            if (!ours)
                continue;
            const auto expected = weHold && baresipHolds ? rtc::TransceiverDirection::Inactive
                                  : weHold               ? rtc::TransceiverDirection::SendOnly
                                  : baresipHolds         ? rtc::TransceiverDirection::RecvOnly
                                                         : rtc::TransceiverDirection::SendRecv;
            auto transceiver = session->connection()->getTransceivers()[0];
            EXPECT_TRUE(waitUntil([&] { return transceiver->currentDirection() == expected; }, 3s))
                << "the answer was not applied";
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip after the holds";
    EXPECT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us after the holds";
    session->terminate();
    EXPECT_TRUE(waitUntil(
        [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
        5s));
}

// DTMF in the media path: our offer names telephone events as browsers' offers do, baresip
// accepts them, and tones sent by a DTMF sender in RFC 2833 mode reach baresip as RFC 4733
// events (it reports each received key). The session's own sendDTMF stays with SIP INFO.
TEST_F(BaresipCall, Rfc2833TonesReachBaresipThroughTheAudioSender) {
    ASSERT_NO_FATAL_FAILURE(call("ws://127.0.0.1:" + std::to_string(ws) + "/ws"));
    const std::string offer = firstStartingWith(socket->sent, "INVITE sip:");
    EXPECT_NE(offer.find("telephone-event/48000"), std::string::npos) << offer;
    ASSERT_TRUE(session->dtmfSender());
    ASSERT_TRUE(hearsTone(kBaresipSpeaker));
    // baresip reports each event's start and end: "received event: '1' (end=1)".
    const auto keys = [&] {
        std::string out;
        const std::string log = baresip.file("baresip.log");
        const std::string mark = "received event: '";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            if (log.compare(at + mark.size() + 1, 8, "' (end=1") == 0)
                out += log[at + mark.size()];
        return out;
    };
    size_t sent = 0;
    for (const char* tone : {"1", "#", "9"}) {
        SessionOptions options;
        options.dtmf.duration = 160;
        options.dtmf.interToneGap = 100;
        std::make_shared<DTMF>(*session, DtmfMode::RFC2833)->send(tone, options);
        // One tone at a time: the next follows once baresip has heard this one end.
        ++sent;
        ASSERT_TRUE(waitUntil([&] { return keys().size() >= sent; }, 3s))
            << baresip.file("baresip.log");
    }
    EXPECT_EQ(keys(), "1#9") << baresip.file("baresip.log");
    EXPECT_EQ(socket->sentCount("INFO sip:"), 0) << "RFC 2833 mode sends no INFO";
    ASSERT_EQ(session->status(), RtcSessionState::confirmed);
    session->terminate();
}

}  // namespace
}  // namespace vennari::sip::test
