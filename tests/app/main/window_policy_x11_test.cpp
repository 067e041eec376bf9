// The window policy of the real application under an X server (Xvfb) with a real window
// manager (openbox), driven by xdotool: the narrow window and its limits, no system title bar,
// dragging by the application's own title bar, the resize grip, close hiding the window while
// the process runs on, and a link from a second start showing it again; SIGTERM then ends it
// with exit code 0. Brought back to the foreground (from minimised, or after the desktop took
// the focus), the window is restored and focused once, and that restore sets off no other.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "tests/app/main/x11_desktop.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"

namespace vennari {
namespace {

using namespace std::chrono;

QString binDir() {
    return qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin";
}

using Geometry = test::WindowGeometry;

class X11World : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = test::X11Desktop::missingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/packages.txt)";
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert("HOME", _home.path());
        _env.remove("XDG_DATA_HOME");
        // No session bus: with a display set, D-Bus would try to launch one through X11 and
        // the secure-storage look-up at start would wait on it.
        _env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // Its own runtime folder: the second start below hands its link to this test's instance
        // only, never to another test's.
        vennari::test::makeRuntimeFolder(_home.filePath("runtime"));
        _env.insert("XDG_RUNTIME_DIR", _home.filePath("runtime"));
        ASSERT_TRUE(_desktop.start(_env));
    }
    void TearDown() override {
        if (_app.state() != QProcess::NotRunning) {
            _app.terminate();
            if (!_app.waitForFinished(5000)) {
                _app.kill();
                _app.waitForFinished(5000);
            }
        }
        _desktop.stop();
    }

    QString run(const QString& program, const QStringList& args) {
        return _desktop.run(program, args);
    }
    QString visibleWindow() { return _desktop.visibleWindow(); }
    Geometry geometry(const QString& window) { return _desktop.geometry(window); }
    // A person's drag: the pointer rests before the press and the press before the move, so
    // the window manager has taken the move over when the pointer starts going.
    void drag(int fromX, int fromY, int dx, int dy) {
        run("xdotool", {"mousemove", QString::number(fromX), QString::number(fromY)});
        QThread::msleep(300);
        run("xdotool", {"mousedown", "1"});
        QThread::msleep(300);
        for (int step = 1; step <= 5; ++step) {
            run("xdotool", {"mousemove", QString::number(fromX + dx * step / 5),
                            QString::number(fromY + dy * step / 5)});
            QThread::msleep(100);
        }
        QThread::msleep(200);
        run("xdotool", {"mouseup", "1"});
    }

    // Starts the application and waits for the sign-in page that stays (the sign-out handling
    // behind it has put the window back to its default size and place); its window.
    QString startOnTheSignInPage() {
        _app.setProcessEnvironment(_env);
        _app.setProcessChannelMode(QProcess::MergedChannels);
        _app.start(binDir() + "/vennari", {});
        if (!_app.waitForStarted(5000))
            return {};
        QString window;
        if (!test::waitUntil(
                [&] {
                    _output += _app.readAll();
                    window = visibleWindow();
                    return !window.isEmpty() && geometry(window).width == 390 &&
                           _output.contains("[LOGOUT COMPLETE]");
                },
                seconds(30)))
            return {};
        test::waitUntil([] { return false; }, milliseconds(500));
        return window;
    }
    int linesSoFar(const char* text) {
        _output += _app.readAll();
        return int(_output.count(text));
    }
    QString focusedWindow() { return run("xdotool", {"getwindowfocus"}).trimmed(); }
    QString netState(const QString& window) {
        return run("xprop", {"-id", window, "_NET_WM_STATE"});
    }

    QTemporaryDir _home;
    QByteArray _output;
    QProcessEnvironment _env;
    test::X11Desktop _desktop;
    QProcess _app;
};

TEST_F(X11World, TheNarrowWindowDragsResizesHidesOnCloseAndALinkShowsIt) {
    _app.setProcessEnvironment(_env);
    _app.setProcessChannelMode(QProcess::MergedChannels);
    _app.start(binDir() + "/vennari", {});
    ASSERT_TRUE(_app.waitForStarted(5000));
    QString window;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            window = visibleWindow();
            return !window.isEmpty() && geometry(window).width == 390;
        },
        seconds(20)))
        << _app.readAll().constData();
    // Without a stored token the sign-in page opens and the sign-out handling runs behind it,
    // which puts the window back to its default size and place: the checks start once that is
    // done, as a person's drag would come after it.
    QByteArray output;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            output += _app.readAll();
            return output.contains("[LOGOUT COMPLETE]");
        },
        seconds(20)))
        << output.constData();
    test::waitUntil([] { return false; }, milliseconds(500));

    auto start = geometry(window);
    EXPECT_EQ(start.width, 390);
    EXPECT_EQ(start.height, 780);
    auto hints = _desktop.normalHints(window);
    EXPECT_TRUE(hints.contains("minimum size: 390 by 700")) << qPrintable(hints);
    EXPECT_TRUE(hints.contains("maximum size: 390 by 10000")) << qPrintable(hints);
    // The application draws its own title bar: the window manager adds no frame.
    auto frame = run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    EXPECT_TRUE(frame.contains("= 0, 0, 0, 0") || frame.contains("not found")) << qPrintable(frame);

    // Without a stored sign-in the splash passes through the sign-out page to the sign-in
    // page; the drag is made on the page that stays.
    test::waitUntil([] { return false; }, std::chrono::seconds(3));
    // Drag by the empty left part of the title bar.
    drag(start.x + 60, start.y + 18, -120, -80);
    Geometry moved;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            moved = geometry(window);
            return moved.x == start.x - 120 && moved.y == start.y - 80;
        },
        seconds(5)))
        << moved.x << "," << moved.y << " from " << start.x << "," << start.y;

    // The grip in the bottom-right corner: taller, never wider than 390.
    moved = geometry(window);
    drag(moved.x + 384, moved.y + moved.height - 6, 40, 60);
    Geometry resized;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            resized = geometry(window);
            return resized.height > moved.height + 30;
        },
        seconds(5)))
        << resized.width << "x" << resized.height;
    EXPECT_EQ(resized.width, 390);

    // The title bar's close hides the window; the process runs on.
    run("xdotool", {"mousemove", QString::number(resized.x + 390 - 23),
                    QString::number(resized.y + 18), "click", "1"});
    EXPECT_TRUE(test::waitUntil([&] { return visibleWindow().isEmpty(); }, seconds(5)))
        << (output + _app.readAll()).toStdString();
    QThread::msleep(300);
    EXPECT_EQ(_app.state(), QProcess::Running);

    // A link of the scheme, from a second start, shows the hidden window again (also while
    // nobody is signed in, when the link itself is dropped); the second start hands it over
    // and ends.
    QProcess second;
    second.setProcessEnvironment(_env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(binDir() + "/vennari", {"vennari://ui_foreground"});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(20000)) << second.readAll().constData();
    EXPECT_EQ(second.exitCode(), 0);
    QString shown;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            shown = visibleWindow();
            return !shown.isEmpty();
        },
        seconds(10)))
        << (output + _app.readAll()).toStdString();
    if (!shown.isEmpty()) {
        EXPECT_EQ(geometry(shown).width, 390);
    }

    _app.terminate();
    ASSERT_TRUE(_app.waitForFinished(10000)) << (output + _app.readAll()).right(6000).constData();
    EXPECT_EQ(_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(_app.exitCode(), 0);
}

TEST_F(X11World, BroughtBackToTheForegroundTheWindowIsRestoredAndFocusedOnce) {
    const QString window = startOnTheSignInPage();
    ASSERT_FALSE(window.isEmpty()) << _output.constData();
    const char* restored = "ForegroundRestore: application resumed → restoring the window";
    ASSERT_TRUE(test::waitUntil([&] { return focusedWindow() == window; }, seconds(10)));
    EXPECT_EQ(linesSoFar(restored), 0) << "the first activation at start is no return";

    // Minimised, then brought back as a task bar would: the window manager maps and activates
    // it, and the application restores and focuses it.
    run("xdotool", {"windowminimize", window});
    ASSERT_TRUE(test::waitUntil([&] { return netState(window).contains("_NET_WM_STATE_HIDDEN"); },
                                seconds(10)))
        << qPrintable(netState(window));
    test::waitUntil([] { return false; }, milliseconds(700));
    run("xdotool", {"windowactivate", window});
    EXPECT_TRUE(test::waitUntil([&] { return linesSoFar(restored) >= 1; }, seconds(10)))
        << _output.constData();
    EXPECT_TRUE(test::waitUntil(
        [&] { return focusedWindow() == window && !netState(window).contains("HIDDEN"); },
        seconds(10)))
        << qPrintable(netState(window));
    // Its own restore (raised, briefly on top, focused) does not count as a return: after a
    // quiet while there has been this one restore, and the window is not left on top.
    test::waitUntil([] { return false; }, seconds(3));
    EXPECT_EQ(linesSoFar(restored), 1) << _output.constData();
    EXPECT_FALSE(netState(window).contains("_NET_WM_STATE_ABOVE")) << qPrintable(netState(window));
    EXPECT_EQ(visibleWindow(), window);

    // The desktop takes the focus (a click beside the window), then a click on the window's
    // title bar brings the application back.
    const auto g = geometry(window);
    run("xdotool", {"mousemove", "1270", "1015", "click", "1"});
    ASSERT_TRUE(test::waitUntil([&] { return focusedWindow() != window; }, seconds(10)));
    test::waitUntil([] { return false; }, milliseconds(700));
    run("xdotool",
        {"mousemove", QString::number(g.x + 60), QString::number(g.y + 18), "click", "1"});
    EXPECT_TRUE(test::waitUntil([&] { return linesSoFar(restored) >= 2; }, seconds(10)))
        << _output.constData();
    EXPECT_TRUE(test::waitUntil([&] { return focusedWindow() == window; }, seconds(10)));
    test::waitUntil([] { return false; }, seconds(3));
    EXPECT_EQ(linesSoFar(restored), 2) << _output.constData();
    EXPECT_FALSE(netState(window).contains("_NET_WM_STATE_ABOVE"));

    _app.terminate();
    ASSERT_TRUE(_app.waitForFinished(10000)) << (_output + _app.readAll()).right(6000).constData();
    EXPECT_EQ(_app.exitCode(), 0);
}

}  // namespace
}  // namespace vennari
