// How the binary's test driver reads the binary's output, which the tests merge with its
// standard error: the event and answer lines, also where another writer's piece of a line
// comes first.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "tests/app/main/app_binary_driver.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

// pipewire's log line on the standard error, written in pieces: its "[" came before the
// binary's own line, the rest after it.
const QByteArray kSplit = "[vennari: ui frames 121\nW][36563.04] pw.conf | can't load config\n";

TEST(AppBinaryDriverOutput, AnswersAreCountedWhereverTheyStartInALine) {
    struct Case {
        const char* name;
        QByteArray output;
        QByteArray prefix;
        int index;
        QString expected;  // null: no such answer yet
    };
    const QByteArray main = "vennari: ui ";
    const Case cases[] = {
        {"the first answer", "vennari: ui tapped a\nvennari: ui tapped b\n", main, 0, "tapped a"},
        {"the second answer", "vennari: ui tapped a\nvennari: ui tapped b\n", main, 1, "tapped b"},
        {"after a log line", " APP_LOG x\nvennari: ui grabbed s\n", main, 0, "grabbed s"},
        {"behind another writer's piece", kSplit, main, 0, "frames 121"},
        {"the answer after that one", kSplit + "vennari: ui grabbed s\n", main, 1, "grabbed s"},
        {"a line still being written", "vennari: ui tapped a\nvennari: ui tap", main, 1, {}},
        {"none yet", " APP_LOG x\n", main, 0, {}},
        {"an answer whose text holds the prefix is one answer",
         "vennari: ui text t vennari: ui x\nvennari: ui tapped b\n", main, 1, "tapped b"},
        {"a viewer window's answers are not the main window's",
         "vennari: window 2 ui tapped a\nvennari: ui tapped b\n", main, 0, "tapped b"},
        {"a viewer window's own", "vennari: ui tapped b\nvennari: window 2 ui tapped a\n",
         "vennari: window 2 ui ", 0, "tapped a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = answerIn(c.output, c.prefix, c.index);
        EXPECT_EQ(got.isNull(), c.expected.isNull()) << got.toStdString();
        EXPECT_EQ(got, c.expected);
    }
}

// A wait reads the output as it grows, in pieces cut anywhere: in a prefix, before a line's
// end, inside another writer's piece. Read piece by piece, each answer is the one the whole
// output gives, and none comes before its line has ended.
TEST(AppBinaryDriverOutput, AnswersReadAsTheOutputGrowsAreThoseOfTheWholeOutput) {
    const QByteArray main = "vennari: ui ";
    const QByteArray window = "vennari: window 2 ui ";
    const QByteArray output = " APP_LOG x\nvennari: ui tapped a\n" + kSplit +
                              "vennari: window 2 ui frames 3\nvennari: ui text t vennari: ui x\r\n"
                              "vennari: ui \nvennari: ui tapped b\n";
    for (const QByteArray& prefix : {main, window}) {
        for (qsizetype step : {1, 2, 5, 13, 40}) {
            SCOPED_TRACE(prefix.toStdString() + " read " + std::to_string(step) + " at a time");
            AnswerLines lines(prefix);
            QByteArray grown;
            for (qsizetype cut = 0; cut < output.size();) {
                cut = std::min(output.size(), cut + step);
                grown = output.left(cut);
                lines.read(grown);
                for (int index = 0; index < 6; ++index) {
                    const QString got = lines.at(grown, index);
                    const QString whole = answerIn(grown, prefix, index);
                    ASSERT_EQ(got.isNull(), whole.isNull()) << cut << " " << index;
                    ASSERT_EQ(got, whole) << cut << " " << index;
                }
            }
            EXPECT_EQ(lines.at(grown, 0), prefix == main ? "tapped a" : "frames 3");
            EXPECT_EQ(lines.at(grown, 4), prefix == main ? "tapped b" : QString());
        }
    }
}

TEST(AppBinaryDriverOutput, EventsAreFoundWhereverTheyStartInALine) {
    const QByteArray output =
        " APP_LOG x\n[vennari: event signed in\nW][1.0] pw.conf | no\n"
        "vennari: event call confirmed twice\r\n"
        "vennari: event page /home\n";
    EXPECT_EQ(countEvents(output, "signed in"), 1);
    EXPECT_EQ(eventAt(output, "signed in"), output.indexOf("vennari: event signed in"));
    EXPECT_TRUE(holdsEvent(output, "page /home"));
    // Only the whole name: "call confirmed" is not "call confirmed twice".
    EXPECT_EQ(countEvents(output, "call confirmed"), 0);
    EXPECT_EQ(countEvents(output, "call confirmed twice"), 1);
    EXPECT_EQ(countEvents(output, "signed in", output.indexOf("vennari: event call")), 0);
    const auto match = matchEvent(output, QRegularExpression("signed (\\S+)"));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1), "in");
}

// What a silent application's threads do: one of this process blocked on a lock is told by its
// name, asleep in the futex system call; a process that is gone has no threads to tell.
TEST(AppBinaryDriverThreads, AThreadBlockedOnALockIsToldWaitingThere) {
    std::mutex held;
    held.lock();
    std::thread blocked([&] {
        pthread_setname_np(pthread_self(), "blocked-probe");
        const std::lock_guard lock(held);
    });
    QByteArray line;
    // Asleep in the kernel's futex wait (its function's name varies between kernels).
    waitUntil(
        [&] {
            const QByteArray report = threadsReport(::getpid(), false);
            const qsizetype at = report.indexOf(" blocked-probe ");
            line = at < 0 ? QByteArray() : report.mid(at, report.indexOf('\n', at) - at);
            return line.contains(" S in ") && line.contains("futex");
        },
        std::chrono::seconds(5));
    held.unlock();
    blocked.join();
    EXPECT_TRUE(line.contains(" S in ") && line.contains("futex")) << line.constData();
    EXPECT_TRUE(line.contains(", system call 202,")) << line.constData();  // futex
    EXPECT_TRUE(line.contains(", cpu ")) << line.constData();
    EXPECT_EQ(threadsReport(-1, false), QByteArray());
}

// A process that reads its commands and never answers: the first silence says how many commands
// went and answers came and what the process is doing; the next says nothing more.
TEST(AppBinaryDriverThreads, TheFirstSilenceOfARunningProcessIsToldOnce) {
    QProcess silent;
    silent.start("sleep", {"30"});
    ASSERT_TRUE(silent.waitForStarted(5000));
    QByteArray out;
    testing::internal::CaptureStderr();
    const QString first = UiDriver(silent, out).ask("frames", std::chrono::milliseconds(300));
    const QString second = UiDriver(silent, out).ask("running", std::chrono::milliseconds(300));
    const std::string told = testing::internal::GetCapturedStderr();
    silent.kill();
    silent.waitForFinished(5000);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_NE(told.find("no answer to \"frames\" within 300 ms; 1 commands sent, 0 answers read"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(" sleep S in "), std::string::npos) << told;
    EXPECT_EQ(told.find("running"), std::string::npos) << told;
}

}  // namespace
}  // namespace vennari::test
