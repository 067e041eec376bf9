// CPU of one established call against another softphone, measured in one run: our user agent
// calls baresip through kamailio and rtpengine (scripts/world/*, loopback, a private PulseAudio
// server with null devices that both ends use), and once audio flows both ways the driver idles
// for the measured window while the processes' run time on a CPU and their wake-ups are read
// from /proc: ours and baresip's per thread name (so that it shows where it goes), and the
// sound server's.
// Usage: baresip_call_bench [seconds, default 20] [runs, default 1] [file|pulse, default file]
// "file": baresip's microphone is a tone file (the call tests' setting), ours the tone on the
// sound server; "pulse": both record that same tone from the sound server (baresip through
// ALSA's PulseAudio plug-in), so that both pay for capture through the sound server.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "bench/support/call_driver.h"
#include "bench/support/thread_usage.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

using namespace vennari::sip;
using namespace vennari::sip::test;
using namespace std::chrono_literals;
namespace rtc = vennari::webrtc;

namespace {

using vennari::bench::idle;
using vennari::bench::loadAverage;
using vennari::bench::readPid;
using vennari::bench::since;
using vennari::bench::threadUsage;
using vennari::bench::total;
using vennari::bench::Usage;

// The figures of one run. 100 means one core fully busy, so a process with several busy threads
// can go above it. The maps keep the raw differences that the percentages are worked out from.
struct Window {
    double ours = 0, baresip = 0, soundServer = 0;  // % of one core
    std::map<std::string, Usage> oursByThread, baresipByThread;
};

// Prints the reason and, given a peer, its output and the first 4000 characters of its log.
// Returns 1 so that main can return the result directly as its exit status.
int fail(const char* what, const Peer* peer = nullptr) {
    std::fprintf(stderr, "baresip_call_bench: %s\n", what);
    if (peer)
        std::fprintf(stderr, "%s\n%s\n", peer->output.c_str(),
                     peer->file("baresip.log").substr(0, 4000).c_str());
    return 1;
}

}  // namespace

// Each run starts its own servers, baresip and user agent, sets up one call, measures it and takes
// it down again; only the sound server lives across the runs. A step that fails ends the whole
// program, so the medians at the end cover complete runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An argument of 0 or one that is not a number becomes 1, not the default of 20.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const bool pulseMicrophones = argc > 3 && std::string(argv[3]) == "pulse";
    if (!std::getenv("VENNARI_SOURCE_DIR"))
        setenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT, 0);

    QString error;
    // Comes before the peers and our own device selection, since both ends play to and record from
    // its devices.
    if (!rtc::test::SoundWorld::start(error))
        return fail(error.toUtf8().constData());
    const QString soundPid = readPid(rtc::test::SoundWorld::dir() + "/pid");

    std::vector<Window> windows;
    for (int run = 0; run < runs; ++run) {
        // Chosen before the peers because the same numbers go into several configurations: ng
        // joins kamailio to rtpengine, tcp is baresip's registrar and ws is where our user agent
        // connects.
        const int tcp = basePort(1), ws = basePort(2), ng = basePort(5);
        Peer rtpengine{
            "rtpengine",
            {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=" + rtpenginePort(0),
             "RTPENGINE_PORT_MAX=" + rtpenginePort(99)}};
        Peer kamailio{
            "kamailio",
            {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
             "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
             "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng),
             "KAMAILIO_USERS=alice:alicepw 5550100:farpw", "KAMAILIO_WS_REPLY_ALIAS=1"}};
        // Baresip plays to kHeadset while our side plays to kSpeaker, so a recording of kSpeaker
        // shows what we received from the call and not baresip's own output.
        Peer baresip{"baresip",
                     {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
                      "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
                      "BARESIP_CTRL_PORT=" + QString::number(basePort(8)),
                      "BARESIP_RTP_PORTS=" + baresipRtpPorts(), "BARESIP_USER=5550100",
                      "BARESIP_PASSWORD=farpw", "BARESIP_PLAYER=alsa,pulse",
                      "PULSE_SINK=" + QString(rtc::test::kHeadset),
                      "BARESIP_SOURCE=" + QString(pulseMicrophones ? "alsa,pulse" : ""),
                      "PULSE_SOURCE=" + QString(rtc::test::kToneSink) + ".monitor"}};
        // Started in the order of need: kamailio is pointed at rtpengine, and baresip registers
        // with kamailio.
        if (!rtpengine.start())
            return fail("rtpengine did not start", &rtpengine);
        if (!kamailio.start())
            return fail("kamailio did not start", &kamailio);
        if (!baresip.start())
            return fail("baresip did not start", &baresip);
        // The log is the sign of registration. Without it kamailio would have no contact for
        // 5550100 and our call could not be delivered.
        if (!vennari::test::waitUntil(
                [&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; },
                10s))
            return fail("baresip did not register", &baresip);
        const QString baresipPid = readPid(baresip.dir + "/baresip.pid");

        vennari::QtClock clock;
        FakeCalls calls;
        auto platform = rtc::createGstWebRtcPlatform();
        // Both devices are selected, and each selection waited for, before the call is set up. The
        // microphone is the monitor of the tone sink, the same source baresip is given in "pulse"
        // mode.
        vennari::test::runTask(
            platform->mediaDevices().selectAudioInput(QString(rtc::test::kToneSink) + ".monitor"));
        vennari::test::runTask(platform->mediaDevices().selectAudioOutput(rtc::test::kSpeaker));
        Settings s;
        s.sockets = {std::make_shared<SIPUAWebSocket>(
            clock, "ws://127.0.0.1:" + std::to_string(ws) + "/ws")};
        s.uri_text = "alice@127.0.0.1";
        s.password = "alicepw";
        s.transport_type = TransportType::WS;
        s.sip_edge_url = "ws://127.0.0.1:" + std::to_string(ws) + "/ws";
        auto ua = std::make_unique<UA>(clock, s, calls);
        ua->setWebRtcPlatform(platform.get());
        int registered = 0;
        ua->on<EventRegistered>([&](const EventRegistered&) { ++registered; });
        ua->start();
        if (!vennari::test::waitUntil([&] { return registered == 1; }, 8s))
            return fail("our user agent did not register", &kamailio);

        auto session = RTCSession::create(*ua);
        CallOptions options;
        options.mediaConstraints =
            CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
        // No ICE servers and only the loopback address, which keeps the media on this machine.
        options.pcConfig = connectionConfiguration(
            Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}});
        auto task = session->connect(Json{{"number", "5550100"}}, std::move(options));
        // Waits for either end state, so that a refused call fails at once instead of after 15
        // seconds; the status check after the wait then tells the two apart.
        if (!vennari::test::waitUntil(
                [&] {
                    return session->status() == RtcSessionState::confirmed ||
                           session->status() == RtcSessionState::terminated;
                },
                15s) ||
            session->status() != RtcSessionState::confirmed)
            return fail("the call was not answered", &baresip);
        // An answered call is not enough: without a connected ICE transport there would be no
        // media to measure.
        if (!vennari::test::runTask(session->waitForIceConnected(), 10s))
            return fail("ICE did not connect", &baresip);
        // Audio both ways before the window: baresip's tone at our speaker.
        if (!rtc::test::hasTone(rtc::test::SoundWorld::record(rtc::test::kSpeaker, 1500)))
            return fail("no audio from baresip at our speaker", &baresip);
        // Two more seconds keep the work of call setup and of the recording above out of the
        // window.
        idle(2000);

        // The readings are running totals, so one is taken at each end of the window. Both ends
        // read in the same order, ours, baresip, sound server, so that each pair spans nearly the
        // same time.
        const auto ours0 = threadUsage("self"), bare0 = threadUsage(baresipPid);
        const auto sound0 = threadUsage(soundPid);
        idle(seconds * 1000);
        const auto ours1 = threadUsage("self"), bare1 = threadUsage(baresipPid);
        const auto sound1 = threadUsage(soundPid);

        Window w;
        // One second of a core is 1e9 ns, so one percent of it is 1e7. Over 20 seconds a percent
        // is 2e8 ns, and a process that ran for 5e8 ns comes out at 2.5.
        const double span = seconds * 1e7;  // nanoseconds per percent of one core
        w.oursByThread = since(ours0, ours1);
        w.baresipByThread = since(bare0, bare1);
        const Usage ours = total(w.oursByThread), bare = total(w.baresipByThread);
        w.ours = double(ours.ns) / span;
        w.baresip = double(bare.ns) / span;
        w.soundServer = double(total(since(sound0, sound1)).ns) / span;
        windows.push_back(w);

        std::printf(
            "run %d (%s microphone for baresip): CPU of one active call over %d s, %% of one "
            "core: ours %.2f, "
            "baresip %.2f, ratio %.2f; shared sound server %.2f; wake-ups/s ours %.0f, "
            "baresip %.0f; load %s\n",
            run + 1, pulseMicrophones ? "sound-server" : "file", seconds, w.ours, w.baresip,
            w.baresip > 0 ? w.ours / w.baresip : 0.0, w.soundServer, double(ours.runs) / seconds,
            double(bare.runs) / seconds, loadAverage().c_str());
        // Lists the threads with the busiest first. Those that used no CPU time are left out,
        // which does not change the sum of the percentages but does hide any wake-ups counted for
        // them.
        const auto print = [&](const char* who, const std::map<std::string, Usage>& byThread) {
            std::vector<std::pair<Usage, std::string>> sorted;
            for (const auto& [name, u] : byThread)
                if (u.ns > 0)
                    sorted.emplace_back(u, name);
            // Compares the run time alone; threads with equal times may come out in either order.
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
            for (const auto& [u, name] : sorted)
                std::printf("  %-8s %-18s %5.2f%% %5.0f/s\n", who, name.c_str(),
                            double(u.ns) / span, double(u.runs) / seconds);
        };
        print("ours", w.oursByThread);
        print("baresip", w.baresipByThread);
        // Shows the run's figures before the next run begins, also when the output goes to a pipe
        // and is buffered.
        std::fflush(stdout);

        session->terminate();
        // Gives baresip time to see the hang-up before the teardown goes on. The result is not
        // looked at: a missing log line costs five seconds, not the run.
        vennari::test::waitUntil(
            [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
            5s);
        if (session->connection())
            session->connection()->close();
        // Released in the reverse order of creation: the session was created on the user agent,
        // and the user agent was given a plain pointer to the platform.
        session.reset();
        ua.reset();
        platform.reset();
    }
    rtc::test::SoundWorld::stop();
    if (runs > 1) {
        // The ratio is taken within each run, where both ends had the same conditions, and the
        // median comes after. With ours 2, 3, 4 and baresip 1, 3, 2 the ratios are 2, 1, 2 and
        // their median 2, while dividing the medians 3 and 2 would give 1.5.
        std::vector<double> ratios;
        for (const auto& w : windows)
            ratios.push_back(w.baresip > 0 ? w.ours / w.baresip : 0.0);
        std::sort(ratios.begin(), ratios.end());
        // Sorted separately, so the two medians may come from different runs.
        std::vector<double> ours, baresip;
        for (const auto& w : windows) {
            ours.push_back(w.ours);
            baresip.push_back(w.baresip);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(baresip.begin(), baresip.end());
        // size() / 2 is the middle of an odd number of runs and the upper of the two middle ones
        // otherwise: index 1 of 3, index 2 of 4. After sorting, front and back are the lowest and
        // highest run.
        std::printf(
            "median over %d runs, %% of one core: ours %.2f (%.2f-%.2f), baresip %.2f "
            "(%.2f-%.2f); median ratio ours/baresip %.2f\n",
            runs, ours[ours.size() / 2], ours.front(), ours.back(), baresip[baresip.size() / 2],
            baresip.front(), baresip.back(), ratios[ratios.size() / 2]);
    }
    return 0;
}
