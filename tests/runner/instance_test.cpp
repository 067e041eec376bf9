// The executable as a user meets it: one instance per user, a later start's link reaching the
// running instance's application (also while that instance is still starting), links opened
// through the desktop, and the window's size scaled for the screen. Every process is stopped by
// its own handle.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"

namespace vennari::runner {
namespace {

using namespace std::chrono_literals;

struct Executable : ::testing::Test {
    QTemporaryDir home;
    std::vector<std::unique_ptr<QProcess>> processes;

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VENNARI_STARTUP_PROBE", "1");
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_DIRS", home.filePath("none"));
        env.insert("XDG_CONFIG_DIRS", home.filePath("none"));
        // No desktop, but a display named: xdg-open's own lookup of the scheme's handler needs
        // one (offscreen, nothing connects to it).
        env.insert("DISPLAY", ":vennari-test");
        // And no session bus to start on its behalf.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_CURRENT_DESKTOP");
        env.remove("DESKTOP_SESSION");
        return env;
    }
    void SetUp() override {
        vennari::test::makeRuntimeFolder(home.filePath("runtime"));
        QFile::setPermissions(home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    QProcess& start(const QString& program, const QStringList& arguments, QProcessEnvironment env) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
        return *processes.back();
    }
    QProcess& vennari(const QStringList& arguments = {}) {
        return start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", arguments,
                     environment());
    }
    int exitCodeOf(QProcess& process) {
        if (!test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20s))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    // Waits until the process's output holds `text`; `out` keeps what it printed.
    bool printed(QProcess& process, QByteArray& out, const QByteArray& text) {
        return test::waitUntil(
            [&] {
                out += process.readAllStandardOutput();
                return out.contains(text);
            },
            20s);
    }
};

TEST_F(Executable, ALaterStartHandsItsLinkToTheRunningApplicationAndEndsWithZero) {
    auto& first = vennari();
    QByteArray out;
    ASSERT_TRUE(printed(first, out, "vennari: first frame")) << out.constData();

    EXPECT_EQ(exitCodeOf(vennari({"vennari://calls/abc/accept?token=secret"})), 0);
    ASSERT_TRUE(printed(first, out, "vennari: link vennari://calls/abc/accept\n"))
        << out.constData();
    EXPECT_FALSE(out.contains("secret"));
    EXPECT_EQ(exitCodeOf(vennari()), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(Executable, ALinkHandedOverWhileTheInstanceIsStillStartingIsNotLost) {
    auto& first = vennari({"vennari://voicemail"});
    // Only until the instance listens (its claim comes before everything else), not for its
    // first frame: the hand-over meets an instance that may not have loaded its application.
    ASSERT_TRUE(
        test::waitUntil([&] { return QFile::exists(home.filePath("runtime/vennari.socket")); }));
    auto& second = vennari({"vennari://missed_calls"});
    EXPECT_EQ(exitCodeOf(second), 0);
    QByteArray out;
    ASSERT_TRUE(printed(first, out, "vennari: link vennari://missed_calls")) << out.constData();
    const int start = out.indexOf("vennari: link vennari://voicemail");
    EXPECT_GE(start, 0) << out.constData();
    EXPECT_LT(start, out.indexOf("vennari: link vennari://missed_calls"));
}

TEST_F(Executable, XdgOpenOfALinkReachesTheRunningInstance) {
    auto& first = vennari();
    QByteArray out;
    ASSERT_TRUE(printed(first, out, "vennari: first frame")) << out.constData();
    auto& open = start("xdg-open", {"vennari://call_details?id=7"}, environment());
    EXPECT_EQ(exitCodeOf(open), 0) << open.readAllStandardError().constData();
    ASSERT_TRUE(printed(first, out, "vennari: link vennari://call_details")) << out.constData();
}

TEST_F(Executable, TheWindowIsPlacedAndSizedInLogicalPixelsScaledForTheScreen) {
    struct Case {
        const char* factor;
        const char* geometry;
    } cases[] = {
        {"1", "vennari: window 10,10 400x700"},
        {"1.5", "vennari: window 15,15 600x1050"},
        {"2", "vennari: window 20,20 800x1400"},
    };
    for (const auto& c : cases) {
        auto env = environment();
        env.insert("QT_SCALE_FACTOR", c.factor);
        // Separate runtime folders: each start is a first instance.
        env.insert("XDG_RUNTIME_DIR", home.filePath(QString("runtime-") + c.factor));
        vennari::test::makeRuntimeFolder(home.filePath(QString("runtime-") + c.factor));
        auto& process = start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", {}, env);
        QByteArray out;
        EXPECT_TRUE(printed(process, out, c.geometry)) << c.factor << ": " << out.constData();
        process.kill();
    }
}

}  // namespace
}  // namespace vennari::runner
