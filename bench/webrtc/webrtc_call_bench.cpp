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
#include <string>
#include <vector>

#include "platform/process_stats/process_stats.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

using namespace vennari::webrtc;
using namespace vennari::webrtc::test;
using namespace std::chrono;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` without polling, so that the driver's own waiting costs no CPU.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Times the threads of this process were put on a CPU so far (each wake-up is one): on a
// virtual machine a wake-up costs far more than the work most of them do per frame.
uint64_t threadRuns() {
    uint64_t runs = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 3)
            runs += fields[2].toULongLong();
    }
    return runs;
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
    vennari::test::waitUntil([] { return false; }, milliseconds(20));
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

    // CPU of one active call, both ends in this process, without and with the capture's
    // processing at both ends.
    for (bool processing : {false, true}) {
        auto call = setUp(processing);
        idle(1000);
        double cpu0 = cpuSeconds();
        uint64_t runs0 = threadRuns();
        auto wall0 = steady_clock::now();
        idle(cpuOnly ? 20000 : 5000);
        double cpu = cpuSeconds() - cpu0;
        double wall = duration<double>(steady_clock::now() - wall0).count();
        double runs = double(threadRuns() - runs0);
        std::printf(
            "CPU of one active Opus call, %s: %.2f%% of one core for both ends, %.2f%% per end "
            "(target under 3%% per call); thread wake-ups %.0f/s per end\n",
            processing ? "with echo cancellation, noise suppression and gain control"
                       : "without capture processing",
            100 * cpu / wall, 50 * cpu / wall, runs / wall / 2);
        tearDown(call);
    }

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
