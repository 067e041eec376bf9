// The real application binary (runner, application library and plug-in) under the offscreen
// platform: the start-up sequence in order with its log lines, the clean-up of a leftover
// process, and SIGTERM ending the process with exit code 0 and the log file written; a start-up
// step that fails leaves the window open on a page that says what failed.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "tests/app/main/app_binary_driver.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"

namespace vennari {
namespace {

QString binDir() {
    return qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin";
}

QByteArray appLogs(const QString& home) {
    QByteArray all;
    QDirIterator it(home, {"APP_*"},
                    QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

TEST(Startup, RunsInOrderCleansUpAndEndsCleanlyOnSigterm) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A leftover of an earlier run: a program of ours by one of the listed names.
    QString leftover = home.filePath("ffprobe");
    ASSERT_TRUE(QFile::copy("/bin/sleep", leftover));
    QProcess stale;
    stale.start(leftover, {"60"});
    ASSERT_TRUE(stale.waitForStarted(5000));
    // A program whose name only contains a listed one is not touched.
    QString bystander = home.filePath("ffprobe-helper");
    ASSERT_TRUE(QFile::copy("/bin/sleep", bystander));
    QProcess other;
    other.start(bystander, {"60"});
    ASSERT_TRUE(other.waitForStarted(5000));

    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.remove("XDG_DATA_HOME");
    // Its own runtime folder: in a shared one it would hand over to another test's instance.
    vennari::test::makeRuntimeFolder(home.filePath("runtime"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("VENNARI_UI_TEST_DRIVER", "1");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(binDir() + "/vennari", {});
    ASSERT_TRUE(app.waitForStarted(5000));
    QByteArray out;
    ASSERT_TRUE(
        test::UiDriver(app, out).reportedSince(0, "start-up complete", std::chrono::seconds(20)))
        << out.constData();

    const char* order[] = {"[Startup cleanup] Vennari Found leftover process: ffprobe",
                           "[Startup cleanup] Vennari Killed leftover: ffprobe",
                           "Main: opening the backup SIP credentials",
                           "Main: applying the ICE-restart preference",
                           "IceRestartPrefs: Loaded ICE restart setting at startup: true",
                           "Main: initialising the media engine",
                           "Main: loading the date-formatting data",
                           "Main: installing the state-holder observer",
                           "Main: opening the local databases",
                           "Main: setting up the main window",
                           "Main: registering the URL scheme for the current user",
                           "Main: showing the root view",
                           "Main: starting the log upload scheduler",
                           "Main: starting the memory monitor",
                           "Main: starting analytics",
                           "Main: start-up complete"};
    EXPECT_TRUE(stale.state() == QProcess::NotRunning || stale.waitForFinished(5000))
        << "the leftover was ended";
    EXPECT_EQ(other.state(), QProcess::Running) << "a look-alike name is another program";
    other.kill();
    other.waitForFinished(5000);

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The log file holds the steps in order, up to the last line.
    const QByteArray logs = appLogs(home.path());
    qsizetype at = -1;
    for (const char* line : order) {
        auto next = logs.indexOf(line, at + 1);
        EXPECT_GT(next, at) << line << "\n" << logs.constData();
        at = std::max(at, next);
    }
}

// The application's data folder cannot be made (a file stands where a folder must be): the
// window says what failed and why, and stays until the user closes it; it never just ends.
TEST(Startup, AFailedStepSaysWhatFailedInTheWindow) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("blocked/data"));
    env.insert("VENNARI_UI_TEST_DRIVER", "1");
    env.insert("VENNARI_STARTUP_PROBE", "1");
    vennari::test::makeRuntimeFolder(home.filePath("runtime"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(binDir() + "/vennari", {});
    ASSERT_TRUE(app.waitForStarted(5000));
    QByteArray out;
    test::UiDriver driver(app, out);
    ASSERT_TRUE(driver.reportedSince(0, "start-up stopped", std::chrono::seconds(20)))
        << out.constData();
    // The window has drawn, and the page may come a frame after the stop: asked until it
    // answers.
    EXPECT_TRUE(test::waitUntil([&] { return driver.ask("frames").section(' ', 1).toInt() > 0; },
                                std::chrono::seconds(10)))
        << out.constData();
    EXPECT_TRUE(driver.shows("startupFailureWhat",
                             "The application's saved credentials could not be opened."))
        << out.constData();
    const QString reason = driver.ask("text startupFailureReason");
    EXPECT_TRUE(reason.startsWith("text startupFailureReason cannot create")) << qPrintable(reason);
    EXPECT_TRUE(reason.contains("Not a directory")) << qPrintable(reason);
    EXPECT_EQ(app.state(), QProcess::Running) << "the window stays until it is closed";

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}

}  // namespace
}  // namespace vennari
