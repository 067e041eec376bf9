// SIGTERM at each step of the real binary's start-up, against the sandbox: the steps before the
// root view and up to the end of the start-up, then the signed-in user's SIP registration and
// real-time subscriptions while they are being set up. Each stop must end the process normally
// with exit code 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

#include "tests/app/main/app_binary_driver.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
namespace port = test::e2e_port;

QString portText(int offset) {
    return QString::number(test::e2ePort(offset));
}

class StartupStops : public ::testing::Test {
protected:
    void SetUp() override {
        const QString dir = world.path();
        for (const QByteArray& line :
             test::runWorldScript("keyring", {"start", dir + "/keyring"}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                bus = QString::fromLatin1(line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
        for (const QByteArray& line :
             test::runWorldScript("pulseaudio", {"start", dir + "/pulse"}).split('\n'))
            if (line.startsWith("PULSE_SERVER="))
                pulseServer = QString::fromLatin1(line.mid(int(sizeof("PULSE_SERVER"))));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("SANDBOX_OIDC_PORT", portText(port::kOidc));
        env.insert("SANDBOX_GRAPHQL_PORT", portText(port::kGraphQL));
        env.insert("SANDBOX_APPSYNC_PORT", portText(port::kAppSync));
        env.insert("SANDBOX_SINK_PORT", portText(port::kSandboxSink));
        env.insert("SANDBOX_ASSESSMENT_PORT", portText(port::kAssessment));
        env.insert("SANDBOX_MEDIA_PORT", portText(port::kSandboxMedia));
        env.insert("SANDBOX_LOGSTORE_PORT", portText(port::kSandboxLogStore));
        env.insert("SANDBOX_SIP_TCP_PORT", portText(port::kKamailioApp));
        env.insert("SANDBOX_WS_PORT", portText(port::kKamailioApp + 1));
        env.insert("SANDBOX_WSS_PORT", portText(port::kKamailioApp + 2));
        env.insert("SANDBOX_CALL_EVENTS_PORT", portText(port::kCallEvents));
        env.insert("SANDBOX_RTPENGINE_NG_PORT", portText(port::kRtpengineNg));
        env.insert("SANDBOX_CONFERENCE_PORT", portText(port::kConference));
        env.insert("SANDBOX_RTPENGINE_MEDIA_PORTS",
                   QString::fromStdString(
                       test::e2ePortRange(port::kRtpengineMediaFirst, port::kRtpengineMediaLast)));
        env.insert("SANDBOX_TONE_SIP_PORT", portText(port::kFarEnd));
        env.insert("SANDBOX_TONE_CTRL_PORT", portText(port::kFarEnd + 2));
        env.insert("SANDBOX_TONE_RTP_PORTS",
                   QString::fromStdString(
                       test::e2ePortRange(port::kBaresipRtpFirst, port::kBaresipRtpFirst + 49)));
        env.insert("SANDBOX_CALLER_SIP_PORT", portText(port::kCaller));
        env.insert("SANDBOX_CALLER_CTRL_PORT", portText(port::kCaller + 2));
        env.insert("SANDBOX_CALLER_RTP_PORTS",
                   QString::fromStdString(
                       test::e2ePortRange(port::kBaresipRtpFirst + 50, port::kBaresipRtpLast)));
        // A first start of the sandbox installs its packages: longer than a world script takes.
        QProcess sandboxStart;
        sandboxStart.setProcessEnvironment(env);
        sandboxStart.setProcessChannelMode(QProcess::MergedChannels);
        sandboxStart.start(test::worldScript("sandbox/sandbox"), {"start", dir + "/sandbox"});
        ASSERT_TRUE(sandboxStart.waitForFinished(300000));
        ASSERT_EQ(sandboxStart.exitCode(), 0) << sandboxStart.readAll().constData();
        // The addresses the sandbox wrote for the application, as scripts/run reads them.
        QFile file(dir + "/sandbox/sandbox.env");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the sandbox did not start";
        for (const QByteArray& line : file.readAll().split('\n')) {
            const auto equals = line.indexOf('=');
            if (line.startsWith("VENNARI_") && equals > 0)
                sandbox.insert(QString::fromUtf8(line.left(equals)),
                               QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        const QString dir = world.path();
        QProcess::execute(test::worldScript("sandbox/sandbox"), {"stop", dir + "/sandbox"});
        QProcess::execute(test::worldScript("pulseaudio"), {"stop", dir + "/pulse"});
        QProcess::execute(test::worldScript("keyring"), {"stop", dir + "/keyring"});
    }

    void start() {
        out.clear();
        auto env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : sandbox.keys())
            env.insert(key, sandbox.value(key));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.remove("XDG_DATA_HOME");
        env.insert("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")));
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        env.insert("PULSE_SERVER", pulseServer);
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + portText(port::kDevTools));
        // It reports the sign-in the test waits for.
        env.insert("VENNARI_UI_TEST_DRIVER", "1");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", {});
        ASSERT_TRUE(app.waitForStarted(5000));
    }
    // Once the application has reported `event` (app_binary_driver.h, holdsEvent).
    bool waitForEvent(const QString& event, std::chrono::milliseconds limit) {
        return test::waitUntil(
            [&] {
                out += app.readAll();
                return test::holdsEvent(out, event);
            },
            limit);
    }
    // Once the application has reported an event whose name matches `pattern` whole.
    bool reported(const char* pattern, std::chrono::milliseconds limit) {
        return test::UiDriver(app, out)
            .reportedMatching(0, QRegularExpression(pattern), limit)
            .hasMatch();
    }
    // SIGTERM now; true when the process then ended normally with exit code 0.
    ::testing::AssertionResult stopsCleanly() {
        app.terminate();
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished(5000);
            return ::testing::AssertionFailure() << "still running 20 s after SIGTERM";
        }
        out += app.readAll();
        if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0)
            return ::testing::AssertionFailure()
                   << (app.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ")
                   << app.exitCode();
        return ::testing::AssertionSuccess();
    }

    // The first start signs the demo user in; the stored token lets later starts go through
    // every step without the sign-in page. How this start ends is not what is tested.
    void signInOnce() {
        start();
        ASSERT_TRUE(waitForEvent("sign-in shown", 60s)) << out.constData();
        ASSERT_TRUE(test::signInAsTheDemoUser(app, out, test::e2ePort(port::kDevTools)))
            << out.constData();
        ASSERT_TRUE(waitForEvent("registered", 60s)) << out.constData();
        app.kill();
        app.waitForFinished(5000);
    }
    // Each start is stopped as its event is reported.
    void stopAtEach(const std::vector<const char*>& events) {
        for (const char* event : events) {
            SCOPED_TRACE(event);
            start();
            ASSERT_TRUE(reported(event, 60s)) << out.right(6000).constData();
            EXPECT_TRUE(stopsCleanly()) << out.right(6000).constData();
        }
    }

    QTemporaryDir world;
    QTemporaryDir home;
    QProcessEnvironment sandbox;
    QString bus;
    QString pulseServer;
    QProcess app;
    QByteArray out;
};

TEST_F(StartupStops, SigtermAtEachStepOfTheStartUpEndsWithExitCodeZero) {
    signInOnce();
    if (HasFatalFailure())
        return;
    stopAtEach({"start-up step backup credentials", "start-up step databases",
                "start-up step main window", "start-up step root view", "start-up complete"});
}

// The feeds' sockets and streams go at the end of the loop, not among the static destructors
// after the application object (there they once ended in a heap corruption).
TEST_F(StartupStops, SigtermWhileTheFeedsAndTheRegistrationStartEndsWithExitCodeZero) {
    signInOnce();
    if (HasFatalFailure())
        return;
    stopAtEach({"call layer started .*", "feed connecting .*", "feed socket open .*",
                "feed subscribing .*", "register sent", "registered", "feed started .*"});
}

}  // namespace
}  // namespace vennari
