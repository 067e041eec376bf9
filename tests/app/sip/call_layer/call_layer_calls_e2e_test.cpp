// Calls through the call layer with real peers on loopback: kamailio (SIP over WebSocket, digest
// users), rtpengine bridging our WebRTC audio to plain RTP, baresip as the far end playing and
// recording a 440 Hz tone, on a private PulseAudio server whose tone monitor is our microphone.
// The tone plug-in is the real one, registered on an engine of the test's own, so the
// reconnection ping is its player. Real time (QtClock).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/sip/call_layer/call_connection_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/registration_manager.h"
#include "app/sip/registrator.h"
#include "app/sip/ua.h"
#include "kit/call_reconnection_player.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/embedder/engine.h"
#include "platform/webrtc/webrtc_platform.h"
#include "plugin/ping_player.h"
#include "plugin/vennari_kit_plugin_c_api.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/app/sip/peers/world.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;

const char* const kBaresipSpeaker = rtc::test::kHeadset;

using rtc::test::goesSilent;
using rtc::test::hearsTone;

// The share of a recording's 50 ms blocks in which `hz` carries at least a third of the sound.
double toneShare(const std::vector<double>& samples, double hz) {
    const size_t block = 2400;
    size_t blocks = 0, toned = 0;
    for (size_t at = 0; at + block <= samples.size(); at += block, ++blocks) {
        std::vector<double> part(samples.begin() + long(at), samples.begin() + long(at + block));
        const double total = rtc::test::meanSquare(part);
        toned += total > 1e-4 && rtc::test::tonePower(part, hz) > 0.3 * total;
    }
    return blocks >= 4 ? double(toned) / double(blocks) : 0;
}

// The mean square of a recording's 50 ms blocks that carry `hz` as toneShare counts them: the
// tone's level, whatever gaps a loaded machine left in the recording; 0 when none does.
double toneLevel(const std::vector<double>& samples, double hz) {
    const size_t block = 2400;
    double sum = 0;
    size_t toned = 0;
    for (size_t at = 0; at + block <= samples.size(); at += block) {
        std::vector<double> part(samples.begin() + long(at), samples.begin() + long(at + block));
        const double total = rtc::test::meanSquare(part);
        if (total > 1e-4 && rtc::test::tonePower(part, hz) > 0.3 * total) {
            sum += total;
            ++toned;
        }
    }
    return toned ? sum / double(toned) : 0;
}

// Whether `sink` plays the tone of `hz` (or, with `heard` false, stops playing it) in a
// recording: what was buffered before a change may still play in the first one.
bool playsTone(const QString& sink, double hz, bool heard = true) {
    return rtc::test::recordsUntil(sink, [&](const std::vector<double>& samples) {
        const double share = toneShare(samples, hz);
        return heard ? share >= 0.8 : share <= 0.1;
    });
}

// Whether `sink` plays the two tones together, each about as loud as the other: a single tone
// carries half of a block's sound at its frequency (the measure's scale), so each of two equal
// ones carries a quarter.
bool playsTones(const QString& sink, double hzA, double hzB) {
    return rtc::test::recordsUntil(sink, [&](const std::vector<double>& samples) {
        const size_t block = 2400;
        size_t blocks = 0, mixed = 0;
        for (size_t at = 0; at + block <= samples.size(); at += block, ++blocks) {
            std::vector<double> part(samples.begin() + long(at),
                                     samples.begin() + long(at + block));
            const double total = rtc::test::meanSquare(part);
            const double a = rtc::test::tonePower(part, hzA), b = rtc::test::tonePower(part, hzB);
            mixed += total > 1e-4 && a > 0.1 * total && b > 0.1 * total && a + b > 0.35 * total;
        }
        return blocks >= 4 && mixed * 10 >= blocks * 8;
    });
}

// A null sink of the sound server for one test, unloaded by its module index.
struct ExtraSink {
    explicit ExtraSink(const QString& sinkName) : name(sinkName) {
        QProcess p;
        p.start("pactl", {"load-module", "module-null-sink", "sink_name=" + name});
        if (p.waitForFinished(5000) && p.exitCode() == 0)
            module = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    ~ExtraSink() {
        if (module.isEmpty())
            return;
        QProcess p;
        p.start("pactl", {"unload-module", module});
        p.waitForFinished(5000);
    }
    QString name;
    QString module;
};

// The seconds of sound a WAV file still being written holds so far: the bytes after its header
// over the header's byte rate; 0 before the header is there.
double wavSeconds(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(44);
    if (header.size() < 44)
        return 0;
    quint32 byteRate = 0;
    std::memcpy(&byteRate, header.constData() + 28, sizeof byteRate);
    return byteRate ? double(file.size() - 44) / byteRate : 0;
}

// The real clock, counting the timers started of each length: the outbound-flow watchdog starts
// the timer of its next look once it has taken one, so the count tells how many looks are done.
class LookCountingClock final : public Clock {
public:
    WallTime now() const override { return _real.now(); }
    MonotonicTime monotonic() const override { return _real.monotonic(); }
    MonotonicTime boottime() const override { return _real.boottime(); }
    TimerId startTimer(Microseconds delay, std::function<void()> callback) override {
        ++_started[delay];
        return _real.startTimer(delay, std::move(callback));
    }
    void cancelTimer(TimerId id) override { _real.cancelTimer(id); }
    int started(std::chrono::milliseconds delay) const {
        const auto found = _started.find(delay);
        return found == _started.end() ? 0 : found->second;
    }

private:
    QtClock _real;
    std::map<Microseconds, int> _started;
};

class CallLayerCalls : public ::testing::Test {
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
        platform = rtc::createGstWebRtcPlatform();
        // baresip's microphone plays the same 440 Hz tone as ours: a canceller would take ours
        // for the echo of what we play.
        platform->mediaDevices().setVoiceProcessingAllowed(false);
        runTask(
            platform->mediaDevices().selectAudioInput(QString(rtc::test::kToneSink) + ".monitor"));
        runTask(platform->mediaDevices().selectAudioOutput(rtc::test::kSpeaker));
        // The tone plug-in, as the runner registers it, behind the application's messenger.
        engine.emplace([](embedder::Engine::Task task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        });
        VennariKitPluginRegisterWithRegistrar(engine->registrarForPlugin("VennariKitPlugin"));
        messenger.emplace(engine->messenger());
        ping.setMessenger(&*messenger);
        rig = std::make_unique<CallLayerRig>(clock, platform.get(), &ping);
    }
    void TearDown() override {
        if (rig) {
            rig->manager->terminateCalls();
            waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 3s);
        }
        rig.reset();
        ping.setMessenger(nullptr);
        messenger.reset();
        engine.reset();
        platform.reset();
        if (HasFailure()) {
            std::cerr << baresip.file("baresip.log").substr(0, 20000) << "\n";
            // What the proxy did with the last requests (a BYE that never reached baresip).
            std::cerr << kamailio.tail("kamailio.log");
        }
    }

    std::string wsEdge() const { return "ws://127.0.0.1:" + std::to_string(ws) + "/ws"; }
    CallManagerConfig account() const {
        CallManagerConfig c;
        c.endpoint = wsEdge();
        c.authUser = "alice";
        c.password = "alicepw";
        c.transportSchema = "wss";
        c.transportType = TransportType::WS;
        c.version = "1.0.0";
        return c;
    }
    // The edge over secure WebSocket on a port of its own, with its own test certificate.
    std::string wssEdge() const { return "wss://127.0.0.1:" + std::to_string(wss) + "/ws"; }
    // Registered at `edge` (the plain WebSocket one unless told), trusting the edge's
    // certificate when `anchors`.
    void registerAlice(const std::string& edge = {}, bool anchors = false) {
        const std::string at = edge.empty() ? wsEdge() : edge;
        rig->manager->setSettings([&] {
            auto s = rig->manager->settings();
            s.defaultEndpoint = at;
            if (anchors)
                s.caCertificateFiles = {(kamailio.dir + "/cert.pem").toStdString()};
            return s;
        }());
        auto config = account();
        config.endpoint = at;
        ASSERT_TRUE(runTask(rig->manager->startWithConfig(config), 35s));
        ASSERT_EQ(rig->manager->registrationState().state, RegistrationStateEnum::REGISTERED);
    }
    // Places a call to baresip through the call manager, until its ICE has connected.
    // A consultation call is placed as a transfer's, which holds the call that was active.
    std::shared_ptr<Call> callBaresip(const std::string& number = "5550100",
                                      bool consultation = false) {
        const int before = rig->manager->liveCallCount();
        const nlohmann::ordered_json party{{"number", number}};
        EXPECT_TRUE(
            runTask(consultation ? rig->manager->transferCall(party) : rig->manager->call(party)));
        std::shared_ptr<Call> call;
        EXPECT_TRUE(waitUntil(
            [&] {
                if (rig->manager->liveCallCount() > before)
                    call = rig->manager->callStack().front();
                return call && call->isConfirmed;
            },
            15s));
        if (call) {
            EXPECT_TRUE(runTask(call->session->waitForIceConnected(), 10s));
        }
        return call;
    }
    // Destroys this host's TCP sockets connected to `port` (our user agent's connection to the
    // SIP edge), as a network path that dies would; empty when done, else why not.
    static std::string cutConnectionsTo(int port) {
        QProcess ss;
        ss.setProcessChannelMode(QProcess::MergedChannels);
        ss.start("ss", {"-K", "-t", "dst", "127.0.0.1", "dport", "=", ":" + QString::number(port)});
        if (!ss.waitForFinished(5000)) {
            ss.kill();
            return "ss -K did not end";
        }
        const std::string out = QString::fromUtf8(ss.readAll()).toStdString();
        if (out.find(":" + std::to_string(port)) == std::string::npos)
            return "ss -K destroyed no connection to port " + std::to_string(port) + ": " + out;
        return {};
    }
    int closedAtBaresip() const {
        const std::string log = baresip.file("baresip.log");
        int n = 0;
        for (auto at = log.find("session closed"); at != std::string::npos;
             at = log.find("session closed", at + 1))
            ++n;
        return n;
    }
    bool pingPlaying() const {
        auto* player = dynamic_cast<vennari_kit::TonePingPlayer*>(
            &vennari_kit::ReconnectionPingPlayer::instance());
        return player && player->playing();
    }

    // The second far end on a tone of its own (620 Hz; the first's and our microphone's is
    // 440) and a speaker of its own, so a recording tells who hears whom.
    void startSecondFarEndHearingOn(const ExtraSink& ear) {
        ASSERT_FALSE(ear.module.isEmpty()) << "no sink for the second far end";
        baresip2.env << "BARESIP_TONE_HZ=620"
                     << "BARESIP_PLAYER=alsa,pulse"
                     << "PULSE_SINK=" + ear.name;
        ASSERT_TRUE(baresip2.start()) << baresip2.output;
        ASSERT_TRUE(waitUntil(
            [&] { return baresip2.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
    }
    // With two calls up, we hear only the active far end and only it hears us.
    void expectOnlyTheActiveHears(const char* step, bool firstActive, const ExtraSink& secondEar) {
        SCOPED_TRACE(step);
        const QString ours = rtc::test::kSpeaker, firstEar = kBaresipSpeaker;
        EXPECT_TRUE(playsTone(ours, firstActive ? 440 : 620)) << "we do not hear the active";
        EXPECT_TRUE(playsTone(ours, firstActive ? 620 : 440, false)) << "we hear the held";
        EXPECT_TRUE(playsTone(firstActive ? firstEar : secondEar.name, 440))
            << "the active does not hear us";
        EXPECT_TRUE(playsTone(firstActive ? secondEar.name : firstEar, 440, false))
            << "the held hears us";
    }

    const int tcp = basePort(1), ws = basePort(2), wss = basePort(3), ng = basePort(5),
              ctrl = basePort(8);
    // The two far ends share this process's baresip media ports, half each.
    static QString baresipRtp(int first, int last) {
        using namespace vennari::test;
        return QString::fromStdString(
            e2ePortRange(e2e_port::kBaresipRtpFirst + first, e2e_port::kBaresipRtpFirst + last));
    }
    QStringList kamailioEnv() const {
        return {"KAMAILIO_TCP_PORT=" + QString::number(tcp),
                "KAMAILIO_WS_PORT=" + QString::number(ws),
                "KAMAILIO_WSS_PORT=" + QString::number(wss), "KAMAILIO_RTPENGINE=1",
                "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng),
                "KAMAILIO_USERS=alice:alicepw 5550100:farpw 5550101:farpw2 205:farpw3",
                "KAMAILIO_WS_REPLY_ALIAS=1",
                // The edge takes the join REFERs of a merge, as the service's does.
                "KAMAILIO_JOIN_REFER=1"};
    }
    Peer rtpengine{
        "rtpengine",
        {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=" + rtpenginePort(0),
         "RTPENGINE_PORT_MAX=" + rtpenginePort(99)}};
    Peer kamailio{"kamailio", kamailioEnv()};
    Peer baresip{
        "baresip",
        {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
         "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
         "BARESIP_CTRL_PORT=" + QString::number(ctrl), "BARESIP_RTP_PORTS=" + baresipRtp(0, 49),
         "BARESIP_USER=5550100", "BARESIP_PASSWORD=farpw", "BARESIP_PLAYER=alsa,pulse",
         "PULSE_SINK=" + QString(kBaresipSpeaker)}};

    // A second far end, for the tests with two calls; started by those tests.
    Peer baresip2{"baresip",
                  {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
                   "BARESIP_SIP_PORT=" + QString::number(basePort(10)),
                   "BARESIP_CTRL_PORT=" + QString::number(basePort(12)),
                   "BARESIP_RTP_PORTS=" + baresipRtp(50, 99), "BARESIP_USER=5550101",
                   "BARESIP_PASSWORD=farpw2"}};
    int closedAt(const Peer& peer) const {
        const std::string log = peer.file("baresip.log");
        int n = 0;
        for (auto at = log.find("session closed"); at != std::string::npos;
             at = log.find("session closed", at + 1))
            ++n;
        return n;
    }

    LookCountingClock clock;
    std::unique_ptr<rtc::WebRtcPlatform> platform;
    std::optional<embedder::Engine> engine;
    std::optional<channels::EmbedderMessenger> messenger;
    CallReconnectionPlayer ping;
    std::unique_ptr<CallLayerRig> rig;
};

// We call baresip: the call manager wraps the session in an outbound call whose states reach
// the listeners and the call-event stream in order, audio flows both ways, and our hang-up
// sends the BYE, after which the call leaves the tables and stays findable as recently ended.
TEST_F(CallLayerCalls, PlacedCallCarriesAudioBothWaysAndHangsUp) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    std::vector<CallStateEnum> streamed;
    auto subscription = rig->manager->callEventStream().listen(
        [&](const CallManagerEvent& e) { streamed.push_back(e.type); });
    auto call = callBaresip();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->direction, CallDirectionEnum::OUTBOUND);
    // Seven digits: written with a leading "+".
    EXPECT_EQ(call->remote_identity(), "+5550100");
    EXPECT_EQ(call->uuid5.size(), 36u);
    EXPECT_TRUE(rig->manager->hasActiveCalls());
    ASSERT_GE(streamed.size(), 3u);
    EXPECT_EQ(streamed.front(), CallStateEnum::CALL_INITIATION);
    EXPECT_NE(std::find(streamed.begin(), streamed.end(), CallStateEnum::ACCEPTED), streamed.end());
    EXPECT_NE(std::find(streamed.begin(), streamed.end(), CallStateEnum::CONFIRMED),
              streamed.end());

    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip";
    EXPECT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us";

    const std::string id = call->id;
    runTask(call->hangup(), 5s);
    EXPECT_TRUE(call->isHangupDone);
    EXPECT_TRUE(waitUntil([&] { return closedAtBaresip() == 1; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 2s));
    EXPECT_EQ(rig->manager->findRecentlyEndedCall(id), call);
    EXPECT_EQ(streamed.back(), CallStateEnum::ENDED);
    // A second hang-up does nothing.
    runTask(call->hangup(), 1s);
    EXPECT_EQ(closedAtBaresip(), 1);
}

// baresip calls us: the call manager attaches its handlers to the incoming session, makes an
// inbound call with the caller as participant, and the answer carries audio both ways; baresip's
// hang-up ends the call.
TEST_F(CallLayerCalls, ReceivedCallIsAnsweredWithAudioBothWays) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    ASSERT_TRUE(control(ctrl, "dial", "sip:alice@127.0.0.1")) << baresip.file("baresip.log");
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 1; }, 8s));
    auto call = rig->manager->activeCall();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->direction, CallDirectionEnum::INBOUND);
    // Seven digits: written with a leading "+".
    EXPECT_EQ(call->remote_identity(), "+5550100");
    ASSERT_EQ(call->session->participants().size(), 1u);
    EXPECT_EQ(call->session->participants()[0]["participantType"], "Anonymous");
    EXPECT_EQ(call->session->participants()[0]["number"], "+5550100");
    // No "X-Lumora-Call-Id": the UUID of the empty name, the same for every such call.
    EXPECT_EQ(call->uuid5, "4EBD0208-8328-5D69-8C44-EC50939C0967");

    vennari::runDetached(call->answer(rig->manager->answerOptions()));
    ASSERT_TRUE(waitUntil([&] { return call->isConfirmed; }, 10s)) << baresip.file("baresip.log");
    ASSERT_TRUE(runTask(call->session->waitForIceConnected(), 10s));
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip";
    EXPECT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us";

    ASSERT_TRUE(control(ctrl, "hangup"));
    EXPECT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 5s));
    EXPECT_EQ(rig->recorder.count("CallStateEnum.ENDED"), 1);
    EXPECT_FALSE(rig->manager->hasActiveCalls());
}

// The audio settings' volumes reach the call's tracks: the input volume scales what baresip
// hears of us, the output volume what we play of baresip, each without touching the other way.
TEST_F(CallLayerCalls, CallVolumesScaleTheTracksOfTheLiveCall) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip();
    ASSERT_TRUE(call);
    const QString ours = rtc::test::kSpeaker, theirs = kBaresipSpeaker;
    ASSERT_TRUE(playsTone(ours, 440));
    ASSERT_TRUE(playsTone(theirs, 440));

    runTask(rig->manager->setInputVolume(0));
    EXPECT_TRUE(playsTone(theirs, 440, false)) << "baresip still hears us at input volume 0";
    EXPECT_TRUE(playsTone(ours, 440)) << "the input volume silenced what we hear";
    runTask(rig->manager->setInputVolume(1));
    EXPECT_TRUE(playsTone(theirs, 440));

    // Levels are compared over the blocks that carry the tone, so a gap in one recording is not
    // taken for a lower level.
    double full = 0;
    ASSERT_TRUE(rtc::test::recordsUntil(ours, [&](const std::vector<double>& samples) {
        full = toneLevel(samples, 440);
        return toneShare(samples, 440) >= 0.8;
    }));
    runTask(rig->manager->setOutputVolume(0.5));
    EXPECT_DOUBLE_EQ(call->volume, 0.5);
    double half = full;
    const auto quieter = [&](const std::vector<double>& samples) {
        half = toneLevel(samples, 440);
        return toneShare(samples, 440) >= 0.8 && half < full / 2;
    };
    EXPECT_TRUE(rtc::test::recordsUntil(ours, quieter))
        << "still the tone, only quieter: half the level is a quarter of the power (full " << full
        << ", half " << half << ")";
    runTask(rig->manager->setOutputVolume(0));
    EXPECT_TRUE(playsTone(ours, 440, false)) << "we still play baresip at output volume 0";
    EXPECT_TRUE(playsTone(theirs, 440)) << "the output volume silenced what baresip hears";
    runTask(rig->manager->setOutputVolume(1));
    EXPECT_TRUE(playsTone(ours, 440));
}

// A caller through kamailio with the service's INVITE headers: the call's views read them (and
// its UUID is that of the platform call id); once answered, the caller's REFER to a tel: target
// is refused before any call is placed, and the one to baresip's sip: URI places a new call
// through the call manager, which baresip answers.
TEST_F(CallLayerCalls, ServiceHeadersAndTransfersOnlyToSipTargets) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    Sipp caller(basePort(14), "127.0.0.1:" + QString::number(tcp));
    ASSERT_TRUE(caller.start("call_to_alice_then_refer.xml", {"-aa"})) << caller.output;
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 1; }, 8s))
        << caller.diagnostics();
    auto call = rig->manager->activeCall();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->direction, CallDirectionEnum::INBOUND);
    EXPECT_EQ(call->lumoraCallId(), "lumora-42");
    EXPECT_EQ(rig->manager->findCallByLumoraCallId("lumora-42"), call);
    EXPECT_EQ(call->uuid5, "D6DC1959-AAFC-5270-8194-F66B950CBF07");
    EXPECT_EQ(call->getMWBMode(), "MWB-W");
    EXPECT_EQ(call->mwbDestCallId(), "dest-7");
    EXPECT_TRUE(call->isMwb());
    EXPECT_EQ(call->queueName(), "Support");
    EXPECT_EQ(rig->manager->queueNameByCallId(call->id), "Support");
    EXPECT_TRUE(call->isQueueCall());
    EXPECT_TRUE(call->isXDialerCall());
    EXPECT_EQ(call->queueInteractionId(), "int-99");
    EXPECT_EQ(call->remote_identity(), "+5550199");
    EXPECT_EQ(call->remote_display_name(), "Queue Caller");
    EXPECT_EQ(call->session->participants()[0]["number"], "+5550199");
    EXPECT_EQ(call->session->participants()[0]["firstName"], "Queue");

    std::vector<std::string> refers;
    auto subscription = rig->manager->callEventStream().listen([&](const CallManagerEvent& e) {
        if (e.type == CallStateEnum::REFER)
            refers.push_back(e.referTarget);
    });
    vennari::runDetached(call->answer(rig->manager->answerOptions()));
    // The transfer: a second, outgoing call to baresip, answered.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& c : rig->manager->callStack())
                if (c->direction == CallDirectionEnum::OUTBOUND && c->isConfirmed)
                    return true;
            return false;
        },
        15s))
        << caller.diagnostics();
    // sipp hangs up after the transfer's last NOTIFY; its BYE needs our event loop running.
    EXPECT_TRUE(waitUntil([&] { return caller.ended(); }, 15s)) << caller.diagnostics();
    const int result = caller.result(1);
    if (result != 0) {
        // sipp answered the last NOTIFY by itself (it came in one read with the one before), and
        // counted the scenario's timed-out wait for it as a failure: those are its only events,
        // and the NOTIFY with the target's 200 reached it.
        EXPECT_EQ(result, 1) << caller.diagnostics();
        const std::string events = caller.file("errors.log");
        std::istringstream lines(events);
        int tolerated = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(": ") == std::string::npos || line.find('\t') == std::string::npos)
                continue;  // the heading, blank lines and the messages' own lines
            const bool answeredByItself = line.find("Automatic response mode") != std::string::npos;
            const bool waitTimedOut = line.find("receive timeout on message") != std::string::npos;
            EXPECT_TRUE(answeredByItself || waitTimedOut) << line << "\n" << caller.diagnostics();
            tolerated += answeredByItself || waitTimedOut;
        }
        EXPECT_EQ(tolerated, 2) << caller.diagnostics();
        const std::string messages = caller.file("messages.log");
        const auto sipfrag = messages.rfind("message/sipfrag");
        ASSERT_NE(sipfrag, std::string::npos) << caller.diagnostics();
        const auto body = messages.find("\r\n\r\n", sipfrag);
        ASSERT_NE(body, std::string::npos) << caller.diagnostics();
        EXPECT_EQ(messages.compare(body + 4, 11, "SIP/2.0 200"), 0)
            << "the last NOTIFY sipp read reports the target's 200\n"
            << caller.diagnostics();
    }
    // Only the sip: target reached the call manager; the tel: one was refused by the stack before
    // any event (a Refer-To must hold a SIP URI, so the REFER is a bad request).
    ASSERT_EQ(refers.size(), 1u);
    EXPECT_NE(refers[0].find("sip:5550100@127.0.0.1"), std::string::npos) << refers[0];
    EXPECT_NE(caller.file("messages.log").find("SIP/2.0 400 Invalid Refer-To Header"),
              std::string::npos);
}

// Blind transfer: we REFER baresip to the second far end, which rings until told to answer.
// baresip takes the REFER, dials the target and reports on it in NOTIFYs with sipfrag bodies:
// our call stays up while the target rings, and ends with our BYE once a sipfrag says 200; the
// two far ends then hear each other and we hear nothing.
TEST_F(CallLayerCalls, BlindTransferEndsOurCallOnceTheTargetAnswers) {
    ASSERT_TRUE(baresip2.start()) << baresip2.output;
    ASSERT_TRUE(waitUntil(
        [&] { return baresip2.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
    const int target = basePort(12);
    ASSERT_TRUE(control(target, "answermode", "manual")) << baresip2.file("baresip.log");
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip("5550100");
    ASSERT_TRUE(call);
    ASSERT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip before the transfer";

    rig->manager->blindTransfer(call, "5550101");
    ASSERT_TRUE(waitUntil(
        [&] { return baresip2.file("baresip.log").find("Incoming call") != std::string::npos; },
        10s))
        << baresip.file("baresip.log") << baresip2.file("baresip.log");
    // Ringing is progress, not the end of our part: the transferee's notification that it is
    // trying the target has been answered by us, so handled, while the target rings.
    ASSERT_TRUE(waitUntil([&] { return kamailio.traced("200 NOTIFY", "ws") >= 1; }, 10s))
        << kamailio.tail("kamailio.log");
    vennari::test::drainLoop();
    EXPECT_FALSE(call->isEnded);
    EXPECT_EQ(rig->manager->liveCallCount(), 1);
    EXPECT_EQ(closedAtBaresip(), 0);

    ASSERT_TRUE(control(target, "accept")) << baresip2.file("baresip.log");
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 10s))
        << baresip.file("baresip.log");
    EXPECT_EQ(rig->recorder.count("CallStateEnum.ENDED"), 1);
    EXPECT_EQ(rig->recorder.count("CallStateEnum.CALL_CONFERENCED_FAIL"), 0);
    EXPECT_TRUE(waitUntil([&] { return closedAtBaresip() == 1; }, 5s)) << "our leg is not closed";
    EXPECT_EQ(closedAt(baresip2), 0) << "the transferred call ended";
    EXPECT_TRUE(goesSilent(rtc::test::kSpeaker)) << "we still hear baresip";

    // What the target decoded from the transferred party is its tone: two seconds more of it.
    const QDir decodedAt(baresip2.dir + "/received");
    const auto decoded = [&] {
        const auto names = decodedAt.entryList({"*-dec.wav"});
        return names.size() == 1 ? wavSeconds(decodedAt.filePath(names.front())) : 0.0;
    };
    const double decodedBefore = decoded();
    ASSERT_TRUE(waitUntil([&] { return decoded() >= decodedBefore + 2; }, 10s))
        << decoded() << " s decoded";
    ASSERT_TRUE(baresip2.stop());
    const auto received = QDir(baresip2.dir + "/received").entryList({"*-dec.wav"});
    ASSERT_EQ(received.size(), 1) << baresip2.file("baresip.log");
    const Tone heard =
        measure(baresip2.dir + "/received/" + received.front(), {"remix", "1", "trim", "0.5"});
    EXPECT_NEAR(heard.frequency, 440, 20);
    EXPECT_GT(heard.rms, 0.05);
}

// A blind transfer whose target refuses: baresip's last NOTIFY carries the refusal, which ends
// nothing here, so our call goes on (we hear baresip and keep sending) and the failed transfer
// is reported once, for the user to be told. (What baresip plays after
// its own failed transfer is its business: baresip 1.0 stops playing that call.)
TEST_F(CallLayerCalls, BlindTransferRefusedByTheTargetKeepsOurCall) {
    ASSERT_TRUE(baresip2.start()) << baresip2.output;
    ASSERT_TRUE(waitUntil(
        [&] { return baresip2.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
    const int target = basePort(12);
    ASSERT_TRUE(control(target, "answermode", "manual")) << baresip2.file("baresip.log");
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip("5550100");
    ASSERT_TRUE(call);

    rig->manager->blindTransfer(call, "5550101");
    ASSERT_TRUE(waitUntil(
        [&] { return baresip2.file("baresip.log").find("Incoming call") != std::string::npos; },
        10s))
        << baresip.file("baresip.log") << baresip2.file("baresip.log");
    ASSERT_TRUE(control(target, "hangup")) << baresip2.file("baresip.log");
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = baresip.file("baresip.log");
            return log.find("5550101@127.0.0.1: session closed") != std::string::npos;
        },
        10s))
        << baresip.file("baresip.log");
    // The refusal comes back to us in the transfer's last notification.
    EXPECT_TRUE(waitUntil(
        [&] { return rig->recorder.count("CallStateEnum.CALL_CONFERENCED_FAIL") >= 1; }, 10s))
        << "the failed transfer is not reported";
    vennari::test::drainLoop();
    EXPECT_FALSE(call->isEnded);
    EXPECT_EQ(rig->manager->liveCallCount(), 1);
    EXPECT_EQ(rig->recorder.count("CallStateEnum.CALL_CONFERENCED_FAIL"), 1)
        << "the failed transfer is reported more than once";
    EXPECT_EQ(closedAtBaresip(), 1) << "only the refused call closed at the transferred party";
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we no longer hear baresip";
    const auto before = runTask(call->session->outboundAudioBytesSent());
    ASSERT_TRUE(before);
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto now = runTask(call->session->outboundAudioBytesSent());
            return now && *now > *before;
        },
        5s))
        << "we stopped sending";
}

// Two calls, one far end on hold: we hear only the active one, and only the active one hears us.
// The consultation call holds the first; the swap gives it back; the exclusive retrieve of the
// second holds the first again.
TEST_F(CallLayerCalls, SwapAndExclusiveRetrieveMoveWhoHearsWhom) {
    ExtraSink secondEar("vennari_far_end_2");
    ASSERT_NO_FATAL_FAILURE(startSecondFarEndHearingOn(secondEar));
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto first = callBaresip("5550100");
    ASSERT_TRUE(first);
    auto second = callBaresip("5550101", true);
    ASSERT_TRUE(second);
    ASSERT_TRUE(first->isOnHold());
    expectOnlyTheActiveHears("the consultation call holds the first", false, secondEar);

    rig->manager->swapCall(*first);
    EXPECT_FALSE(first->isOnHold());
    EXPECT_TRUE(second->isOnHold());
    expectOnlyTheActiveHears("the swap", true, secondEar);

    rig->manager->unholdCallExclusive(*second);
    EXPECT_TRUE(first->isOnHold());
    EXPECT_FALSE(second->isOnHold());
    expectOnlyTheActiveHears("the exclusive retrieve", false, secondEar);
}

// A call waiting while we talk: hold-and-accept holds the active call and answers the waiting
// one, whose caller we then hear alone.
TEST_F(CallLayerCalls, HoldAndAcceptAnswersTheWaitingCallAndHoldsTheActive) {
    ExtraSink secondEar("vennari_far_end_2");
    ASSERT_NO_FATAL_FAILURE(startSecondFarEndHearingOn(secondEar));
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto first = callBaresip("5550100");
    ASSERT_TRUE(first);
    ASSERT_TRUE(control(basePort(12), "dial", "sip:alice@127.0.0.1")) << baresip2.output;
    std::shared_ptr<Call> waiting;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& c : rig->manager->callStack())
                if (c->direction == CallDirectionEnum::INBOUND)
                    waiting = c;
            return waiting != nullptr;
        },
        8s));
    EXPECT_FALSE(first->isOnHold());

    rig->manager->holdAndAccept(*waiting);
    ASSERT_TRUE(waitUntil([&] { return waiting->isConfirmed; }, 10s));
    ASSERT_TRUE(runTask(waiting->session->waitForIceConnected(), 10s));
    EXPECT_TRUE(first->isOnHold());
    EXPECT_FALSE(waiting->isOnHold());
    expectOnlyTheActiveHears("hold-and-accept", false, secondEar);
}

// The merge into the conference: the join REFER on the added leg is taken by the SIP edge, both
// legs stay up, and once the host leg is taken off hold (no conference INVITE comes here) we
// hear both far ends together and both hear us. That the far ends hear each other is the
// service's bridge, which this world has no stand-in for.
TEST_F(CallLayerCalls, MergedConferenceHearsBothLegsAndBothHearUs) {
    ExtraSink secondEar("vennari_far_end_2");
    ASSERT_NO_FATAL_FAILURE(startSecondFarEndHearingOn(secondEar));
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto host = callBaresip("5550100");
    ASSERT_TRUE(host);
    auto joining = callBaresip("5550101", true);
    ASSERT_TRUE(joining);
    ASSERT_TRUE(host->isOnHold());
    expectOnlyTheActiveHears("before the merge", false, secondEar);

    vennari::runDetached(rig->manager->mergeToConference(joining));
    ASSERT_TRUE(
        waitUntil([&] { return rig->recorder.count("CallStateEnum.CALL_CONFERENCED") == 1; }, 15s))
        << kamailio.file("kamailio.log").substr(0, 20000);
    EXPECT_EQ(rig->recorder.count("CallStateEnum.CALL_CONFERENCED_FAIL"), 0);
    EXPECT_TRUE(host->isInConference);
    EXPECT_FALSE(joining->isMergingConference);
    EXPECT_FALSE(host->isOnHold()) << "the host leg stays on hold after the merge";
    EXPECT_FALSE(joining->isOnHold());
    EXPECT_EQ(rig->manager->liveCallCount(), 2);
    EXPECT_EQ(closedAtBaresip(), 0);
    EXPECT_EQ(closedAt(baresip2), 0);

    const QString ours = rtc::test::kSpeaker;
    EXPECT_TRUE(playsTones(ours, 440, 620)) << "we do not hear both parties together";
    EXPECT_TRUE(playsTone(kBaresipSpeaker, 440)) << "the host leg's party does not hear us";
    EXPECT_TRUE(playsTone(secondEar.name, 440)) << "the joined party does not hear us";
}

// An attended transfer whose REFER with Replaces the first far end takes: it calls the transfer
// target (a colleague's extension) naming our consultation dialog, the target answers, and the
// first far end hears the target. Nothing goes to the join fall-back. Once the first far end
// reports the target's answer, both our legs end here: baresip 1.0 answers an INVITE with
// Replaces as a further call and keeps the replaced dialog, so our consultation leg would
// otherwise stay up beside the transferred call. The two far ends then talk without us.
TEST_F(CallLayerCalls, AttendedTransferByReplacesConnectsTheFirstPartyToTheTarget) {
    ExtraSink secondEar("vennari_far_end_2");
    // The Refer-To names the leg's remote identity, which for a longer number is its E.164
    // form, and this world's users have none.
    baresip2.env << "BARESIP_USER=205"
                 << "BARESIP_PASSWORD=farpw3";
    ASSERT_NO_FATAL_FAILURE(startSecondFarEndHearingOn(secondEar));
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto first = callBaresip("5550100");
    ASSERT_TRUE(first);
    auto second = callBaresip("205", true);
    ASSERT_TRUE(second);
    ASSERT_TRUE(first->isOnHold());
    EXPECT_TRUE(playsTone(kBaresipSpeaker, 620, false)) << "the first party hears the target early";

    rig->manager->attendedTransfer(*second, true);
    ASSERT_TRUE(
        waitUntil([&] { return rig->recorder.count("CallStateEnum.CALL_CONFERENCED") == 1; }, 15s))
        << baresip.file("baresip.log");
    EXPECT_EQ(rig->recorder.count("CallStateEnum.CALL_CONFERENCED_FAIL"), 0);
    EXPECT_FALSE(first->isInConference) << "the join fall-back ran";
    EXPECT_FALSE(first->isAttemptingTransfer);
    EXPECT_FALSE(second->isAttemptingTransfer);
    // The first far end was asked to call the target in place of our consultation dialog.
    const std::string target =
        "<sip:205@127.0.0.1?Replaces=" + second->session->initialRequest()->call_id;
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string log = baresip.file("baresip.log");
            return log.find("Call established: sip:205@127.0.0.1?Replaces=") != std::string::npos;
        },
        10s))
        << baresip.file("baresip.log");
    EXPECT_NE(baresip.file("baresip.log")
                  .find("transferring call " + first->session->initialRequest()->call_id + " to '" +
                        target),
              std::string::npos)
        << baresip.file("baresip.log");

    EXPECT_TRUE(playsTone(kBaresipSpeaker, 620)) << "the first party does not hear the target";
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 10s))
        << "a leg of ours stayed up\n"
        << baresip.file("baresip.log");
    EXPECT_EQ(rig->recorder.count("CallStateEnum.CALL_CONFERENCED_FAIL"), 0);
    EXPECT_TRUE(waitUntil([&] { return closedAtBaresip() == 1; }, 5s)) << "our first leg is open";
    EXPECT_TRUE(goesSilent(rtc::test::kSpeaker)) << "we still hear a party";
    EXPECT_TRUE(playsTone(kBaresipSpeaker, 620)) << "the transferred call ended with ours";
    EXPECT_TRUE(playsTone(secondEar.name, 440)) << "the target does not hear the first party";
}

// The network goes away mid-call (connectivity lost, the SIP edge and the media relay down) and
// comes back: the tone plug-in plays the reconnection ping while offline and stops when
// connectivity is back; a hang-up made while the edge is still unreachable ends that call here
// at once and its BYE goes out after the reconnect; the other call, whose media path failed, is
// re-INVITEd with an ICE restart and its audio returns both ways.
TEST_F(CallLayerCalls, NetworkLossMidCallPingsDefersTheByeAndRestartsIce) {
    ASSERT_TRUE(baresip2.start()) << baresip2.output;
    ASSERT_TRUE(waitUntil(
        [&] { return baresip2.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto kept = callBaresip("5550100");
    ASSERT_TRUE(kept);
    auto dropped = callBaresip("5550101");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us before the loss";
    auto* transport = rig->manager->ua()->transport();
    const auto keptIce = [&] {
        const auto& pc = kept->session->connection();
        return pc ? std::optional(pc->iceConnectionState()) : std::nullopt;
    };

    rig->setOnline(false);
    ASSERT_TRUE(kamailio.stop());
    ASSERT_TRUE(rtpengine.stop());
    ASSERT_TRUE(waitUntil([&] { return !rig->connection->hasInternet(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return pingPlaying(); }, 3s)) << "no reconnection ping";
    EXPECT_TRUE(rig->manager->connectionSupervisor().pinging());
    ASSERT_TRUE(waitUntil([&] { return transport->isReconnectingForCall(); }, 5s));
    // The kept call's media path fails without the relay.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = keptIce();
            return s == rtc::IceConnectionState::Disconnected ||
                   s == rtc::IceConnectionState::Failed;
        },
        20s));

    // Connectivity is back while the edge is still down: the ping stops, the watch starts.
    rig->setOnline(true);
    EXPECT_TRUE(waitUntil([&] { return !pingPlaying(); }, 8s)) << "the ping did not stop";
    EXPECT_TRUE(rig->manager->connectionSupervisor().watching());
    ASSERT_TRUE(transport->isReconnectingForCall());

    // The hang-up while the edge is unreachable: ended here, the BYE queued.
    const std::string droppedId = dropped->id;
    runTask(dropped->hangup(), 5s);
    EXPECT_TRUE(waitUntil([&] { return rig->manager->callById(droppedId) == nullptr; }, 2s));
    ASSERT_EQ(rig->manager->deferredByeQueue().count(droppedId), 1u);
    bool deferredCause = false;
    for (const auto& e : rig->recorder.entries)
        deferredCause |=
            e.what == "CallStateEnum.ENDED" && e.cause && e.cause->cause == "Transport closed";
    EXPECT_TRUE(deferredCause);
    EXPECT_EQ(closedAt(baresip2), 0);
    EXPECT_FALSE(kept->isEnded);

    ASSERT_TRUE(rtpengine.start()) << rtpengine.output;
    ASSERT_TRUE(kamailio.start()) << kamailio.output;
    // The transport reconnects by itself (back-off of at most 15 s while a call is up).
    ASSERT_TRUE(waitUntil([&] { return closedAt(baresip2) == 1; }, 40s))
        << "the deferred BYE did not reach the far end";
    EXPECT_TRUE(rig->manager->deferredByeQueue().empty());
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = keptIce();
            return s == rtc::IceConnectionState::Connected ||
                   s == rtc::IceConnectionState::Completed;
        },
        20s));
    EXPECT_TRUE(waitUntil([&] { return !kept->session->isReconnecting(); }, 10s));
    ASSERT_FALSE(kept->isEnded);
    EXPECT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us after the reconnect";
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip after the reconnect";
    EXPECT_FALSE(pingPlaying());
}

// A registration refresh during a call (challenged, so its realm names the preferred endpoint),
// then a network cut and a registrar restart during the call, with the edge configured on a
// secure WebSocket port of its own with its own certificate and trust anchor: every forced
// reconnection goes to that configured edge and trusts its certificate, the call is
// re-synchronised with its audio back both ways, the account is registered again, our hang-up's
// BYE reaches the far end, and the next call connects.
TEST_F(CallLayerCalls, RefreshDuringACallThenACutAndARegistrarRestartKeepTheConfiguredEdge) {
    ASSERT_NO_FATAL_FAILURE(registerAlice(wssEdge(), true));
    auto call = callBaresip();
    ASSERT_TRUE(call);
    auto* transport = rig->manager->ua()->transport();
    rig->manager->register_();
    ASSERT_TRUE(waitUntil([&] { return transport->preferredRealm().has_value(); }, 10s))
        << "the refresh was not challenged";
    EXPECT_EQ(transport->preferredRealm(), "127.0.0.1");
    // The challenge answered during the call left the live connection delivering.
    std::shared_ptr<IncomingResponse> answered;
    ASSERT_TRUE(call->session->renegotiate(
        false, {}, [&](std::shared_ptr<IncomingResponse> r) { answered = std::move(r); }));
    ASSERT_TRUE(waitUntil([&] { return answered != nullptr; }, 10s))
        << "the re-INVITE after the refresh was not answered";
    EXPECT_EQ(call->session->status(), RtcSessionState::confirmed);
    ASSERT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us after the refresh";

    // A network cut: the socket is destroyed under the user agent.
    auto& registrator = rig->manager->ua()->registrator();
    // A REGISTER sent after `cseq` has been answered with 200 on a connected transport.
    const auto registeredSince = [&](std::int64_t cseq) {
        return transport->status == TransportStatus::connected && registrator.cseq() > cseq &&
               !registrator.registering() && registrator.registered;
    };
    // Reconnected to the configured edge, the call re-synchronised and registered again.
    const auto recovered = [&](const char* after) {
        SCOPED_TRACE(after);
        const auto cseq = registrator.cseq();
        ASSERT_TRUE(waitUntil([&] { return transport->isReconnectingForCall(); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return registeredSince(cseq); }, 30s))
            << "not registered again";
        EXPECT_EQ(transport->socket->description(), wssEdge());
        ASSERT_TRUE(waitUntil([&] { return !call->session->isReconnecting(); }, 15s));
        ASSERT_FALSE(call->isEnded);
    };
    const std::string cut = cutConnectionsTo(wss);
    ASSERT_TRUE(cut.empty()) << cut;
    ASSERT_NO_FATAL_FAILURE(recovered("the network cut"));

    // The registrar restarts.
    ASSERT_TRUE(kamailio.stop());
    ASSERT_TRUE(kamailio.start()) << kamailio.output;
    ASSERT_NO_FATAL_FAILURE(recovered("the registrar's restart"));
    ASSERT_FALSE(call->isEnded);
    EXPECT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us after the restart";
    EXPECT_TRUE(hearsTone(rtc::test::kSpeaker)) << "we do not hear baresip after the restart";

    runTask(call->hangup(), 5s);
    EXPECT_TRUE(waitUntil([&] { return closedAtBaresip() == 1; }, 10s))
        << "our BYE did not reach the far end";
    EXPECT_TRUE(rig->manager->deferredByeQueue().empty());
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 5s));
    auto next = callBaresip();
    ASSERT_TRUE(next) << "the next call did not connect";
    EXPECT_TRUE(hearsTone(kBaresipSpeaker));
}

// The media relay restarts during a call while the signalling stays up: the dead media path is
// noticed and recovered by itself (an ICE restart, which the relay answers with a new session),
// as the product's normal behaviour, and the audio comes back both ways. Two recoveries may take
// it: the session's own ICE restart when its ICE agent reports the loss, and the call manager's
// watch on the inbound audio, which after seconds without a packet shows the call as
// reconnecting and restarts ICE itself. With both on, whichever comes first brings the audio
// back: the watch's always shows the call reconnecting first; the session's own, when it is the
// quicker, leaves the call screen as it was. With the session's own turned off (the developer
// option), the watch alone recovers the call.
TEST_F(CallLayerCalls, MediaRelayRestartDuringACallBringsTheAudioBackByItself) {
    ASSERT_TRUE(RTCSession::enableAutoIceRestart()) << "recovery is not the default";
    struct Restore {
        ~Restore() { RTCSession::enableAutoIceRestart() = true; }
    } restore;
    struct Case {
        const char* name;
        bool sessionRestartsIce;
    };
    const Case cases[] = {{"both recoveries on", true}, {"the watch alone", false}};
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RTCSession::enableAutoIceRestart() = c.sessionRestartsIce;
        auto call = callBaresip();
        ASSERT_TRUE(call);
        ASSERT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us before the restart";
        // What the call screen is told meanwhile.
        bool shownReconnecting = false;
        auto watch = rig->manager->callEventStream().listen([&](const CallManagerEvent& e) {
            if (e.type == CallStateEnum::RECONNECTING && e.id == call->id)
                shownReconnecting |= call->isReconnecting();
        });
        const int watchRestartsBefore = rig->manager->deadMediaRecoveries();
        ASSERT_TRUE(rtpengine.stop());
        ASSERT_TRUE(rtpengine.start()) << rtpengine.output;
        ASSERT_TRUE(waitUntil([&] { return playsTone(kBaresipSpeaker, 440); }, 40s))
            << "baresip does not hear us after the relay's restart";
        EXPECT_TRUE(waitUntil([&] { return playsTone(rtc::test::kSpeaker, 440); }, 20s))
            << "we do not hear baresip after the relay's restart";
        EXPECT_FALSE(call->isEnded);
        EXPECT_TRUE(rig->manager->connected());
        const bool watchRestarted = rig->manager->deadMediaRecoveries() > watchRestartsBefore;
        if (!c.sessionRestartsIce) {
            EXPECT_TRUE(watchRestarted) << "the watch did not recover the media";
        }
        if (watchRestarted) {
            EXPECT_TRUE(shownReconnecting)
                << "the watch recovered the media without showing the call as reconnecting";
        }
        EXPECT_TRUE(waitUntil([&] { return !call->isReconnecting(); }, 5s));
        watch.cancel();
        runTask(call->hangup(), 5s);
        ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 5s));
    }
}

// Our own ICE restart while the media relay lives (a network blip only we noticed): the relay
// keeps its session, so the restarted transport must bring a DTLS association it takes up, or
// our audio never reaches the far end again. After each of two restarts on the call the far end
// hears us again within a bound and keeps hearing us, we hear it, and neither the outbound watch
// nor the inbound one sees the media stop.
TEST_F(CallLayerCalls, IceRestartWhileTheRelayLivesKeepsTheAudioBothWays) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip();
    ASSERT_TRUE(call);
    ASSERT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us before the restart";
    const auto span = std::chrono::milliseconds(CallManager::kPaceSpanMs);
    const auto ufrag = [&] {
        const auto& pc = call->session->connection();
        const auto local = pc ? pc->localDescription() : std::nullopt;
        const std::string sdp = local ? local->sdp.toStdString() : std::string();
        const auto at = sdp.find("a=ice-ufrag:");
        return at == std::string::npos ? std::string()
                                       : sdp.substr(at, sdp.find_first_of("\r\n", at) - at);
    };
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const std::string before = ufrag();
        const int stallsBefore = rig->manager->outboundStalls();
        const int recoveriesBefore = rig->manager->deadMediaRecoveries();
        runTask(call->session->iceRestart(), 5s);
        ASSERT_TRUE(
            waitUntil([&] { return !call->session->isRenegotiating() && ufrag() != before; }, 10s))
            << "the restart's re-INVITE was not answered";
        ASSERT_TRUE(runTask(call->session->waitForIceConnected(), 10s));
        EXPECT_TRUE(waitUntil([&] { return playsTone(kBaresipSpeaker, 440); }, 15s))
            << "baresip does not hear us after the restart";
        EXPECT_TRUE(playsTone(rtc::test::kSpeaker, 440)) << "we do not hear baresip";
        // Still heard once the outbound watch has looked at two more spans (a baseline on the
        // new transport and a span after it): its packets keep going out, no stall is told.
        const std::int64_t sentBefore =
            runTask(call->session->outboundAudioPacketsSent()).value_or(0);
        const int looks = clock.started(span);
        ASSERT_TRUE(waitUntil([&] { return clock.started(span) >= looks + 2; }, 2 * span + 10s));
        EXPECT_TRUE(playsTone(kBaresipSpeaker, 440)) << "baresip stopped hearing us";
        EXPECT_GT(runTask(call->session->outboundAudioPacketsSent()).value_or(0), sentBefore);
        EXPECT_EQ(rig->manager->outboundStalls(), stallsBefore) << "the outbound watch saw a stall";
        // The one restart did it: the inbound watch had no dead media to recover.
        EXPECT_EQ(rig->manager->deadMediaRecoveries(), recoveriesBefore);
        ASSERT_FALSE(call->isEnded);
    }
    runTask(call->hangup(), 5s);
}

// An outgoing call still ringing when its SIP connection is cut (the socket destroyed under the
// user agent): at the reconnect it is ended with 503 (its INVITE died with the old connection)
// and handed back for one re-dial, which the call state holder places; that re-dial connects.
TEST_F(CallLayerCalls, CallBeingSetUpAtTheReconnectIsRedialledOnce) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    ASSERT_TRUE(control(ctrl, "answermode", "manual")) << baresip.file("baresip.log");
    ASSERT_TRUE(runTask(rig->manager->call(nlohmann::ordered_json{{"number", "5550100"}})));
    ASSERT_TRUE(waitUntil([&] { return rig->recorder.count("CallStateEnum.PROGRESS") > 0; }, 10s));
    auto ringing = rig->manager->activeCall();
    ASSERT_TRUE(ringing);
    std::optional<nlohmann::ordered_json> redial;
    rig->recorder.onCall = [&](Call& call, const CallManagerState& s) {
        if (&call == ringing.get() && s.state == CallStateEnum::FAILED)
            redial = rig->manager->consumePendingRetryParticipant();
    };
    ASSERT_TRUE(control(ctrl, "answermode", "auto"));
    const std::string cut = cutConnectionsTo(ws);
    ASSERT_TRUE(cut.empty()) << cut;
    ASSERT_TRUE(waitUntil([&] { return redial.has_value(); }, 40s));
    rig->recorder.onCall = nullptr;
    EXPECT_EQ((*redial)["number"], "5550100");
    EXPECT_EQ(rig->manager->outboundSetupRetryCount(), 1);
    bool cause503 = false;
    for (const auto& e : rig->recorder.entries)
        cause503 |= e.what == "CallStateEnum.FAILED" && e.cause && e.cause->status_code == 503;
    EXPECT_TRUE(cause503);
    // Handed back once only.
    EXPECT_FALSE(rig->manager->consumePendingRetryParticipant().has_value());
    // What the call state holder does with it: the re-dial, marked as the one retry.
    ASSERT_TRUE(
        waitUntil([&] { return rig->manager->connected() && rig->manager->uaRegistered(); }, 10s));
    auto again = callBaresip();
    ASSERT_TRUE(again);
    EXPECT_EQ(rig->manager->outboundSetupRetryCount(), 0) << "reset once the re-dial connected";
}

// Going offline again while the 30 s watch after connectivity's return runs cancels the watch
// (the call stays) and plays the ping again; the call's end stops it.
TEST_F(CallLayerCalls, OfflineAgainDuringTheWatchCancelsItAndPingsAgain) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip();
    ASSERT_TRUE(call);
    auto& supervisor = rig->manager->connectionSupervisor();
    rig->setOnline(false);
    ASSERT_TRUE(waitUntil([&] { return pingPlaying(); }, 5s));
    rig->setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return !pingPlaying(); }, 5s));
    ASSERT_TRUE(supervisor.watching());

    rig->setOnline(false);
    EXPECT_TRUE(waitUntil([&] { return pingPlaying(); }, 5s)) << "no ping for the second loss";
    EXPECT_FALSE(supervisor.watching()) << "the second loss did not cancel the watch";
    EXPECT_FALSE(waitUntil([&] { return call->isEnded; }, 35s)) << "the cancelled watch ended it";

    runTask(call->hangup(), 5s);
    EXPECT_TRUE(waitUntil([&] { return !pingPlaying(); }, 5s)) << "the call's end left the ping";
}

// The ping is for a call on a dead network: a call that ends while another is still up leaves it
// playing, and once the last call has ended it stops and the next loss during a call pings
// again, though the network came back while no call was up.
TEST_F(CallLayerCalls, ThePingOutlivesAnEndedCallOnlyWhileAnotherIsUp) {
    ASSERT_TRUE(baresip2.start()) << baresip2.output;
    ASSERT_TRUE(waitUntil(
        [&] { return baresip2.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto first = callBaresip("5550100");
    ASSERT_TRUE(first);
    auto second = callBaresip("5550101", true);
    ASSERT_TRUE(second);
    auto& supervisor = rig->manager->connectionSupervisor();
    rig->setOnline(false);
    ASSERT_TRUE(waitUntil([&] { return pingPlaying(); }, 5s));

    runTask(second->hangup(), 5s);
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 1; }, 5s));
    EXPECT_FALSE(waitUntil([&] { return !pingPlaying(); }, 2s))
        << "the ping stopped while a call is still on the dead network";
    runTask(first->hangup(), 5s);
    EXPECT_TRUE(waitUntil([&] { return !pingPlaying(); }, 5s)) << "the last call's end left it";
    EXPECT_FALSE(supervisor.pinging());

    rig->setOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rig->connection->hasInternet(); }, 5s));
    auto next = callBaresip("5550100");
    ASSERT_TRUE(next);
    rig->setOnline(false);
    EXPECT_TRUE(waitUntil([&] { return pingPlaying(); }, 5s)) << "no ping for the next loss";
    runTask(next->hangup(), 5s);
    EXPECT_TRUE(waitUntil([&] { return !pingPlaying(); }, 5s));
}

// Connectivity announced back while the manager still finds no internet at the end of the 30 s
// watch: every call is ended, so no call hangs silently on a dead network.
TEST_F(CallLayerCalls, TheThirtySecondWatchEndsCallsWhenTheNetworkStaysAway) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip();
    ASSERT_TRUE(call);
    rig->setOnline(false);
    ASSERT_TRUE(waitUntil([&] { return pingPlaying(); }, 5s));
    // An online notice that the network does not bear out (it flaps straight back).
    rig->connection->connectionStream().add(true);
    EXPECT_TRUE(waitUntil([&] { return !pingPlaying(); }, 3s));
    ASSERT_TRUE(rig->manager->connectionSupervisor().watching());
    EXPECT_FALSE(waitUntil([&] { return call->isEnded; }, 25s)) << "ended before the watch";
    EXPECT_TRUE(waitUntil([&] { return call->isEnded; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return closedAtBaresip() == 1; }, 5s));
}

// The outbound-audio watchdog: our capture dies before the first packet (its track is stopped as
// the call starts), so 5 s after the confirmation no audio byte has been sent; the one repair
// puts a fresh microphone track on the sender and baresip hears us.
TEST_F(CallLayerCalls, WatchdogRepairsAStalledSender) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    bool stalled = false;
    auto stall = rig->manager->callEventStream().listen([&](const CallManagerEvent& e) {
        if (stalled || e.type != CallStateEnum::STREAM || e.originator != Originator::local ||
            !e.stream)
            return;
        stalled = true;
        for (const auto& track : e.stream->audioTracks())
            track->stop();
    });
    auto call = callBaresip();
    ASSERT_TRUE(call);
    stall.cancel();
    ASSERT_TRUE(stalled);
    EXPECT_TRUE(goesSilent(kBaresipSpeaker)) << "the stall did not stall";
    ASSERT_TRUE(waitUntil([&] { return rig->manager->watchdogRepairs() == 1; }, 8s));
    EXPECT_TRUE(hearsTone(kBaresipSpeaker, 10s)) << "the repair did not bring our audio back";
    auto sent = runTask(call->session->outboundAudioBytesSent());
    ASSERT_TRUE(sent.has_value());
    EXPECT_GT(*sent, 0);
    EXPECT_EQ(rig->manager->watchdogRepairs(), 1);
}

// The watchdog's watch past its first look: a call whose audio flows is left alone, and one whose
// capture stops after the first look (its track stopped mid-call, bytes already sent) is told
// as a stall, once.
TEST_F(CallLayerCalls, WatchdogNoticesASenderThatStallsAfterItsFirstLook) {
    ASSERT_NO_FATAL_FAILURE(registerAlice());
    auto call = callBaresip();
    ASSERT_TRUE(call);
    ASSERT_TRUE(hearsTone(kBaresipSpeaker)) << "baresip does not hear us";
    // Past the first look and one span of the watch: flowing audio is no stall. The first look
    // waits its delay; the watch then starts a span to take its baseline and, once it has looked
    // at the span's packets, the next span.
    static_assert(CallManager::kWatchdogDelayMs == CallManager::kPaceSpanMs,
                  "the looks are counted as timers of one length");
    const auto span = std::chrono::milliseconds(CallManager::kPaceSpanMs);
    ASSERT_TRUE(waitUntil([&] { return clock.started(span) >= 3; }, 3 * span + 10s))
        << clock.started(span) << " timers of the watch";
    EXPECT_EQ(rig->manager->outboundStalls(), 0);
    EXPECT_EQ(rig->manager->watchdogRepairs(), 0);

    ASSERT_TRUE(call->session->localMediaStream());
    for (const auto& track : call->session->localMediaStream()->audioTracks())
        track->stop();
    EXPECT_TRUE(goesSilent(kBaresipSpeaker)) << "the stall did not stall";
    EXPECT_TRUE(waitUntil([&] { return rig->manager->outboundStalls() == 1; },
                          std::chrono::milliseconds(3 * CallManager::kPaceSpanMs)));
    // Told once while it lasts: the look that told it had started the next span already, and
    // the look after that starts one more.
    const int looks = clock.started(span);
    ASSERT_TRUE(waitUntil([&] { return clock.started(span) > looks; }, span + 10s));
    EXPECT_EQ(rig->manager->outboundStalls(), 1);
    EXPECT_EQ(rig->manager->watchdogRepairs(), 0);
    runTask(call->hangup(), 5s);
}

}  // namespace
}  // namespace vennari::sip::test
