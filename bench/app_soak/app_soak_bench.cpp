// The application binary over a long run: signed in against the test world on this process's
// own port slot (the registrar, the media relay, 2000 that answers at once), it places
// back-to-back calls to 2000 for VENNARI_SOAK_MINUTES minutes (60), each VENNARI_SOAK_CALL_SECONDS
// long (20), while the registrar restarts every 10 minutes (between calls and during one in turn)
// and the network is cut for 15 s in the middle of a call every 7 minutes. Prints a line per call
// and, at the end, calls placed, confirmed, with audio (2000 heard the microphone's tone), hit by a
// fault, recovered (up until the hang-up with the tone in its last seconds), the registration's
// return after each restart, and the binary's resident memory, descriptors and threads over
// time, with the mappings whose resident size grew most since the first call.
// Run with: build/bench/app_soak_bench (a program of GoogleTest's form, not a ctest test).

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_recovery_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Sample {
    double minute;
    long rssKb;
    int descriptors;
    int threads;
};

Sample sample(qint64 pid, double minute) {
    Sample s{minute, 0, 0, 0};
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').first().toLong();
            if (line.startsWith("Threads:"))
                s.threads = line.mid(8).trimmed().toInt();
        }
    s.descriptors = int(QDir(QString("/proc/%1/fd").arg(pid))
                            .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)
                            .size());
    return s;
}

// Resident kB per mapping name ([heap], a library's path, anonymous mappings together).
std::map<QString, long> residentByMapping(qint64 pid) {
    std::map<QString, long> sizes;
    QFile smaps(QString("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return sizes;
    QString name;
    static const QRegularExpression header(R"(^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$)");
    for (const QByteArray& raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = header.match(line); m.hasMatch()) {
            name = m.captured(1).trimmed();
            if (name.isEmpty())
                name = "[anonymous]";
        } else if (line.startsWith("Rss:")) {
            sizes[name] += line.mid(4).trimmed().split(' ').first().toLong();
        }
    }
    return sizes;
}

class AppSoak : public SignedInThroughACuttableEdge {};

TEST_F(AppSoak, BackToBackCallsWithFaultsOnASchedule) {
    const int minutes = setting("VENNARI_SOAK_MINUTES", 60);
    const int callSeconds = setting("VENNARI_SOAK_CALL_SECONDS", 20);
    const auto restartEvery = std::chrono::minutes(setting("VENNARI_SOAK_RESTART_MINUTES", 10));
    const auto cutEvery = std::chrono::minutes(setting("VENNARI_SOAK_CUT_MINUTES", 7));
    constexpr auto kCut = 15s;

    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor("RegistrationStateEnum.REGISTERED", 30s)) << logTail(out).constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));
    const qint64 pid = app.processId();

    const auto begun = Clock::now();
    auto nextRestart = begun + restartEvery;
    auto nextCut = begun + cutEvery;
    const auto elapsedMinutes = [&] {
        return std::chrono::duration<double>(Clock::now() - begun).count() / 60.0;
    };
    int placed = 0, confirmed = 0, withAudio = 0, faulted = 0, recovered = 0, dropped = 0;
    int byesAnswered = 0;
    std::vector<Sample> series;
    std::vector<double> registeredAfter;  // seconds after each restart's return
    QStringList failures;
    std::map<QString, long> firstMappings, warmMappings;
    series.push_back(sample(pid, 0));
    // The binary's output, call by call, for a call that failed to be looked into.
    QFile appLog(qEnvironmentVariable("VENNARI_SOAK_LOG", "app_soak.log"));
    appLog.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qsizetype logged = out.size();
    const auto keepLog = [&] {
        out += app.readAll();
        appLog.write(out.mid(logged));
        appLog.flush();
        logged = out.size();
    };

    // The registrar restarts, every other time between calls and during one; how long the
    // application takes to register again is noted.
    int restarts = 0;
    const auto restartRegistrar = [&](const char* when) {
        const qsizetype before = out.size();
        restartKamailio();
        const QDateTime back = QDateTime::currentDateTime();
        // A REGISTER answered 200 by the restarted registrar (during a call the registration's
        // state stays "registered" through the reconnection).
        const bool again = test::waitUntil(
            [&] {
                out += app.readAll();
                return answered200(out, before, "REGISTER");
            },
            60s);
        const double seconds =
            again ? back.msecsTo(answered200At(out, before, "REGISTER")) / 1000.0 : 60.0;
        registeredAfter.push_back(again ? seconds : -1);
        std::printf("  %.1f min: registrar restarted %s; registered again %s%.2f s after\n",
                    elapsedMinutes(), when, again ? "" : "NOT within ", seconds);
        nextRestart += restartEvery;
        ++restarts;
    };

    while (Clock::now() - begun < std::chrono::minutes(minutes)) {
        // Keep the driver's copy of the output small: only this call's lines matter.
        keepLog();
        if (out.size() > 4'000'000) {
            // Emptied between calls, with the driver told: it counts its answers from the start
            // of the output, and a cut one would match no command to its answer again.
            out.clear();
            test::UiDriver::restarted(app);
            logged = 0;
        }
        if (Clock::now() >= nextRestart && restarts % 2 == 0)
            restartRegistrar("between calls");
        // fixed wait: the soak paces its calls over real time, a second apart.
        test::waitUntil([] { return false; }, 1s);
        if (!shows("numberField", "", 30s)) {
            failures << QString("%1 min: the dial pad did not come back").arg(elapsedMinutes());
            tap("hangupButton", 2s);
            continue;
        }
        const qsizetype before = out.size();
        ++placed;
        const int decodedBefore = callsDecodedBy("farend");
        bool ok = true;
        for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
            ok = ok && tap(key);
        ok = ok && tap("callButton");
        if (!ok || !wroteSince(before, "CallManager: EventCallConfirmed", 30s)) {
            failures
                << QString("%1 min: call %2 never connected").arg(elapsedMinutes()).arg(placed);
            std::printf("  %.1f min: call %d NOT connected\n%s\n", elapsedMinutes(), placed,
                        logTail(out.mid(before), 3000).constData());
            tap("hangupButton", 2s);
            wroteSince(before, "CallManager: Call ended => ", 10s);
            continue;
        }
        ++confirmed;
        const auto up = Clock::now();
        bool fault = false;
        // The middle of the call: a cut when one is due, a restart when one is due.
        // fixed wait: a soak's call lasts its seconds of real time, which is what it measures.
        test::waitUntil([] { return false; }, std::chrono::seconds(callSeconds / 2));
        if (Clock::now() >= nextCut) {
            fault = true;
            const qsizetype cut = out.size();
            network(false);
            // fixed wait: the cut lasts its span of real time, as an outage of the network would.
            test::waitUntil([] { return false; }, kCut);
            network(true);
            std::printf("  %.1f min: network cut for 15 s during call %d\n", elapsedMinutes(),
                        placed);
            nextCut += cutEvery;
            test::waitUntil(
                [&] {
                    out += app.readAll();
                    return answered200(out, cut, "REGISTER");
                },
                40s);
        }
        if (Clock::now() >= nextRestart) {
            fault = true;
            restartRegistrar("during a call");
        }
        // After a fault, the call's own seconds again, for its audio to be judged.
        const auto rest = fault ? std::chrono::seconds(callSeconds)
                                : std::chrono::seconds(callSeconds) - (Clock::now() - up);
        // fixed wait: the call's own seconds of real time, whose audio the soak judges.
        test::waitUntil([] { return false; },
                        std::chrono::duration_cast<std::chrono::milliseconds>(rest));
        const bool endedAlone = out.indexOf("CallManager: Call ended => ", before) >= 0;
        const qsizetype hangup = out.size();
        if (!endedAlone)
            tap("hangupButton");
        const bool ended = wroteSince(hangup, "CallManager: Call ended => ", 15s);
        const bool bye = !endedAlone && test::waitUntil(
                                            [&] {
                                                out += app.readAll();
                                                return answered200(out, hangup, "BYE");
                                            },
                                            5s);
        byesAnswered += bye;
        QString heard;
        if (callsDecodedBy("farend") > decodedBefore)
            heard = heardInTheLastCall("farend", callSeconds - 6, 10s);
        const bool audio = heard.count('t') >= std::min(callSeconds / 2, int(heard.size()) - 2) &&
                           heard.count('t') > 0;
        const bool tail = heard.chopped(std::min<qsizetype>(2, heard.size())).endsWith("ttt");
        withAudio += audio;
        if (endedAlone)
            ++dropped;
        if (fault) {
            ++faulted;
            if (!endedAlone && audio && tail)
                ++recovered;
            else
                failures << QString("%1 min: call %2 not recovered (ended alone %3, heard %4)")
                                .arg(elapsedMinutes())
                                .arg(placed)
                                .arg(endedAlone)
                                .arg(heard);
        }
        const Sample now = sample(pid, elapsedMinutes());
        series.push_back(now);
        if (placed == 5)
            firstMappings = residentByMapping(pid);
        if (now.minute >= 30 && warmMappings.empty())
            warmMappings = residentByMapping(pid);
        std::printf(
            "call %3d at %5.1f min: %s%s, bye 200 %s, heard %s; rss %.1f MB, %d fds, %d "
            "threads\n",
            placed, now.minute, fault ? "faulted, " : "",
            endedAlone ? "ENDED BY ITSELF"
            : ended    ? "ended"
                       : "NOT ENDED",
            bye ? "yes" : "no", heard.toLatin1().constData(), now.rssKb / 1024.0, now.descriptors,
            now.threads);
        std::fflush(stdout);
        keepLog();
    }

    std::printf("\n== soak of %d minutes, calls of %d s ==\n", minutes, callSeconds);
    std::printf(
        "calls placed %d, confirmed %d, with audio %d, hit by a fault %d, recovered %d, "
        "ended by themselves %d, hang-ups' BYE answered 200: %d\n",
        placed, confirmed, withAudio, faulted, recovered, dropped, byesAnswered);
    std::printf("registered again after each registrar restart (s):");
    for (double s : registeredAfter)
        std::printf(" %.2f", s);
    std::printf("\nminute  rss MB  fds  threads\n");
    double lastPrinted = -10;
    for (const Sample& s : series)
        if (s.minute - lastPrinted >= 5 || &s == &series.back()) {
            std::printf("%6.1f  %6.1f  %3d  %3d\n", s.minute, s.rssKb / 1024.0, s.descriptors,
                        s.threads);
            lastPrinted = s.minute;
        }
    const auto grown = [](const std::map<QString, long>& from, const std::map<QString, long>& to,
                          const char* title) {
        std::vector<std::pair<long, QString>> deltas;
        for (const auto& [name, kb] : to) {
            const auto it = from.find(name);
            deltas.push_back({kb - (it == from.end() ? 0 : it->second), name});
        }
        std::sort(deltas.begin(), deltas.end(), std::greater<>());
        std::printf("%s\n", title);
        for (size_t i = 0; i < deltas.size() && i < 10; ++i)
            std::printf("  %+8ld kB  %s\n", deltas[i].first, deltas[i].second.toUtf8().constData());
    };
    const auto last = residentByMapping(pid);
    if (!firstMappings.empty() && !warmMappings.empty())
        grown(firstMappings, warmMappings, "resident growth by mapping, call 5 to minute 30:");
    if (!warmMappings.empty())
        grown(warmMappings, last, "resident growth by mapping, minute 30 to the end:");
    else if (!firstMappings.empty())
        grown(firstMappings, last, "resident growth by mapping, call 5 to the end:");
    for (const QString& failure : failures)
        std::printf("  %s\n", failure.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace
}  // namespace vennari
