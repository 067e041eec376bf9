// Per-call costs of the WebRTC layer on loopback: both ends of each call live in this process,
// so CPU and memory are reported per end as well as per call (two ends).
#include <sys/resource.h>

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

#include "bench/support/call_driver.h"
#include "bench/support/thread_usage.h"
#include "platform/process_stats/process_stats.h"
#include "tests/app/sip/peers/world.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

using namespace vennari::webrtc;
using namespace vennari::webrtc::test;
using namespace std::chrono;
using namespace std::chrono_literals;
using vennari::bench::idle;
using vennari::bench::loadAverage;
using vennari::bench::readPid;
using vennari::bench::since;
using vennari::bench::threadUsage;
using vennari::bench::total;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The threads that ran, busiest first: % of one core and wake-ups per second.
void printThreads(const std::map<std::string, vennari::bench::Usage>& threads, double seconds) {
    std::vector<std::pair<vennari::bench::Usage, std::string>> sorted;
    for (const auto& [name, u] : threads)
        if (u.ns > 0)
            sorted.emplace_back(u, name);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
    for (const auto& [u, name] : sorted)
        std::printf("  %-18s %5.2f%% %5.0f/s\n", name.c_str(), double(u.ns) / seconds / 1e7,
                    double(u.runs) / seconds);
}

double residentMb() {
    return double(vennari::platform::createProcessStats()->residentMemory().current) / 1048576.0;
}

struct Call {
    Side caller;
    Side callee;
    double answerToMediaMs = -1;
};

// Sets up a call; the time from the caller applying the answer until audio flows both ways
// (each end has its remote track, which appears with the first packet).
// Each end's capture processing (echo cancellation, noise suppression, gain control) is on, as
// the media constraints ask by default, unless `processing` is false.
std::unique_ptr<Call> setUp(bool processing = true) {
    MediaConstraints capture;
    capture.echoCancellation = capture.noiseSuppression = capture.autoGainControl = processing;
    auto call = std::make_unique<Call>();
    call->caller =
        makeSide(loopbackConfiguration(), QString(kToneSink) + ".monitor", kSpeaker, capture);
    call->callee = makeSide(loopbackConfiguration(), kMic, kHeadset, capture);
    bool callerTrack = false, calleeTrack = false;
    QObject::connect(call->caller.pc.get(), &PeerConnection::track,
                     [&](const TrackEvent&) { callerTrack = true; });
    QObject::connect(call->callee.pc.get(), &PeerConnection::track,
                     [&](const TrackEvent&) { calleeTrack = true; });
    auto offer = vennari::test::runTask(call->caller.pc->createOffer({}));
    offer = setLocalAndGather(*call->caller.pc, offer);
    vennari::test::runTask(call->callee.pc->setRemoteDescription(offer));
    auto answer = vennari::test::runTask(call->callee.pc->createAnswer());
    answer = setLocalAndGather(*call->callee.pc, answer);
    auto start = steady_clock::now();
    vennari::test::runTask(call->caller.pc->setRemoteDescription(answer));
    if (vennari::test::waitUntil([&] { return callerTrack && calleeTrack; }, seconds(5)))
        call->answerToMediaMs = duration<double, std::milli>(steady_clock::now() - start).count();
    QObject::disconnect(call->caller.pc.get(), &PeerConnection::track, nullptr, nullptr);
    QObject::disconnect(call->callee.pc.get(), &PeerConnection::track, nullptr, nullptr);
    return call;
}

void tearDown(std::unique_ptr<Call>& call) {
    call->caller.pc->close();
    call->callee.pc->close();
    call->caller.stream->dispose();
    call->callee.stream->dispose();
    call.reset();
    // What the closed connections posted to the loop runs before the next call is made.
    vennari::test::drainLoop();
}

// CPU of one active call, both ends in this process, with or without the capture's processing
// at both ends, over `seconds`: the process's accounted run time (% of one core, returned), and
// per thread name where it goes.
double measureCall(bool processing, int seconds, const QString& soundPid) {
    auto call = setUp(processing);
    idle(1000);
    const auto threads0 = threadUsage("self"), sound0 = threadUsage(soundPid);
    const double cpu0 = cpuSeconds();
    const auto wall0 = steady_clock::now();
    idle(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = duration<double>(steady_clock::now() - wall0).count();
    const auto threads = since(threads0, threadUsage("self"));
    const double sound = double(total(since(sound0, threadUsage(soundPid))).ns) / wall / 1e7;
    const double runs = double(total(threads).runs);
    std::printf(
        "CPU of one active Opus call, %s: %.2f%% of one core for both ends, %.2f%% per end "
        "(target under 3%% per call); thread wake-ups %.0f/s per end; the shared sound server "
        "%.2f%%; load %s\n",
        processing ? "with echo cancellation, noise suppression and gain control"
                   : "without capture processing",
        100 * cpu / wall, 50 * cpu / wall, runs / wall / 2, sound, loadAverage().c_str());
    printThreads(threads, wall);
    tearDown(call);
    return 100 * cpu / wall;
}

// The same measure for a call between two baresips (the test world's far end, scripts/world/
// baresip), both ends on the same sound server as ours: each records a source of it and plays
// into a sink of it through ALSA's PulseAudio plug-in, Opus on the wire, plain RTP on loopback,
// kamailio for the signalling only. baresip processes nothing: this is a plain call's figure.
// Returns its CPU for both ends (% of one core), or -1 when the call could not be set up.
double baresipCall(int seconds, const QString& soundPid) {
    using vennari::sip::test::basePort;
    using vennari::sip::test::control;
    using vennari::sip::test::Peer;
    const auto ports = [](int first, int last) {
        using namespace vennari::test;
        return QString::fromStdString(
            e2ePortRange(e2e_port::kBaresipRtpFirst + first, e2e_port::kBaresipRtpFirst + last));
    };
    const int tcp = basePort(1);
    Peer kamailio{"kamailio",
                  {"KAMAILIO_TCP_PORT=" + QString::number(tcp),
                   "KAMAILIO_WS_PORT=" + QString::number(basePort(2)),
                   "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)),
                   "KAMAILIO_USERS=5550101:farpw1 5550102:farpw2"}};
    // The caller records the tone sink's monitor and plays into the speaker, as our caller does;
    // the callee the microphone and the headset.
    const auto end = [&](const char* user, const char* password, int sip, int ctrl, QString rtp,
                         QString source, const char* sink) {
        return QStringList{"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
                           "BARESIP_SIP_PORT=" + QString::number(sip),
                           "BARESIP_CTRL_PORT=" + QString::number(ctrl),
                           "BARESIP_RTP_PORTS=" + rtp,
                           QString("BARESIP_USER=") + user,
                           QString("BARESIP_PASSWORD=") + password,
                           "BARESIP_PLAYER=alsa,pulse",
                           "BARESIP_SOURCE=alsa,pulse",
                           "PULSE_SOURCE=" + source,
                           QString("PULSE_SINK=") + sink};
    };
    Peer caller{"baresip", end("5550101", "farpw1", basePort(6), basePort(8), ports(0, 49),
                               QString(kToneSink) + ".monitor", kSpeaker)};
    Peer callee{"baresip", end("5550102", "farpw2", basePort(10), basePort(12), ports(50, 99), kMic,
                               kHeadset)};
    const auto failed = [](const char* what, const Peer& peer) {
        std::fprintf(stderr, "webrtc_call_bench: %s\n%s\n%s\n", what, peer.output.c_str(),
                     peer.file("baresip.log").substr(0, 4000).c_str());
        return -1.0;
    };
    if (!kamailio.start())
        return failed("kamailio did not start", kamailio);
    if (!caller.start())
        return failed("the calling baresip did not start", caller);
    if (!callee.start())
        return failed("the answering baresip did not start", callee);
    if (!control(basePort(8), "dial", "sip:5550102@127.0.0.1"))
        return failed("the calling baresip could not dial", caller);
    // Audio flowing: the caller's tone at the callee's speaker.
    if (!vennari::test::waitUntil(
            [&] {
                return callee.file("baresip.log").find("Call established") != std::string::npos &&
                       caller.file("baresip.log").find("Call established") != std::string::npos;
            },
            10s))
        return failed("the call between the baresips was not established", callee);
    if (!hasTone(SoundWorld::record(kHeadset, 1500)))
        return failed("the answering baresip does not play the caller's tone", callee);
    idle(2000);
    const QString pids[] = {readPid(caller.dir + "/baresip.pid"),
                            readPid(callee.dir + "/baresip.pid")};
    std::map<std::string, vennari::bench::Usage> before[2], after[2];
    for (int i = 0; i < 2; ++i)
        before[i] = threadUsage(pids[i]);
    const auto sound0 = threadUsage(soundPid);
    const auto wall0 = steady_clock::now();
    idle(seconds * 1000);
    const double wall = duration<double>(steady_clock::now() - wall0).count();
    for (int i = 0; i < 2; ++i)
        after[i] = since(before[i], threadUsage(pids[i]));
    const double sound = double(total(since(sound0, threadUsage(soundPid))).ns) / wall / 1e7;
    const vennari::bench::Usage a = total(after[0]), b = total(after[1]);
    std::printf(
        "CPU of one active call between two baresips (Opus, no processing), for comparison: "
        "%.2f%% of one core for both ends, %.2f%% the caller, %.2f%% the callee; thread wake-ups "
        "%.0f/s per end; the shared sound server %.2f%%; load %s\n",
        double(a.ns + b.ns) / wall / 1e7, double(a.ns) / wall / 1e7, double(b.ns) / wall / 1e7,
        double(a.runs + b.runs) / wall / 2, sound, loadAverage().c_str());
    printThreads(after[0], wall);
    control(basePort(8), "hangup");
    return double(a.ns + b.ns) / wall / 1e7;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT, 0);
    setenv("VENNARI_BINARY_DIR", "/tmp", 0);
    QCoreApplication app(argc, argv);
    QString error;
    if (!SoundWorld::start(error)) {
        std::fprintf(stderr, "webrtc_call_bench: no sound server: %s\n", qPrintable(error));
        return 1;
    }

    const bool cpuOnly = argc > 1 && std::string(argv[1]) == "--cpu-only";  // for profiling
    // Answer to media, over ten calls.
    std::vector<double> times;
    for (int i = 0; i < (cpuOnly ? 0 : 10); ++i) {
        auto call = setUp();
        if (call->answerToMediaMs >= 0)
            times.push_back(call->answerToMediaMs);
        tearDown(call);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        std::printf(
            "answer to media on loopback: median %.0f ms, max %.0f ms (%zu calls; target under 300 "
            "ms)\n",
            times[times.size() / 2], times.back(), times.size());

    // CPU of one active call without and with the capture's processing at both ends, and of a
    // call between two baresips, in rounds: the three figures of a round are taken within a
    // minute on a machine whose load moves.
    const QString soundPid = readPid(SoundWorld::dir() + "/pid");
    const int rounds = cpuOnly ? 3 : 1, seconds = cpuOnly ? 10 : 5;
    std::vector<double> withRatio, baresipRatio;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d of %d\n", round + 1, rounds);
        const double without = measureCall(false, seconds, soundPid);
        const double with = measureCall(true, seconds, soundPid);
        const double baresip = baresipCall(seconds, soundPid);
        if (baresip < 0) {
            SoundWorld::stop();
            return 1;
        }
        withRatio.push_back(with / without);
        baresipRatio.push_back(baresip / without);
        std::printf("round %d: with processing %.2fx the call without, baresip's call %.2fx\n",
                    round + 1, withRatio.back(), baresipRatio.back());
    }
    std::sort(withRatio.begin(), withRatio.end());
    std::sort(baresipRatio.begin(), baresipRatio.end());
    std::printf(
        "median of %d rounds: the call with processing %.2fx the call without (target at most "
        "1.30x), baresip's call %.2fx\n",
        rounds, withRatio[withRatio.size() / 2], baresipRatio[baresipRatio.size() / 2]);

    if (cpuOnly) {
        SoundWorld::stop();
        return 0;
    }
    // Memory: ten concurrent calls, then 100 calls set up and torn down one after another.
    double before = residentMb();
    {
        std::vector<std::unique_ptr<Call>> calls;
        for (int i = 0; i < 10; ++i)
            calls.push_back(setUp());
        idle(1000);
        double during = residentMb();
        std::printf(
            "memory per call (two ends): %.2f MB (10 concurrent calls, %.1f -> %.1f MB resident)\n",
            (during - before) / 10, before, during);
        for (auto& c : calls)
            tearDown(c);
    }
    double afterTen = residentMb();
    for (int i = 0; i < 100; ++i) {
        auto call = setUp();
        tearDown(call);
    }
    double afterHundred = residentMb();
    std::printf(
        "resident memory after the 10 concurrent calls ended %.1f MB, after 100 more calls set up "
        "and torn down %.1f MB: growth %.2f MB "
        "(target: none)\n",
        afterTen, afterHundred, afterHundred - afterTen);
    SoundWorld::stop();
    return 0;
}
