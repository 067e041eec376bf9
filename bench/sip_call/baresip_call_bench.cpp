// CPU of one established call against another softphone, measured in one run: our user agent
// calls baresip through kamailio and rtpengine (scripts/world/*, loopback, a private PulseAudio
// server with null devices that both ends use), and once audio flows both ways the driver idles
// for the measured window while the processes' accounted run time is read from /proc: ours
// (per thread name, so that it shows where it goes), baresip's, and the sound server's.
// Usage: baresip_call_bench [seconds, default 20] [runs, default 1]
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
#include <string>
#include <vector>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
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

// Accounted run time (user + system) in clock ticks per thread name of one process.
std::map<std::string, long long> threadTicks(const QString& pid) {
    std::map<std::string, long long> out;
    QDir tasks("/proc/" + pid + "/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + "/stat");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::string stat = file.readAll().toStdString();
        // "tid (comm) state ..."; the name may hold blanks, so it ends at the last ')'.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::vector<std::string> fields;
        std::size_t i = close + 2;
        while (i < stat.size()) {
            const std::size_t j = stat.find(' ', i);
            fields.push_back(stat.substr(i, j == std::string::npos ? std::string::npos : j - i));
            if (j == std::string::npos)
                break;
            i = j + 1;
        }
        // After the name: state is field 3 of stat(5), utime 14 and stime 15.
        if (fields.size() > 12)
            out[name] += std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    }
    return out;
}

long long total(const std::map<std::string, long long>& ticks) {
    long long sum = 0;
    for (const auto& [name, t] : ticks)
        sum += t;
    return sum;
}

// Runs the event loop for `ms` without polling, so that the driver's own waiting costs no CPU.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString readPid(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

struct Window {
    double ours = 0, baresip = 0, soundServer = 0;
    std::map<std::string, long long> oursByThread, baresipByThread;
};

int fail(const char* what, const Peer* peer = nullptr) {
    std::fprintf(stderr, "baresip_call_bench: %s\n", what);
    if (peer)
        std::fprintf(stderr, "%s\n%s\n", peer->output.c_str(),
                     peer->file("baresip.log").substr(0, 4000).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    if (!std::getenv("VENNARI_SOURCE_DIR"))
        setenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT, 0);

    QString error;
    if (!rtc::test::SoundWorld::start(error))
        return fail(error.toUtf8().constData());
    const QString soundPid = readPid(rtc::test::SoundWorld::dir() + "/pid");
    const double tick = double(sysconf(_SC_CLK_TCK));

    std::vector<Window> windows;
    for (int run = 0; run < runs; ++run) {
        const int tcp = basePort(1), ws = basePort(2), ng = basePort(5);
        Peer rtpengine{"rtpengine",
                       {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=20000",
                        "RTPENGINE_PORT_MAX=20099"}};
        Peer kamailio{
            "kamailio",
            {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
             "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
             "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng),
             "KAMAILIO_USERS=alice:alicepw 5550100:farpw", "KAMAILIO_WS_REPLY_ALIAS=1"}};
        Peer baresip{
            "baresip",
            {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
             "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
             "BARESIP_CTRL_PORT=" + QString::number(basePort(8)), "BARESIP_RTP_PORTS=21000-21099",
             "BARESIP_USER=5550100", "BARESIP_PASSWORD=farpw", "BARESIP_PLAYER=alsa,pulse",
             "PULSE_SINK=" + QString(rtc::test::kHeadset)}};
        if (!rtpengine.start())
            return fail("rtpengine did not start", &rtpengine);
        if (!kamailio.start())
            return fail("kamailio did not start", &kamailio);
        if (!baresip.start())
            return fail("baresip did not start", &baresip);
        if (!vennari::test::waitUntil(
                [&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; },
                10s))
            return fail("baresip did not register", &baresip);
        const QString baresipPid = readPid(baresip.dir + "/baresip.pid");

        vennari::QtClock clock;
        FakeCalls calls;
        auto platform = rtc::createGstWebRtcPlatform();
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
        options.mediaConstraints = Json{{"audio", true}, {"video", false}};
        options.pcConfig =
            Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}};
        auto task = session->connect(Json{{"number", "5550100"}}, std::move(options));
        if (!vennari::test::waitUntil(
                [&] {
                    return session->status() == RtcSessionState::confirmed ||
                           session->status() == RtcSessionState::terminated;
                },
                15s) ||
            session->status() != RtcSessionState::confirmed)
            return fail("the call was not answered", &baresip);
        if (!vennari::test::runTask(session->waitForIceConnected(), 10s))
            return fail("ICE did not connect", &baresip);
        // Audio both ways before the window: baresip's tone at our speaker.
        if (!rtc::test::hasTone(rtc::test::SoundWorld::record(rtc::test::kSpeaker, 1500)))
            return fail("no audio from baresip at our speaker", &baresip);
        idle(2000);

        const auto ours0 = threadTicks("self"), bare0 = threadTicks(baresipPid);
        const auto sound0 = threadTicks(soundPid);
        idle(seconds * 1000);
        const auto ours1 = threadTicks("self"), bare1 = threadTicks(baresipPid);
        const auto sound1 = threadTicks(soundPid);

        Window w;
        const double span = seconds * tick / 100.0;  // ticks per percent of one core
        w.ours = double(total(ours1) - total(ours0)) / span;
        w.baresip = double(total(bare1) - total(bare0)) / span;
        w.soundServer = double(total(sound1) - total(sound0)) / span;
        for (const auto& [name, t] : ours1)
            w.oursByThread[name] = t - (ours0.count(name) ? ours0.at(name) : 0);
        for (const auto& [name, t] : bare1)
            w.baresipByThread[name] = t - (bare0.count(name) ? bare0.at(name) : 0);
        windows.push_back(w);

        std::printf(
            "run %d: CPU of one active call over %d s, %% of one core: ours %.1f, "
            "baresip %.1f, ratio %.2f; shared sound server %.1f\n",
            run + 1, seconds, w.ours, w.baresip, w.baresip > 0 ? w.ours / w.baresip : 0.0,
            w.soundServer);
        const auto print = [&](const char* who, const std::map<std::string, long long>& byThread) {
            std::vector<std::pair<long long, std::string>> sorted;
            for (const auto& [name, t] : byThread)
                if (t > 0)
                    sorted.emplace_back(t, name);
            std::sort(sorted.rbegin(), sorted.rend());
            for (const auto& [t, name] : sorted)
                std::printf("  %-8s %-18s %5.2f%%\n", who, name.c_str(), double(t) / span);
        };
        print("ours", w.oursByThread);
        print("baresip", w.baresipByThread);
        std::fflush(stdout);

        session->terminate();
        vennari::test::waitUntil(
            [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
            5s);
        if (session->connection())
            session->connection()->close();
        session.reset();
        ua.reset();
        platform.reset();
    }
    rtc::test::SoundWorld::stop();
    if (runs > 1) {
        std::vector<double> ratios;
        for (const auto& w : windows)
            ratios.push_back(w.baresip > 0 ? w.ours / w.baresip : 0.0);
        std::sort(ratios.begin(), ratios.end());
        std::printf("median ratio ours/baresip over %d runs: %.2f\n", runs,
                    ratios[ratios.size() / 2]);
    }
    return 0;
}
