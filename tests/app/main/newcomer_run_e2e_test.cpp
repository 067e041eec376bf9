// The newcomer's road: scripts/run's own path (the sandbox and the binary, the build skipped)
// run as root on a desktop (Xvfb and openbox) with no sound server, as a fresh container is. The
// script starts its own sound server (a silent speaker, a microphone that hears a tone), the
// sandbox on this process's ports and the application, whose web engine runs as root by itself.
// The user signs in through the identity server's page, answers the sandbox's caller (2001,
// ringing by its directory name), finds that call in CALLS once it has ended, dials 2000 and
// hears its tone on the speaker's monitor, and SIGTERM to the script ends the
// application with 0, then the sandbox and the sound server. On request the caller is a CRM
// contact's number.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <iostream>

#include <unistd.h>
#include <utility>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/app/main/x11_desktop.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
namespace port = test::e2e_port;

QString portText(int offset) {
    return QString::number(test::e2ePort(offset));
}

class NewcomerRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "this road is the one of a root user (containers, CI machines)";
        if (const QString missing = test::X11Desktop::missingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/packages.txt)";
        // A desktop session's keyring, as a desktop has one.
        for (const QByteArray& line :
             test::runWorldScript("keyring", {"start", home.filePath("keyring")}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                env.insert("DBUS_SESSION_BUS_ADDRESS",
                           QString::fromLatin1(line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS")))));
        ASSERT_TRUE(desktop.start(env));
    }
    void TearDown() override {
        if (run.state() != QProcess::NotRunning) {
            run.terminate();
            if (!run.waitForFinished(30000))
                run.kill();
            run.waitForFinished(5000);
        }
        if (HasFailure()) {
            // The registrar's and the far end's view of the calls (a 404 for a far end whose
            // registration had lapsed, a request that never reached the proxy).
            for (const char* log :
                 {"/sandbox/kamailio/kamailio.log", "/sandbox/tone/baresip.log"}) {
                QFile file(state() + log);
                const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : "";
                std::cerr << "--- " << log << ", last lines ---\n"
                          << text.right(8000).constData() << "\n";
            }
        }
        // Whatever the script left: its sandbox and sound server, by their PIDs.
        QProcess::execute(test::worldScript("sandbox/sandbox"), {"stop", state() + "/sandbox"});
        QProcess::execute(test::worldScript("pulseaudio"), {"stop", state() + "/sound"});
        QProcess::execute(test::worldScript("keyring"), {"stop", home.filePath("keyring")});
        desktop.stop();
    }
    QString state() const { return home.filePath("state") + "/vennari"; }

    void start() {
        auto all = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys())
            all.insert(key, env.value(key));
        // No sound server and no sandbox setting of the machine reach the road.
        for (const QString& key : all.keys())
            if (key.startsWith("PULSE_") || key.startsWith("QTWEBENGINE_") ||
                key.startsWith("VENNARI_"))
                all.remove(key);
        all.insert("HOME", home.path());
        // A runtime folder of its own, private as the desktop's is: with another mode Qt falls
        // back to a shared one, where a running instance would take this start's place.
        QDir().mkpath(home.filePath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        all.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        all.insert("XDG_STATE_HOME", home.filePath("state"));
        all.remove("XDG_DATA_HOME");
        all.insert("VENNARI_RUN_SKIP_BUILD", "1");
        all.insert("VENNARI_UI_TEST_DRIVER", "1");
        const QString shots = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/screenshots";
        QDir().mkpath(shots);
        all.insert("VENNARI_UI_TEST_SHOTS", shots);
        all.insert("VENNARI_BROWSER_EXTENSION_PORT", portText(port::kBrowserExtension));
        all.insert("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + portText(port::kDevTools));
        // The sandbox on this process's ports.
        all.insert("SANDBOX_OIDC_PORT", portText(port::kOidc));
        all.insert("SANDBOX_SIGN_IN_REDIRECT_PORT", portText(port::kSignInRedirect));
        all.insert("SANDBOX_GRAPHQL_PORT", portText(port::kGraphQL));
        all.insert("SANDBOX_APPSYNC_PORT", portText(port::kAppSync));
        all.insert("SANDBOX_SINK_PORT", portText(port::kSandboxSink));
        all.insert("SANDBOX_ASSESSMENT_PORT", portText(port::kAssessment));
        all.insert("SANDBOX_MEDIA_PORT", portText(port::kSandboxMedia));
        all.insert("SANDBOX_LOGSTORE_PORT", portText(port::kSandboxLogStore));
        all.insert("SANDBOX_SIP_TCP_PORT", portText(port::kKamailioApp));
        all.insert("SANDBOX_WS_PORT", portText(port::kKamailioApp + 1));
        all.insert("SANDBOX_WSS_PORT", portText(port::kKamailioApp + 2));
        all.insert("SANDBOX_CALL_EVENTS_PORT", portText(port::kCallEvents));
        all.insert("SANDBOX_RTPENGINE_NG_PORT", portText(port::kRtpengineNg));
        all.insert("SANDBOX_CONFERENCE_PORT", portText(port::kConference));
        all.insert("SANDBOX_RTPENGINE_MEDIA_PORTS",
                   QString::fromStdString(
                       test::e2ePortRange(port::kRtpengineMediaFirst, port::kRtpengineMediaLast)));
        all.insert("SANDBOX_TONE_SIP_PORT", portText(port::kFarEnd));
        all.insert("SANDBOX_TONE_CTRL_PORT", portText(port::kFarEnd + 2));
        all.insert("SANDBOX_TONE_RTP_PORTS",
                   QString::fromStdString(
                       test::e2ePortRange(port::kBaresipRtpFirst, port::kBaresipRtpFirst + 49)));
        all.insert("SANDBOX_CALLER_SIP_PORT", portText(port::kCaller));
        all.insert("SANDBOX_CALLER_CTRL_PORT", portText(port::kCaller + 2));
        all.insert("SANDBOX_CALLER_RTP_PORTS",
                   QString::fromStdString(
                       test::e2ePortRange(port::kBaresipRtpFirst + 50, port::kBaresipRtpLast)));
        // The desk phone's call (its card and notes) has a test of its own; it would come in
        // the middle of this road.
        all.insert("SANDBOX_DESK_PHONE_CALL", "0");
        run.setProcessEnvironment(all);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/run", {});
        ASSERT_TRUE(run.waitForStarted(5000));
    }
    // Once the application has reported `event` (app_binary_driver.h, holdsEvent).
    bool waitForEvent(const QString& event, std::chrono::milliseconds limit) {
        return test::waitUntil(
            [&] {
                out += run.readAll();
                return test::holdsEvent(out, event);
            },
            limit);
    }
    // Once `file` exists (what the script made: its sound server's socket, its sandbox's
    // settings), while the script runs.
    bool made(const QString& file, std::chrono::milliseconds limit) {
        return test::waitUntil(
                   [&] {
                       out += run.readAll();
                       return QFile::exists(file) || run.state() == QProcess::NotRunning;
                   },
                   limit) &&
               QFile::exists(file);
    }
    // Whether the sandbox's `piece` runs, by the sandbox's own status.
    bool sandboxRuns(const char* piece) {
        QProcess status;
        status.start(test::worldScript("sandbox/sandbox"), {"status", state() + "/sandbox"});
        status.waitForFinished(30000);
        return status.readAll().contains(QByteArray(piece) + ": running");
    }
    // The binary's UI test driver (app_binary_driver.h), through the script's input and output.
    bool reportedSince(qsizetype from, const QString& event,
                       std::chrono::milliseconds limit = 15s) {
        return test::UiDriver(run, out).reportedSince(from, event, limit);
    }
    bool tap(const QString& name, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(run, out).tap(name, limit);
    }
    // Hangs up once the service has given the call its record ids (written since `from`): a
    // hang-up before that leaves the call without a record, so no details open (on a loaded
    // machine the test hung up 0.1 s after the answer, before the ids had come).
    bool hangUpOnceRecorded(qsizetype from) {
        return test::UiDriver(run, out)
                   .reportedMatching(from, QRegularExpression("call ids .*"))
                   .hasMatch() &&
               tap("hangupButton");
    }
    bool shows(const QString& name, const QString& text, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(run, out).shows(name, text, limit);
    }
    // The platform id the service gave the call, as the application reported it since `from`.
    QString platformIdSince(qsizetype from) const {
        static const QRegularExpression id("call ids (\\S+) \\S*");
        const auto match = test::matchEvent(out, id, from);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    // The RMS amplitude and rough frequency of two seconds of the speaker's monitor.
    std::pair<double, double> speakerSound() {
        const QString raw = home.filePath("speaker.raw");
        QProcess record;
        auto sound = QProcessEnvironment::systemEnvironment();
        sound.insert("PULSE_SERVER", "unix:" + state() + "/sound/native");
        record.setProcessEnvironment(sound);
        // parecord writes raw samples to its standard output.
        record.setStandardOutputFile(raw);
        record.start("timeout", {"2", "parecord", "-d", "vennari_speaker.monitor", "--raw",
                                 "--format=s16le", "--channels=1", "--rate=8000"});
        record.waitForFinished(10000);
        recordErrors = QString::fromUtf8(record.readAllStandardError());
        QProcess inputs;
        inputs.setProcessEnvironment(sound);
        inputs.start("pactl", {"list", "short", "sink-inputs"});
        inputs.waitForFinished(10000);
        recordErrors += " sink-inputs: " + QString::fromUtf8(inputs.readAllStandardOutput());
        QProcess stat;
        stat.start("sox", {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", raw,
                           "-n", "stat"});
        stat.waitForFinished(10000);
        const QString text = QString::fromUtf8(stat.readAllStandardError());
        const auto value = [&](const QString& label) {
            for (const QString& line : text.split('\n'))
                if (line.startsWith(label))
                    return line.section(':', 1).trimmed().toDouble();
            return 0.0;
        };
        return {value("RMS     amplitude"), value("Rough   frequency")};
    }

    QString recordErrors;  // what parecord and the server said of the last recording
    QTemporaryDir home;
    QProcessEnvironment env;
    test::X11Desktop desktop;
    QProcess run;
    QByteArray out;
};

TEST_F(NewcomerRun, SignsInAnswersTheCallerHearsTheToneOf2000AndEndsCleanly) {
    start();
    // No sound server ran: the script starts its own.
    ASSERT_TRUE(made(state() + "/sound/native", 30s)) << out.constData();
    ASSERT_TRUE(made(state() + "/sandbox/sandbox.env", 180s)) << out.constData();

    // The identity server's page in the application's web view, whose engine runs as root
    // (with its sandbox it would not): the sign-in goes through it.
    ASSERT_TRUE(waitForEvent("sign-in shown", 60s)) << out.constData();
    ASSERT_TRUE(test::signInAsTheDemoUser(run, out, test::e2ePort(port::kDevTools)))
        << out.constData();
    ASSERT_TRUE(waitForEvent("registered", 60s)) << out.constData();

    // The sandbox's caller rings a few seconds after the registration, by the name the
    // company's directory has for it: answered from the inbound view, the call is up, then
    // hung up.
    qsizetype before = out.size();
    EXPECT_TRUE(shows("ringingStatus", "INBOUND DIRECT CALL", 60s)) << out.mid(before).constData();
    EXPECT_TRUE(shows("connectingName", "Robin Caller")) << out.mid(before).constData();
    ASSERT_TRUE(tap("answerCallButton", 60s)) << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(before, "call confirmed")) << out.mid(before).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 20s)) << out.mid(before).constData();
    ASSERT_TRUE(hangUpOnceRecorded(before)) << out.mid(before).constData();
    // The sandbox keeps a record of that call: its details open, and the service's live event
    // of its end puts it in the call history at once.
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 20s)) << out.mid(before).constData();
    const QString platformId = platformIdSince(before);
    ASSERT_FALSE(platformId.isEmpty()) << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(
        before, "call history took the ended call " + platformId + " ucd-live-" + platformId, 20s))
        << out.mid(before).constData();
    // The company asks for a note after each call: the notes sheet slides up over the page, its
    // barrier over the bottom bar too, and the newcomer cancels it (again, if the first tap
    // came while it was still sliding in). It is waited for before the tab is tapped: it comes
    // by itself, once the call's record is in, and a tab tapped then would only lower it.
    {
        test::UiDriver ui(run, out);
        ASSERT_TRUE(ui.ui("text slideUpBarrier", "text slideUpBarrier", 20s))
            << out.mid(before).constData();
        bool gone = false;
        for (int i = 0; i < 5 && !gone; ++i)
            gone = ui.tap("notesCancel") && ui.ui("text slideUpBarrier", "none slideUpBarrier", 3s);
        ASSERT_TRUE(gone) << out.mid(before).constData();
    }
    // The CALLS tab lists it. The tab goes again if the sheet was still sliding away over the
    // bottom bar.
    {
        test::UiDriver ui(run, out);
        bool listed = false;
        for (int i = 0; i < 5 && !listed; ++i)
            listed = ui.tap("tab_CALLS") && ui.tap("callRowSummary_" + platformId, 4s);
        EXPECT_TRUE(listed) << out.mid(before).constData();
    }
    // The keypad tab leads back to the dial pad.
    {
        test::UiDriver ui(run, out);
        bool back = false;
        for (int i = 0; i < 5 && !back; ++i)
            back = ui.tap("tab_KEYPAD") && ui.ui("text numberField", "text numberField", 4s);
        ASSERT_TRUE(back) << out.mid(before).constData();
    }

    // 2000 on the dial pad: it answers and its tone (660 Hz, a pitch of its own beside the
    // microphone's 440) reaches the speaker. The first key goes
    // again if the sheet was still sliding away over the pad.
    {
        test::UiDriver ui(run, out);
        bool typed = false;
        for (int i = 0; i < 5 && !typed; ++i)
            typed = ui.tap("keypadKey_2") && ui.ui("text numberField", "text numberField 2", 1s);
        ASSERT_TRUE(typed) << out.mid(before).constData();
    }
    for (const char* key : {"keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.constData();
    before = out.size();
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 30s)) << out.mid(before).constData();
    std::pair<double, double> sound;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            sound = speakerSound();
            out += run.readAll();
            return sound.first > 0.01 && sound.second > 580 && sound.second < 740;
        },
        30s))
        << "RMS " << sound.first << ", frequency " << sound.second << ": "
        << recordErrors.toStdString();
    // A second scripts/run while this one runs, as a newcomer starts it again from another
    // terminal: it hands over to the running application and ends, and touches nothing of
    // this run (the call stays up, the sound server and the sandbox too).
    {
        QProcess second;
        second.setProcessEnvironment(run.processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/run", {});
        ASSERT_TRUE(second.waitForFinished(30000)) << "a second run does not end";
        const QByteArray said = second.readAll();
        EXPECT_EQ(second.exitCode(), 0) << said.constData();
        EXPECT_TRUE(said.contains("run: scripts/run already runs")) << said.constData();
        EXPECT_FALSE(said.contains("sandbox:")) << said.constData();
    }
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 5s)) << out.mid(before).constData();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            sound = speakerSound();
            out += run.readAll();
            return sound.first > 0.01 && sound.second > 580 && sound.second < 740;
        },
        20s))
        << "after the second run: RMS " << sound.first << ", frequency " << sound.second << ": "
        << recordErrors.toStdString();
    EXPECT_TRUE(sandboxRuns("kamailio"));
    // This time 2000 hangs up: its BYE reaches the application (the call was dialled to a sips
    // address, which a far end on plain TCP could send nothing back in), and the call ends.
    ASSERT_TRUE(test::UiDriver(run, out)
                    .reportedMatching(before, QRegularExpression("call ids .*"))
                    .hasMatch())
        << out.mid(before).constData();
    before = out.size();
    ASSERT_TRUE(signed_in::controlAnswer("hangup", "", port::kFarEnd)) << "2000 did not hang up";
    EXPECT_TRUE(reportedSince(before, "call ended", 20s)) << out.mid(before).constData();
    EXPECT_FALSE(test::holdsEvent(out, "hung up", before)) << "this end hung up instead";

    // SIGTERM to the script: the application ends with 0, then the script stops the rest.
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(60000)) << out.constData();
    out += run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << out.right(4000).constData();
    // The sandbox stopped: its settings are gone, and none of its pieces runs.
    EXPECT_FALSE(QFile::exists(state() + "/sandbox/sandbox.env"));
    EXPECT_FALSE(sandboxRuns("kamailio")) << out.right(4000).constData();
}

// The same road with SANDBOX_CONTACT_CALL=1: the sandbox's caller rings from outside, from the
// number two CRM contacts share, and the call shows the number's default contact.
TEST_F(NewcomerRun, OnRequestTheSandboxsCallComesFromACrmContact) {
    env.insert("SANDBOX_CONTACT_CALL", "1");
    start();
    ASSERT_TRUE(made(state() + "/sandbox/sandbox.env", 180s)) << out.constData();
    ASSERT_TRUE(waitForEvent("sign-in shown", 60s)) << out.constData();
    ASSERT_TRUE(test::signInAsTheDemoUser(run, out, test::e2ePort(port::kDevTools)))
        << out.constData();
    ASSERT_TRUE(waitForEvent("registered", 60s)) << out.constData();

    const qsizetype before = out.size();
    ASSERT_TRUE(tap("answerCallButton", 60s)) << out.mid(before).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 20s)) << out.mid(before).constData();
    EXPECT_TRUE(shows("callerName", "Alice Archer", 20s)) << out.mid(before).constData();
    // From the number the contacts share, whichever way the screen sets its digits apart.
    QString number = test::UiDriver(run, out).ask("text callerNumber").section(' ', 2);
    number.remove(QRegularExpression("[^0-9+]"));
    EXPECT_EQ(number, "+15550101") << out.mid(before).constData();
    ASSERT_TRUE(hangUpOnceRecorded(before)) << out.mid(before).constData();
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 20s)) << out.mid(before).constData();

    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(60000)) << out.constData();
    out += run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << out.right(4000).constData();
}

}  // namespace
}  // namespace vennari
