// The three deliverables together: the runner's engine and window, the plug-in registered
// through its export, and the application library loaded from data/.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "platform/channels/method_channel.h"
#include "runner/runner.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"
#include "tests/support/runtime_folder.h"

namespace vennari::runner {
namespace {

// Read from the environment on each call. With the variable unset the path is plain "/bin", so a
// test then stops at its own start check, not here.
QString binDir() {
    return qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin";
}

TEST(Runner, LoadsTheApplicationWhoseViewHearsFromThePlugin) {
    // A writable array, since argv takes char* and a string literal is const. The closing null
    // isn't counted in the 1 passed as argc, and both arrays are declared before the runner so
    // that they outlive it.
    char arg0[] = "vennari";
    char* argv[] = {arg0, nullptr};
    Runner runner(1, argv);
    ASSERT_TRUE(runner.start(binDir() + "/data/libapp.so"));
    runner.show();
    EXPECT_EQ(runner.view().title(), "Vennari");
    // The runner's window, then the application's window policy: 390 x 780, centred.
    EXPECT_TRUE(test::waitUntil([&] { return runner.view().size() == QSize(390, 780); }))
        << runner.view().width() << "x" << runner.view().height();

    QQuickItem* status = nullptr;
    // The lookup is repeated on each poll because the item appears only once the application has
    // built its view. The pointer keeps the last result, so a failure tells a missing item from
    // one with the wrong text.
    ASSERT_TRUE(test::waitUntil([&] {
        status = test::findItem(runner.view().contentItem(), "nativeBridgeStatus");
        return status && status->property("text").toString() == "Native audio: connected";
    })) << (status ? qPrintable(status->property("text").toString()) : "no status item");

    // Saving an image doesn't create folders, so the folder comes first. Neither result is
    // checked: the picture is there to be looked at and can't fail the test.
    QDir().mkpath(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/screenshots");
    runner.view().grabWindow().save(qEnvironmentVariable("VENNARI_BINARY_DIR") +
                                    "/tests/screenshots/runner_shell.png");
}

TEST(Runner, AMethodCallReachesThePluginAndItsAnswerComesBack) {
    char arg0[] = "vennari";
    char* argv[] = {arg0, nullptr};
    Runner runner(1, argv);
    ASSERT_TRUE(runner.start(binDir() + "/data/libapp.so"));
    channels::EmbedderMessenger messenger(runner.engine().messenger());
    channels::MethodChannel tones(&messenger, "vennari_kit");
    // Three layers to unwrap: the optional is empty until the answer arrives, Decoded holds either
    // a reply or a decoding error, and MethodReply itself is a success or not.
    std::optional<channels::Decoded<channels::MethodReply>> reply;
    tones.invokeMethod("setDTMFOutputDevice", channels::EncodableMap{{"deviceName", "Headset"}},
                       [&](channels::Decoded<channels::MethodReply> r) { reply = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }));
    ASSERT_TRUE(*reply) << reply->error;
    // The whole reply is compared, so a missing or additional map key fails as well as a wrong
    // value. The device name must come back as it was sent.
    EXPECT_EQ(*reply->value,
              channels::MethodReply::success(channels::EncodableMap{
                  {"success", true}, {"deviceName", "Headset"}, {"isBluetooth", false}}));
}

TEST(Runner, TheWindowIsSeenOnlyOnceTheApplicationHasDrawnItsFirstFrame) {
    char arg0[] = "vennari";
    char* argv[] = {arg0, nullptr};
    Runner runner(1, argv);
    ASSERT_TRUE(runner.start(binDir() + "/data/libapp.so"));
    runner.show();
    // Must be checked before the first waitUntil, which lets events run and the frame be drawn.
    // Until then the window is shown but wholly transparent.
    EXPECT_FALSE(runner.firstFrameDrawn());
    EXPECT_EQ(runner.view().opacity(), 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return runner.firstFrameDrawn(); }));
    EXPECT_EQ(runner.view().opacity(), 1.0);
    EXPECT_TRUE(runner.view().isVisible());
}

TEST(Runner, AnApplicationLibraryThatCannotBeLoadedFailsTheStart) {
    char arg0[] = "vennari";
    char* argv[] = {arg0, nullptr};
    Runner runner(1, argv);
    EXPECT_FALSE(runner.start(binDir() + "/data/no-such-library.so"));
    // The prefix and the file name are checked separately, which leaves the rest of the loader's
    // message free to differ between systems.
    EXPECT_TRUE(runner.failure().startsWith("The application library could not be loaded: "))
        << qPrintable(runner.failure());
    EXPECT_TRUE(runner.failure().contains("no-such-library.so")) << qPrintable(runner.failure());
    // The window says so instead of the process ending without a word.
    runner.showFailure();
    EXPECT_TRUE(runner.view().isVisible());
    auto* message = test::findItem(runner.view().contentItem(), "runnerFailureMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), runner.failure());
    // Exposure is awaited so that the grab is taken from a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&runner.view()));
    const QString shots = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/screenshots";
    QDir().mkpath(shots);
    runner.view().grabWindow().save(shots + "/runner_failure.png");
}

// The executable itself: starts offscreen, draws, and SIGTERM ends it with exit code 0.
TEST(Runner, TheExecutableStartsAndEndsCleanlyOnSigterm) {
    QProcess process;
    QTemporaryDir home;
    vennari::test::makeRuntimeFolder(home.filePath("runtime"));
    auto env = QProcessEnvironment::systemEnvironment();
    // Its own runtime folder (so it is the first instance) and desktop folders.
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VENNARI_STARTUP_PROBE", "1");
    process.setProcessEnvironment(env);
    process.start(binDir() + "/vennari", {});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray out;
    // Each read drains the process's buffer, so the pieces are gathered in `out`; the text could
    // otherwise be split between two reads and missed. Waiting for the frame also means the signal
    // below meets a program that has finished starting.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            out += process.readAllStandardOutput();
            return out.contains("vennari: first frame");
        },
        std::chrono::seconds(10)))
        << out.constData();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(5000));
    // A process ended by the signal's default action is reported as CrashExit. NormalExit
    // therefore shows that the program caught SIGTERM and returned by itself, and only then does
    // the exit code mean anything.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace
}  // namespace vennari::runner
