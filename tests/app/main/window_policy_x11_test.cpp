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
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "tests/app/main/app_binary_driver.h"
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
        // The binary's named events and its UI test driver, on its standard output and input.
        _env.insert("VENNARI_UI_TEST_DRIVER", "1");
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
    // A person's drag from (fromX, fromY) by (dx, dy), in five moves, each made once the window
    // has followed the one before (`followed(step)`, step 1 to 5). The window manager takes the
    // drag over once the application's press has reached it, from the press's place, and moves
    // the window at the pointer's next move: a move it has not followed by the end of a round
    // trip through it is made again, by way of a pixel beside it. False when the window did not
    // follow.
    bool drag(int fromX, int fromY, int dx, int dy, const std::function<bool(int)>& followed) {
        const auto to = [&](int step, int aside = 0) {
            return QStringList{"mousemove", "--sync",
                               QString::number(fromX + dx * step / 5 + aside),
                               QString::number(fromY + dy * step / 5)};
        };
        run("xdotool", to(0));
        run("xdotool", {"mousedown", "1"});
        // The press reaches the application, which hands a grip's or title bar's drag to the
        // window manager: a round trip through each before the first move, so that the move
        // is not taken by the application before the window manager has the pointer.
        driver().ask("frames");
        _desktop.windowManagerRoundTrip();
        bool all = true;
        for (int step = 1; step <= 5 && all; ++step) {
            run("xdotool", to(step));
            all = test::waitUntil(
                [&] {
                    if (followed(step) || (_desktop.windowManagerRoundTrip() && followed(step)))
                        return true;
                    run("xdotool", to(step, 1));
                    run("xdotool", to(step));
                    return false;
                },
                seconds(10));
        }
        run("xdotool", {"mouseup", "1"});
        return all;
    }

    // Starts the application and waits for the sign-in page that stays (the sign-out handling
    // behind it has put the window back to its default size and place, and its entrance has
    // been drawn); its window.
    QString startOnTheSignInPage() {
        _app.setProcessEnvironment(_env);
        _app.setProcessChannelMode(QProcess::MergedChannels);
        _app.start(binDir() + "/vennari", {});
        if (!_app.waitForStarted(5000))
            return {};
        QString window;
        if (!driver().reportedSince(0, "sign-in shown", seconds(30)) ||
            !test::waitUntil(
                [&] {
                    window = visibleWindow();
                    return !window.isEmpty() && geometry(window).width == 390 &&
                           geometry(window).height == 780;
                },
                seconds(20)))
            return {};
        driver().atRest();
        // The window manager has done what the start asked of it (and placed the window): its
        // geometry holds across a round trip through the window manager.
        if (!test::waitUntil(
                [&] {
                    const Geometry before = geometry(window);
                    return _desktop.windowManagerRoundTrip() && geometry(window) == before;
                },
                seconds(10)))
            return {};
        return window;
    }
    test::UiDriver driver() { return test::UiDriver(_app, _output); }
    // How often a return to the foreground has set off the window's restore so far.
    int restoresSoFar() {
        _output += _app.readAll();
        return test::countEvents(_output, "window restored on return");
    }
    // How often the application has left the foreground so far.
    int leavingsSoFar() {
        _output += _app.readAll();
        return test::countEvents(_output, "application left the foreground");
    }
    // Once the application has left the foreground more than `before` times.
    bool leftTheForeground(int before) {
        return test::waitUntil([&] { return leavingsSoFar() > before; }, seconds(10));
    }
    // Past the window's own restore and the settling after it (WindowManagerHelper's
    // kRestoreSettle), by the application's own clock; then a round trip through the window
    // manager, which has answered all the restore asked of it by then, and one through the
    // application, which has taken those answers: a return the restore set off has been counted.
    bool pastTheRestoreSettling() {
        return driver().ui("restoring", "restoring no") && _desktop.windowManagerRoundTrip() &&
               !driver().ask("frames").isNull();
    }
    QString focusedWindow() { return _desktop.focusedWindow(); }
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
    // Without a stored token the sign-in page opens and the sign-out handling runs behind it,
    // which puts the window back to its default size and place: the checks start once that is
    // done, as a person's drag would come after it. The splash passes through the sign-out page
    // to the sign-in page; the drag is made on the page that stays.
    const QString window = startOnTheSignInPage();
    ASSERT_FALSE(window.isEmpty()) << _output.constData();
    QByteArray& output = _output;

    auto start = geometry(window);
    EXPECT_EQ(start.width, 390);
    EXPECT_EQ(start.height, 780);
    auto hints = _desktop.normalHints(window);
    EXPECT_TRUE(hints.contains("minimum size: 390 by 700")) << qPrintable(hints);
    EXPECT_TRUE(hints.contains("maximum size: 390 by 10000")) << qPrintable(hints);
    // The application draws its own title bar: the window manager adds no frame.
    auto frame = run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    EXPECT_TRUE(frame.contains("= 0, 0, 0, 0") || frame.contains("not found")) << qPrintable(frame);

    // Drag by the empty left part of the title bar: the window goes along with the pointer.
    Geometry moved;
    EXPECT_TRUE(drag(start.x + 60, start.y + 18, -120, -80,
                     [&](int step) {
                         moved = geometry(window);
                         return moved.x == start.x - 120 * step / 5 &&
                                moved.y == start.y - 80 * step / 5;
                     }))
        << moved.x << "," << moved.y << " from " << start.x << "," << start.y;
    moved = geometry(window);
    EXPECT_EQ(moved.x, start.x - 120);
    EXPECT_EQ(moved.y, start.y - 80);

    // The grip in the bottom-right corner: taller, never wider than 390.
    Geometry resized;
    EXPECT_TRUE(drag(moved.x + 384, moved.y + moved.height - 6, 40, 60,
                     [&](int step) {
                         resized = geometry(window);
                         return resized.height == moved.height + 60 * step / 5;
                     }))
        << resized.width << "x" << resized.height;
    resized = geometry(window);
    EXPECT_GT(resized.height, moved.height + 30);
    EXPECT_EQ(resized.width, 390);

    // The title bar's close hides the window; the process runs on.
    run("xdotool", {"mousemove", QString::number(resized.x + 390 - 23),
                    QString::number(resized.y + 18), "click", "1"});
    EXPECT_TRUE(test::waitUntil([&] { return visibleWindow().isEmpty(); }, seconds(5)))
        << (output + _app.readAll()).toStdString();
    // Hidden, the process runs on: it still answers.
    EXPECT_FALSE(driver().ask("frames").isNull()) << (output + _app.readAll()).toStdString();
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
    ASSERT_TRUE(test::waitUntil([&] { return focusedWindow() == window; }, seconds(10)));
    EXPECT_EQ(restoresSoFar(), 0) << "the first activation at start is no return";

    // Minimised, then brought back as a task bar would: the window manager maps and activates
    // it, and the application restores and focuses it.
    int left = leavingsSoFar();
    run("xdotool", {"windowminimize", window});
    ASSERT_TRUE(test::waitUntil([&] { return netState(window).contains("_NET_WM_STATE_HIDDEN"); },
                                seconds(10)))
        << qPrintable(netState(window));
    ASSERT_TRUE(leftTheForeground(left)) << _output.constData();
    run("xdotool", {"windowactivate", window});
    EXPECT_TRUE(test::waitUntil([&] { return restoresSoFar() >= 1; }, seconds(10)))
        << _output.constData();
    EXPECT_TRUE(test::waitUntil(
        [&] { return focusedWindow() == window && !netState(window).contains("HIDDEN"); },
        seconds(10)))
        << qPrintable(netState(window));
    // Its own restore (raised, briefly on top, focused) does not count as a return: once it has
    // settled there has been this one restore, and the window is not left on top.
    ASSERT_TRUE(pastTheRestoreSettling()) << _output.constData();
    EXPECT_EQ(restoresSoFar(), 1) << _output.constData();
    EXPECT_FALSE(netState(window).contains("_NET_WM_STATE_ABOVE")) << qPrintable(netState(window));
    EXPECT_EQ(visibleWindow(), window);

    // The desktop takes the focus (a click beside the window), then a click on the window's
    // title bar brings the application back.
    const auto g = geometry(window);
    left = leavingsSoFar();
    run("xdotool", {"mousemove", "1270", "1015", "click", "1"});
    ASSERT_TRUE(test::waitUntil([&] { return focusedWindow() != window; }, seconds(10)));
    ASSERT_TRUE(leftTheForeground(left)) << _output.constData();
    run("xdotool",
        {"mousemove", QString::number(g.x + 60), QString::number(g.y + 18), "click", "1"});
    EXPECT_TRUE(test::waitUntil([&] { return restoresSoFar() >= 2; }, seconds(10)))
        << _output.constData();
    EXPECT_TRUE(test::waitUntil([&] { return focusedWindow() == window; }, seconds(10)));
    ASSERT_TRUE(pastTheRestoreSettling()) << _output.constData();
    EXPECT_EQ(restoresSoFar(), 2) << _output.constData();
    EXPECT_FALSE(netState(window).contains("_NET_WM_STATE_ABOVE"));

    _app.terminate();
    ASSERT_TRUE(_app.waitForFinished(10000)) << (_output + _app.readAll()).right(6000).constData();
    EXPECT_EQ(_app.exitCode(), 0);
}

}  // namespace
}  // namespace vennari
