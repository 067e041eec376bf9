// Call set-up and soak through the call layer on loopback: Alice's call manager calls Bob's
// through kamailio over WebSocket, Bob's answers at once with the manager's own call options;
// both call managers live in this process with real peer connections.
//   set-up: from the INVITE being sent until audio arrives at both ends (each end's remote
//           stream appears with its first packet), per call;
//   soak:   N sequential calls (default 200), each answered, carrying media, then hung up by
//           Alice through Call::hangup; heap in use, open descriptors and threads after a
//           warm-up, every 50 calls and at the end, each once the calls' transactions ended.
// Usage: call_layer_bench [calls]
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/state/run_detached.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

using namespace vennari::sip;
using namespace std::chrono;
namespace rtc = vennari::webrtc;
namespace sound = vennari::webrtc::test;

namespace {

// Places real calls between two phones in one process and reports set-up times and what the calls
// leave behind. main starts the sound server and kamailio, registers both phones, and runs oneCall
// in sequence, taking a baseline of heap, descriptors and threads after the warm-up. Everything
// runs on one Qt event loop, which the waiting helpers keep turning while calls progress. Ports
// derive from the process id, and the script and the phones must agree on them. Teardown goes in
// reverse: phones, then kamailio, then sound.
int kamailioBase() {
    return 33000 + static_cast<int>(getpid() % 1000) * 3;
}

bool kamailio(const QString& command, const QString& dir) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // Each process takes three consecutive ports: a process id ending in 345 gives 34035, 34036
    // and 34037. Multiplying by 3 keeps processes with different last three digits from
    // overlapping, and the highest port is 35999.
    env.insert("KAMAILIO_TCP_PORT", QString::number(kamailioBase()));
    env.insert("KAMAILIO_WS_PORT", QString::number(kamailioBase() + 1));
    env.insert("KAMAILIO_WSS_PORT", QString::number(kamailioBase() + 2));
    env.insert("KAMAILIO_WS_REPLY_ALIAS", "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Relies on main having set VENNARI_SOURCE_DIR when the environment lacks it.
    p.start(QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/kamailio",
            {command, dir});
    if (!p.waitForFinished(20000))
        p.kill();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The port must be the one passed to the script as KAMAILIO_WS_PORT, base + 1.
std::string edge() {
    return "ws://127.0.0.1:" + std::to_string(kamailioBase() + 1) + "/ws";
}

// One account's call layer.
struct Phone {
    // Selects the sound devices before any call is placed, so each phone captures and plays
    // through its own pair. The edge is written to the manager's settings here and given again in
    // the start configuration.
    Phone(vennari::Clock& clock, const std::string& user, const char* input, const char* output)
        : platform(rtc::createGstWebRtcPlatform()), rig(clock, platform.get()), user(user) {
        vennari::test::runTask(platform->mediaDevices().selectAudioInput(QString::fromUtf8(input)));
        vennari::test::runTask(
            platform->mediaDevices().selectAudioOutput(QString::fromUtf8(output)));
        auto settings = rig.manager->settings();
        settings.defaultEndpoint = edge();
        rig.manager->setSettings(settings);
    }
    // Blocks while turning the event loop, for at most 35 seconds. The password is derived from
    // the user name, so the accounts kamailio knows must follow the same pattern.
    bool start() {
        CallManagerConfig c;
        c.endpoint = edge();
        c.authUser = user;
        c.password = user + "pw";
        c.transportSchema = "ws";
        c.version = "bench";
        return vennari::test::runTask(rig.manager->startWithConfig(c), seconds(35));
    }
    // Reports 0 when there is no user agent, so a wait for zero transactions also ends then.
    std::size_t transactions() const {
        auto* ua = rig.manager->ua();
        return ua ? ua->transactionCount() : 0;
    }
    // Declared before rig, which holds a pointer to it: members are destroyed in reverse order, so
    // the platform outlives the rig.
    std::unique_ptr<rtc::WebRtcPlatform> platform;
    vennari::sip::test::CallLayerRig rig;
    std::string user;
};

// Counts bytes in allocated blocks, not resident memory, so free space the allocator keeps does
// not look like growth.
long heapInUse() {
    return static_cast<long>(mallinfo2().uordblks);
}
// QDir::System is needed because many links in /proc/self/fd point to sockets or pipes rather than
// ordinary files. Listing the folder opens a descriptor of its own, but it does so in every
// reading and cancels out in the differences.
int entries(const char* dir) {
    return static_cast<int>(
        QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// The two fields are independent: a call whose media arrived but which did not end in time has a
// set-up time and still counts as failed.
struct Outcome {
    bool ok = false;
    double setUpMs = -1;
};

// Runs one call from dialling to complete removal at both ends. The listeners are installed before
// the call is placed, so no early event is missed. Bob's listener answers the incoming call,
// Alice's notes when the INVITE goes out, and each sets its flag when the remote stream appears.
Outcome oneCall(Phone& alice, Phone& bob) {
    Outcome out;
    bool aliceMedia = false, bobMedia = false;
    steady_clock::time_point sent{};
    auto& bobManager = *bob.rig.manager;
    auto& aliceManager = *alice.rig.manager;
    auto bobEvents = bobManager.callEventStream().listen([&](const CallManagerEvent& e) {
        if (e.type == CallStateEnum::CALL_INITIATION && e.originator == Originator::remote) {
            if (auto call = bobManager.callById(*e.id))
                vennari::runDetached(call->answer(bobManager.answerOptions()));
        } else if (e.type == CallStateEnum::STREAM && e.originator == Originator::remote) {
            bobMedia = true;
        }
    });
    auto aliceEvents = aliceManager.callEventStream().listen([&](const CallManagerEvent& e) {
        if (e.type == CallStateEnum::CALL_INITIATION && e.session)
            e.session->on<EventSending>([&](const EventSending&) {
                // Only the first sending sets the time, so an INVITE sent again, for instance
                // after an authentication challenge, does not shorten the figure.
                if (sent == steady_clock::time_point{})
                    sent = steady_clock::now();
            });
        else if (e.type == CallStateEnum::STREAM && e.originator == Originator::remote)
            aliceMedia = true;
    });
    const bool placed = vennari::test::runTask(
        aliceManager.call(nlohmann::ordered_json{{"number", bob.user}}), seconds(5));
    if (placed && vennari::test::waitUntil([&] { return aliceMedia && bobMedia; }, seconds(5))) {
        out.setUpMs = duration<double, std::milli>(steady_clock::now() - sent).count();
        out.ok = true;
    }
    // Also runs when media never arrived, so a failed attempt is not left active for the next one.
    if (auto call = aliceManager.activeCall())
        vennari::test::runTask(call->hangup(), seconds(5));
    // The wait stands before `&& out.ok` so that it runs even after a failure; reversed,
    // short-circuiting would skip it and the next call could start amid the remains of this one.
    out.ok = vennari::test::waitUntil(
                 [&] {
                     return aliceManager.liveCallCount() == 0 && bobManager.liveCallCount() == 0 &&
                            aliceManager.ua()->sessionCount() == 0 &&
                            bobManager.ua()->sessionCount() == 0;
                 },
                 seconds(5)) &&
             out.ok;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!std::getenv("VENNARI_SOURCE_DIR"))
        setenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT, 1);
    // Text that is not a number parses as 0 and becomes one call.
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QString error;
    if (!sound::SoundWorld::start(error)) {
        std::fprintf(stderr, "sound server: %s\n", error.toUtf8().constData());
        return 1;
    }
    const QString dir =
        QDir::tempPath() + "/vennari-kamailio-cl-bench-" + QString::number(getpid());
    if (!kamailio("start", dir)) {
        std::fprintf(stderr, "kamailio did not start\n");
        return 1;
    }
    int status = 0;
    {
        // This block limits the phones' lifetime: they are destroyed before kamailio and the sound
        // server stop, while status survives for the exit code.
        vennari::QtClock clock;
        Phone alice(clock, "alice", (std::string(sound::kToneSink) + ".monitor").c_str(),
                    sound::kSpeaker);
        Phone bob(clock, "bob", sound::kMic, sound::kHeadset);
        if (!alice.start() || !bob.start()) {
            std::fprintf(stderr, "registration failed\n");
            status = 1;
        } else {
            std::vector<double> setUps;
            int failed = 0;
            // With five calls or fewer all are warm-up: the baseline is never taken, and the
            // comparison at the end is skipped.
            const int warmUp = std::min(5, calls);
            long heapBefore = 0;
            int fdsBefore = 0, threadsBefore = 0;
            // A finished call's INVITE transactions stay 32 s (Timers L and M), and an ended call
            // stays findable for 60 s; figures are taken once both are gone.
            const auto settle = [&] {
                vennari::test::waitUntil(
                    [&] { return alice.transactions() == 0 && bob.transactions() == 0; },
                    seconds(40));
                // What the ended calls left on the loop (their deferred deletions) runs first.
                vennari::test::drainLoop();
                malloc_trim(0);
            };
            for (int i = 0; i < calls; ++i) {
                // Runs before call number six, so the baseline reflects five finished calls.
                if (i == warmUp) {
                    settle();
                    heapBefore = heapInUse();
                    fdsBefore = entries("/proc/self/fd");
                    threadsBefore = entries("/proc/self/task");
                }
                const Outcome o = oneCall(alice, bob);
                if (!o.ok)
                    ++failed;
                // Tested apart from ok, so a call that connected but ended badly still adds its
                // set-up time.
                if (o.setUpMs >= 0)
                    setUps.push_back(o.setUpMs);
                // Counts from the warm-up: with 200 calls it reports after 55, 105 and 155. The
                // last call is excluded because the final summary covers it.
                if (i > warmUp && (i + 1 - warmUp) % 50 == 0 && i + 1 < calls) {
                    settle();
                    std::printf("after %d calls: heap %+ld bytes, fds %+d, threads %+d\n", i + 1,
                                heapInUse() - heapBefore, entries("/proc/self/fd") - fdsBefore,
                                entries("/proc/self/task") - threadsBefore);
                    std::fflush(stdout);
                }
            }
            settle();
            std::sort(setUps.begin(), setUps.end());
            // Needs setUps sorted. With 200 times, 0.5 reads index 100 and 0.9 index 180; the
            // clamp keeps the index in range, and no times at all give -1.
            const auto pct = [&](double p) {
                return setUps.empty()
                           ? -1.0
                           : setUps[std::min(setUps.size() - 1, size_t(p * setUps.size()))];
            };
            std::printf("calls: %d, failed: %d\n", calls, failed);
            std::printf(
                "INVITE sent to media both ways (call layer): median %.0f ms, p90 %.0f ms, max "
                "%.0f ms (target: within 20%% of the session-level median)\n",
                pct(0.5), pct(0.9), setUps.empty() ? -1.0 : setUps.back());
            if (calls > warmUp)
                std::printf(
                    "after %d warm-up calls -> after %d calls: heap %ld -> %ld bytes (%+ld), fds "
                    "%d -> %d, threads %d -> %d\n",
                    warmUp, calls, heapBefore, heapInUse(), heapInUse() - heapBefore, fdsBefore,
                    entries("/proc/self/fd"), threadsBefore, entries("/proc/self/task"));
            // Exit code 2 means some calls failed, while 1 means the set-up did not get as far as
            // calling.
            status = failed == 0 ? 0 : 2;
        }
        // Reached after a failed registration too, which is why the wait below accepts a missing
        // user agent as disconnected.
        alice.rig.manager->stop();
        bob.rig.manager->stop();
        // A registered agent closes its connection once its un-REGISTER is answered.
        vennari::test::waitUntil(
            [&] {
                const auto* a = alice.rig.manager->ua();
                const auto* b = bob.rig.manager->ua();
                return (!a || !a->isConnected()) && (!b || !b->isConnected());
            },
            seconds(5));
    }
    // Kamailio is stopped before its folder is removed, since the stop command is given that
    // folder.
    kamailio("stop", dir);
    QDir(dir).removeRecursively();
    sound::SoundWorld::stop();
    return status;
}
