// Call set-up and soak of the call sessions on loopback: Alice calls Bob through kamailio over
// WebSocket, Bob answers at once; both ends live in this process with real peer connections.
//   set-up: from the INVITE being sent until audio arrives at both ends (each end's remote
//           stream appears with its first packet), per call;
//   soak:   N sequential calls (default 200), each answered, carrying media, then hung up;
//           heap in use, open descriptors and threads after a warm-up, every 50 calls and at
//           the end, each once the calls' transactions have ended.
// Usage: sip_call_bench [calls]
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
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

using namespace vennari::sip;
using namespace std::chrono;
namespace rtc = vennari::webrtc;
namespace sound = vennari::webrtc::test;

namespace {

// Answers the agent's questions about calls with a fixed no, whatever calls the benchmark has
// running.
class NoCalls final : public CallFacts {
public:
    bool hasActiveCalls() const override { return false; }
    bool isRegistering() const override { return false; }
};

// The first of three ports in a row: TCP, then WebSocket at +1 and secure WebSocket at +2. Process
// 4321 gets 32000 + 321 * 3 = 32963, so 32963 to 32965; the step of 3 keeps neighbouring process
// ids from overlapping.
int kamailioBase() {
    return 32000 + static_cast<int>(getpid() % 1000) * 3;
}

bool kamailio(const QString& command, const QString& dir) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KAMAILIO_TCP_PORT", QString::number(kamailioBase()));
    env.insert("KAMAILIO_WS_PORT", QString::number(kamailioBase() + 1));
    env.insert("KAMAILIO_WSS_PORT", QString::number(kamailioBase() + 2));
    env.insert("KAMAILIO_WS_REPLY_ALIAS", "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The script is found through VENNARI_SOURCE_DIR, which main sets before the first call here.
    p.start(QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/kamailio",
            {command, dir});
    if (!p.waitForFinished(20000))
        p.kill();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Phone {
    Phone(vennari::Clock& clock, const std::string& user, const char* input, const char* output) {
        platform = rtc::createGstWebRtcPlatform();
        vennari::test::runTask(platform->mediaDevices().selectAudioInput(QString::fromUtf8(input)));
        vennari::test::runTask(
            platform->mediaDevices().selectAudioOutput(QString::fromUtf8(output)));
        Settings s;
        s.sockets = {std::make_shared<SIPUAWebSocket>(
            clock, "ws://127.0.0.1:" + std::to_string(kamailioBase() + 1) + "/ws")};
        s.uri_text = user + "@127.0.0.1";
        s.password = user + "pw";
        s.transport_type = TransportType::WS;
        s.ice_gathering_timeout = 300;
        s.sip_edge_url = "ws://127.0.0.1:" + std::to_string(kamailioBase() + 1) + "/ws";
        ua = std::make_unique<UA>(clock, s, calls);
        ua->setWebRtcPlatform(platform.get());
        // The handler keeps `this`, so a Phone has to stay where it was constructed. The flag is
        // set and never cleared: it says that a registration succeeded once, not that it still
        // holds.
        ua->on<EventRegistered>([this](const EventRegistered&) { registered = true; });
    }
    // Members are destroyed in reverse order, so the agent goes first, while the platform it got
    // as a raw pointer and the call facts it was constructed with still exist. Keep `ua` below
    // both.
    NoCalls calls;
    std::unique_ptr<rtc::WebRtcPlatform> platform;
    std::unique_ptr<UA> ua;
    bool registered = false;
};

rtc::Configuration loopbackPc() {
    return connectionConfiguration(
        Json{{"iceServers", Json::array()}, {"localAddresses", Json::array({"127.0.0.1"})}});
}

// Bytes handed out by malloc and not yet freed. glibc counts blocks that got a mapping of their
// own elsewhere (hblkhd), so very large buffers do not show here.
long heapInUse() {
    return static_cast<long>(mallinfo2().uordblks);
}
// QDir::System is needed for /proc/self/fd: sockets and pipes appear there as links to targets
// that do not exist, which QDir leaves out otherwise. The descriptor that reads the directory may
// be counted too, but equally in each figure, so differences hold.
int entries(const char* dir) {
    return static_cast<int>(
        QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// The two fields are independent: a call whose media arrived but which did not end in time has a
// set-up time and is still not ok.
struct Outcome {
    bool ok = false;
    double setUpMs = -1;
};

// One call: Alice → Bob, answered at once, media both ways, hung up by Alice.
Outcome oneCall(Phone& alice, Phone& bob) {
    Outcome out;
    std::shared_ptr<RTCSession> incoming;
    bool aliceMedia = false, bobMedia = false, bobEnded = false, aliceEnded = false;
    steady_clock::time_point sent{};
    // This handler and those inside it write to locals of this function by reference, which is why
    // the function waits for both ends to finish and removes the listener before it returns.
    const auto listener = bob.ua->on<EventNewRTCSession>([&](const EventNewRTCSession& e) {
        if (e.originator != Originator::remote)
            return;
        incoming = e.session;
        incoming->on<EventCallStream>([&](const EventCallStream& s) {
            if (s.originator == Originator::remote)
                bobMedia = true;
        });
        incoming->on<EventCallEnded>([&](const EventCallEnded&) { bobEnded = true; });
        AnswerOptions options;
        options.pcConfig = loopbackPc();
        // The answer proceeds on the event loop while this handler returns at once; the wait for
        // media below drives it. The session's handlers are attached first, so none of its events
        // can be missed.
        vennari::runDetached(incoming->answer(std::move(options)));
    });
    CallOptions options;
    options.mediaConstraints =
        CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
    options.pcConfig = loopbackPc();
    // Handed over with the options rather than attached to the returned session, so that events
    // raised while call() still runs are caught as well.
    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventSending>([&](const EventSending&) { sent = steady_clock::now(); });
    handlers->on<EventCallStream>([&](const EventCallStream& s) {
        if (s.originator == Originator::remote)
            aliceMedia = true;
    });
    handlers->on<EventCallEnded>([&](const EventCallEnded&) { aliceEnded = true; });
    options.eventHandlers = handlers;
    auto outgoing = alice.ua->call(Json{{"number", "bob"}}, std::move(options));
    // After 5 s without media at both ends the time stays -1 and the call counts as failed, but it
    // is still hung up below.
    if (vennari::test::waitUntil([&] { return aliceMedia && bobMedia; }, seconds(5))) {
        out.setUpMs = duration<double, std::milli>(steady_clock::now() - sent).count();
        out.ok = true;
    }
    if (outgoing->status() != RtcSessionState::terminated)
        outgoing->terminate();
    // The wait stands left of `&&` on purpose: with out.ok first, a call without media would skip
    // it, and late events would write to variables that no longer exist.
    out.ok = vennari::test::waitUntil(
                 [&] {
                     return aliceEnded && bobEnded && alice.ua->sessionCount() == 0 &&
                            bob.ua->sessionCount() == 0;
                 },
                 seconds(5)) &&
             out.ok;
    bob.ua->remove(listener);
    return out;
}

}  // namespace

// Exit status: 0 when every call succeeded, 1 when the sound server, kamailio or the registration
// failed, 2 when at least one call failed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!std::getenv("VENNARI_SOURCE_DIR"))
        setenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT, 1);
    // Text that is not a number reads as 0 and is raised to one call.
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QString error;
    if (!sound::SoundWorld::start(error)) {
        std::fprintf(stderr, "sound server: %s\n", error.toUtf8().constData());
        return 1;
    }
    const QString dir = QDir::tempPath() + "/vennari-kamailio-bench-" + QString::number(getpid());
    if (!kamailio("start", dir)) {
        std::fprintf(stderr, "kamailio did not start\n");
        return 1;
    }
    int status = 0;
    {
        // The inner block ends the phones before kamailio and the sound server are stopped; the
        // clock comes first because both agents use it until they are destroyed.
        vennari::QtClock clock;
        Phone alice(clock, "alice", (std::string(sound::kToneSink) + ".monitor").c_str(),
                    sound::kSpeaker);
        Phone bob(clock, "bob", sound::kMic, sound::kHeadset);
        alice.ua->start();
        bob.ua->start();
        if (!vennari::test::waitUntil([&] { return alice.registered && bob.registered; },
                                      seconds(5))) {
            std::fprintf(stderr, "registration failed\n");
            status = 1;
        } else {
            std::vector<double> setUps;
            int failed = 0;
            // With 5 calls or fewer the loop never reaches i == warmUp, so no baseline is taken,
            // and the final comparison is left out below.
            const int warmUp = std::min(5, calls);
            long heapBefore = 0;
            int fdsBefore = 0, threadsBefore = 0;
            // A finished call's INVITE transactions stay for 64*T1 (Timers L and M, 32 s) to absorb
            // retransmissions; figures are taken once they are gone, or they would count the calls
            // still in that state.
            const auto settle = [&] {
                // The limit of 40 s leaves some room above the 32 s the transactions last.
                vennari::test::waitUntil(
                    [&] {
                        return alice.ua->transactionBag()->size() == 0 &&
                               bob.ua->transactionBag()->size() == 0;
                    },
                    seconds(40));
                // What the ended calls left on the loop (their deferred deletions) runs first.
                vennari::test::drainLoop();
                malloc_trim(0);
            };
            for (int i = 0; i < calls; ++i) {
                // Taken before the sixth call, so the baseline holds what five finished calls left
                // behind.
                if (i == warmUp) {
                    settle();
                    heapBefore = heapInUse();
                    fdsBefore = entries("/proc/self/fd");
                    threadsBefore = entries("/proc/self/task");
                }
                const Outcome o = oneCall(alice, bob);
                if (!o.ok)
                    ++failed;
                if (o.setUpMs >= 0)
                    setUps.push_back(o.setUpMs);
                // The curve tells a leak (steady climb) from caches filling up once (a plateau).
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
            // Indexes the sorted times: of 200, the median is element 100 and p90 element 180. The
            // bound keeps p = 1 inside the vector, and -1 stands for no call with media. Warm-up
            // calls are included.
            const auto pct = [&](double p) {
                return setUps.empty()
                           ? -1.0
                           : setUps[std::min(setUps.size() - 1, size_t(p * setUps.size()))];
            };
            std::printf("calls: %d, failed: %d\n", calls, failed);
            std::printf(
                "INVITE sent to media both ways: median %.0f ms, p90 %.0f ms, max %.0f ms (target "
                "< 500 ms)\n",
                pct(0.5), pct(0.9), setUps.empty() ? -1.0 : setUps.back());
            if (calls > warmUp) {
                std::printf(
                    "after %d warm-up calls -> after %d calls: heap %ld -> %ld bytes (%+ld), fds "
                    "%d -> %d, threads %d -> %d\n",
                    warmUp, calls, heapBefore, heapInUse(), heapInUse() - heapBefore, fdsBefore,
                    entries("/proc/self/fd"), threadsBefore, entries("/proc/self/task"));
            }
            status = failed == 0 ? 0 : 2;
        }
        // Both agents must get their un-REGISTER answered while kamailio still runs, hence the
        // wait before the block ends.
        alice.ua->stop();
        bob.ua->stop();
        // A registered agent closes its connection once its un-REGISTER is answered.
        vennari::test::waitUntil([&] { return !alice.ua->isConnected() && !bob.ua->isConnected(); },
                                 seconds(5));
    }
    kamailio("stop", dir);
    QDir(dir).removeRecursively();
    sound::SoundWorld::stop();
    return status;
}
