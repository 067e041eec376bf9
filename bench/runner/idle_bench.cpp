// The real executable at rest after a working session: against the sandbox (scripts/world/sandbox
// on this process's test ports, as the end-to-end tests start it; its own caller and desk phone
// left out, so no call comes in), the binary signs in through its own web view, calls 2000 (the
// sandbox's tone) and hangs up, cancels the notes sheet that follows, visits every tab and every
// page of the side menu, goes back to the dial pad, and then lies still. Over the next
// --measure=S seconds (60 unless told) it reports the CPU the process took (from
// /proc/<pid>/stat, as a share of one core), its UI thread's share, the frames its window drew
// (the UI test driver's count), and the animations and timers that still run; then its resident
// memory and the web engine's helper processes still alive. --desktop runs it on an X server of
// its own (Xvfb and openbox) in place of the offscreen platform. --top=K lists the K mappings
// holding the most resident memory (0 unless told). --stored-token ends the binary once signed in
// and walks a second start that signs in from the stored token, as every later day's start
// does: no web page is shown in that run.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>
#include <utility>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/x11_desktop.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/world_scripts.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace port = vennari::test::e2e_port;

QString portText(int offset) {
    return QString::number(vennari::test::e2ePort(offset));
}

// The sandbox's settings for this process's block of test ports.
QProcessEnvironment sandboxEnvironment() {
    auto env = QProcessEnvironment::systemEnvironment();
    const auto range = [](int first, int last) {
        return QString::fromStdString(vennari::test::e2ePortRange(first, last));
    };
    env.insert("SANDBOX_OIDC_PORT", portText(port::kOidc));
    env.insert("SANDBOX_SIGN_IN_REDIRECT_PORT", portText(port::kSignInRedirect));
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
    env.insert("SANDBOX_RTPENGINE_MEDIA_PORTS",
               range(port::kRtpengineMediaFirst, port::kRtpengineMediaLast));
    env.insert("SANDBOX_TONE_SIP_PORT", portText(port::kFarEnd));
    env.insert("SANDBOX_TONE_CTRL_PORT", portText(port::kFarEnd + 2));
    env.insert("SANDBOX_TONE_RTP_PORTS",
               range(port::kBaresipRtpFirst, port::kBaresipRtpFirst + 49));
    env.insert("SANDBOX_CALLER_SIP_PORT", portText(port::kCaller));
    env.insert("SANDBOX_CALLER_CTRL_PORT", portText(port::kCaller + 2));
    env.insert("SANDBOX_CALLER_RTP_PORTS",
               range(port::kBaresipRtpFirst + 50, port::kBaresipRtpLast));
    env.insert("SANDBOX_DESK_PHONE_CALL", "0");
    return env;
}

// Runs a world script to its end (up to `limit`); its output, or a null text when it failed.
QByteArray run(const QString& script, const QStringList& arguments, const QProcessEnvironment& env,
               std::chrono::milliseconds limit = 60s) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(vennari::test::worldScript(script), arguments);
    const bool ended = process.waitForFinished(int(limit.count()));
    const QByteArray out = process.readAll();
    if (!ended || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not start:\n%s\n", qPrintable(script), out.constData());
        return {};
    }
    return out.isNull() ? QByteArray("") : out;
}

// Clock ticks of user and system time a /proc stat line holds (fields 14 and 15).
long long ticksOf(const QString& statPath) {
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    // The command name may hold spaces: the fields start after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

// The PIDs of `pid`'s descendants.
std::vector<qint64> descendantsOf(qint64 pid) {
    std::map<qint64, std::vector<qint64>> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields[1].toLongLong()].push_back(id);
    }
    std::vector<qint64> found, queue{pid};
    while (!queue.empty()) {
        const qint64 next = queue.back();
        queue.pop_back();
        for (qint64 child : children[next]) {
            found.push_back(child);
            queue.push_back(child);
        }
    }
    return found;
}

QByteArray commandLineOf(qint64 pid) {
    QFile file(QString("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ').trimmed()
                                          : QByteArray();
}

long residentKbOf(qint64 pid) {
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine())
        if (line.startsWith("VmRSS:"))
            return std::strtol(line.constData() + 6, nullptr, 10);
    return 0;
}

// The web engine's helper processes among `pid`'s descendants, by their command lines.
std::vector<QByteArray> webEngineHelpers(qint64 pid) {
    std::vector<QByteArray> helpers;
    for (qint64 child : descendantsOf(pid)) {
        const QByteArray line = commandLineOf(child);
        if (line.contains("QtWebEngineProcess"))
            helpers.push_back(QByteArray::number(child) + " " + line.left(120) + " (" +
                              QByteArray::number(residentKbOf(child) / 1024.0, 'f', 1) + " MB)");
    }
    return helpers;
}

// Resident memory by mapping from /proc/<pid>/smaps, largest first.
std::vector<std::pair<long, std::string>> residentByMapping(qint64 pid) {
    QFile smaps(QString("/proc/%1/smaps").arg(pid));
    std::vector<std::pair<long, std::string>> result;
    if (!smaps.open(QIODevice::ReadOnly))
        return result;
    std::map<std::string, long> sums;
    std::string current;
    for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
        if (line.startsWith("Rss:")) {
            sums[current] += std::strtol(line.constData() + 4, nullptr, 10);
            continue;
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':'))
            current = fields.size() >= 6 ? fields[5].toStdString() : "[anonymous]";
    }
    for (const auto& [name, kb] : sums)
        result.emplace_back(kb, name);
    std::sort(result.rbegin(), result.rend());
    return result;
}

// Each thread's clock ticks, by "<tid> <name>".
std::map<QString, long long> threadTicks(qint64 pid) {
    std::map<QString, long long> ticks;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + "/" + tid + "/comm");
        const QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : "";
        ticks[tid + " " + name] = ticksOf(tasks + "/" + tid + "/stat");
    }
    return ticks;
}

class Session {
public:
    Session(QProcess& app, QByteArray& out) : _app(app), _out(out), _ui(app, out) {}
    bool waitFor(const char* line, std::chrono::milliseconds limit) {
        return vennari::test::waitUntil(
                   [&] {
                       _out += _app.readAll();
                       return _out.contains(line) || _app.state() == QProcess::NotRunning;
                   },
                   limit) &&
               _out.contains(line);
    }
    // A step that failed says so, with the end of the binary's output.
    bool step(bool done, const char* what) {
        if (!done)
            std::fprintf(stderr, "the walk stopped at: %s\n%s\n", what,
                         _out.right(4000).constData());
        return done;
    }
    // 2000 on the dial pad, answered, hung up once the service holds its record, its notes
    // sheet cancelled.
    bool callTheTone() {
        for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
            if (!step(_ui.tap(key), key))
                return false;
        const qsizetype before = _out.size();
        if (!step(_ui.tap("callButton"), "the call button") ||
            !step(_ui.wroteSince(before, "CallManager: EventCallConfirmed", 30s),
                  "the call's answer") ||
            !step(_ui.wroteSince(before, "CallManager CallBloc lumoraCallId: ", 20s),
                  "the call's record"))
            return false;
        // fixed wait: the call carries a few seconds of the tone in real time, as its scenario
        // says.
        QThread::sleep(3);
        if (!step(_ui.tap("hangupButton"), "the hang-up"))
            return false;
        // The notes sheet slides up by itself once the call's record is in.
        if (!step(_ui.ui("text slideUpBarrier", "text slideUpBarrier", 30s), "the notes sheet"))
            return false;
        bool gone = false;
        for (int i = 0; i < 5 && !gone; ++i)
            gone =
                _ui.tap("notesCancel") && _ui.ui("text slideUpBarrier", "none slideUpBarrier", 3s);
        return step(gone, "the notes sheet's cancel");
    }
    // Every tab, then every page of the side menu (and back from it), then the dial pad. The
    // developer options are listed only while diagnostic logging is on: left out.
    bool visitEverything() {
        for (const char* tab : {"tab_CONTACTS", "tab_CALLS", "tab_MESSAGES", "tab_CAMPAIGNS"}) {
            bool shown = false;
            for (int i = 0; i < 5 && !shown; ++i)
                shown = _ui.tap(tab, 4s);
            if (!step(shown, tab))
                return false;
            // fixed wait: the run stays on each page as a user would; what the page fetches
            // and draws meanwhile is part of the session the figures follow, and tells no end.
            QThread::sleep(2);
        }
        for (const char* row :
             {"settingsRow_audio", "settingsRow_callSummary", "settingsRow_callSettings",
              "settingsRow_crm", "settingsRow_emergency", "settingsRow_voicemail",
              "settingsRow_help"}) {
            // The side menu's button shows on the dial pad's page.
            bool opened = false;
            for (int i = 0; i < 5 && !opened; ++i)
                opened = _ui.tap("tab_KEYPAD", 4s) && _ui.openThenTap("sideMenuButton", row, 10s);
            if (!step(opened, row))
                return false;
            // fixed wait: the run stays on the page as a user would (as on the tabs).
            QThread::sleep(2);
            bool back = false;
            for (int i = 0; i < 5 && !back; ++i)
                back = _ui.tap("cAppBarBack", 4s) || _ui.tap("sideMenuOutside", 1s);
            // A page without the app bar's back goes to the dial pad's tab instead.
            if (!back)
                back = _ui.tap("tab_KEYPAD", 4s);
            if (!step(back, "back from a side-menu page"))
                return false;
        }
        bool home = false;
        for (int i = 0; i < 5 && !home; ++i)
            home = _ui.tap("tab_KEYPAD", 4s) && _ui.ui("text numberField", "text numberField", 4s);
        return step(home, "the dial pad");
    }
    // The answer to a driver command that answers "<verb> <value>".
    QString ask(const QString& verb) {
        QString value;
        const qsizetype from = _out.size();
        const QByteArray command = (verb + "\n").toUtf8();
        if (_app.write(command) != command.size())
            return {};
        _app.setProperty("vennariUiCommands", _app.property("vennariUiCommands").toInt() + 1);
        const QByteArray prefix = "vennari: ui " + verb.toUtf8() + " ";
        vennari::test::waitUntil(
            [&] {
                _out += _app.readAll();
                const qsizetype at = _out.indexOf(prefix, from);
                const qsizetype end = at < 0 ? -1 : _out.indexOf('\n', at);
                if (end < 0)
                    return false;
                value = QString::fromUtf8(
                    _out.mid(at + prefix.size(), end - at - prefix.size()).trimmed());
                return true;
            },
            5s);
        return value;
    }

private:
    QProcess& _app;
    QByteArray& _out;
    vennari::test::UiDriver _ui;
};

void stop(QProcess& app) {
    app.terminate();
    if (!app.waitForFinished(20000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int measure = 60;
    int top = 0;
    bool desktop = false;
    bool storedToken = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stored-token") == 0)
            storedToken = true;
        if (std::strncmp(argv[i], "--measure=", 10) == 0)
            measure = std::max(1, std::atoi(argv[i] + 10));
        if (std::strncmp(argv[i], "--top=", 6) == 0)
            top = std::max(0, std::atoi(argv[i] + 6));
        if (std::strcmp(argv[i], "--desktop") == 0)
            desktop = true;
    }
    if (!qEnvironmentVariableIsSet("VENNARI_SOURCE_DIR"))
        qputenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT);
    QCoreApplication loop(argc, argv);

    QTemporaryDir world;
    QTemporaryDir home;
    const QString sandbox = world.filePath("sandbox");
    const QString sound = world.filePath("sound");
    const auto sandboxEnv = sandboxEnvironment();
    int status = 1;
    QProcess app;
    QByteArray out;
    vennari::test::X11Desktop x11;
    [&] {
        // A sound server with a silent speaker and a microphone that hears a tone, as scripts/run
        // starts one.
        QString pulseServer;
        const QByteArray pulse = run(
            "pulseaudio",
            {"start", sound, "--idle-exit", "0", "--sink", "vennari_speaker=Bench speaker (silent)",
             "--tone-source", "vennari_tone_microphone"},
            sandboxEnv);
        for (const QByteArray& line : pulse.split('\n'))
            if (line.startsWith("PULSE_SERVER="))
                pulseServer = QString::fromLatin1(line.mid(int(sizeof("PULSE_SERVER"))));
        if (pulseServer.isEmpty())
            return;
        if (run("sandbox/sandbox", {"start", sandbox}, sandboxEnv, 240s).isNull())
            return;
        // The sandbox's caller would ring the user once registered: this walk makes its own
        // call. Its driver is this walk's own child's child, ended by the PID it wrote.
        if (QFile pid(sandbox + "/caller/caller.pid"); pid.open(QIODevice::ReadOnly))
            QProcess::execute("kill", {QString::fromLatin1(pid.readAll().trimmed())});

        auto env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys())
            if (key.startsWith("VENNARI_") || key.startsWith("QTWEBENGINE_") ||
                key.startsWith("PULSE_"))
                env.remove(key);
        if (QFile file(sandbox + "/sandbox.env"); file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (const qsizetype at = line.indexOf('='); at > 0)
                    env.insert(QString::fromUtf8(line.left(at)),
                               QString::fromUtf8(line.mid(at + 1)));
        env.insert("HOME", home.path());
        env.remove("XDG_DATA_HOME");
        env.insert("XDG_RUNTIME_DIR", vennari::test::makeRuntimeFolder(home.filePath("runtime")));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("PULSE_SERVER", pulseServer);
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + portText(port::kDevTools));
        env.insert("VENNARI_BROWSER_EXTENSION_PORT", portText(port::kBrowserExtension));
        env.insert("VENNARI_UI_TEST_DRIVER", "1");
        if (desktop) {
            if (!x11.start(env)) {
                std::fprintf(stderr, "the X server did not start\n");
                return;
            }
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VENNARI_RUNNER_PATH), {});
        Session session(app, out);
        if (!session.step(
                session.waitFor("AppBloc: [LOGOUT COMPLETE] → Redirecting to LoginScreen", 60s),
                "the sign-in page") ||
            !session.step(vennari::test::signInAsTheDemoUser(
                              app, out, vennari::test::e2ePort(port::kDevTools)),
                          "the sign-in") ||
            !session.step(session.waitFor("RegistrationStateEnum.REGISTERED", 60s),
                          "the registration"))
            return;
        // fixed wait: the figure is the web engine's helpers as they stand 3 s after the
        // sign-in (the report says so); one that is started late announces nothing.
        QThread::sleep(3);
        const auto afterSignIn = webEngineHelpers(app.processId());
        if (storedToken) {
            stop(app);
            out.clear();
            app.setProperty("vennariUiCommands", 0);
            app.start(QStringLiteral(VENNARI_RUNNER_PATH), {});
            if (!session.step(session.waitFor("RegistrationStateEnum.REGISTERED", 60s),
                              "the registration from the stored token"))
                return;
            // fixed wait: the start from the stored token is given the same 3 s as the sign-in
            // before the run goes on, so that the two sessions are alike.
            QThread::sleep(3);
        }
        if (!session.callTheTone() || !session.visitEverything())
            return;

        // At rest: 15 s for the last page to settle (a text field's caret blinks for 10 s after
        // it was last shown), then the measure.
        // fixed wait: the idle measure starts once the caret's 10 s of blinking have run out.
        QThread::sleep(15);
        const qint64 pid = app.processId();
        const QString stat = QString("/proc/%1/stat").arg(pid);
        const QString uiStat = QString("/proc/%1/task/%1/stat").arg(pid);
        const long long framesBefore = session.ask("frames").toLongLong();
        const long long ticksBefore = ticksOf(stat);
        const long long uiBefore = ticksOf(uiStat);
        const auto threadsBefore = threadTicks(pid);
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(measure)) {
            app.waitForReadyRead(200);
            out += app.readAll();
        }
        const long long ticks = ticksOf(stat) - ticksBefore;
        const long long uiTicks = ticksOf(uiStat) - uiBefore;
        std::vector<std::pair<long long, QString>> busiest;
        for (const auto& [thread, after] : threadTicks(pid)) {
            const auto before = threadsBefore.find(thread);
            busiest.emplace_back(after - (before == threadsBefore.end() ? 0 : before->second),
                                 thread);
        }
        std::sort(busiest.rbegin(), busiest.rend());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long long frames = session.ask("frames").toLongLong() - framesBefore;
        const QString running = session.ask("running");
        const double hz = double(::sysconf(_SC_CLK_TCK));

        std::printf("%-44s %s\n", "platform", desktop ? "xcb (Xvfb, openbox)" : "offscreen");
        std::printf("%-44s %s\n", "signed in",
                    storedToken ? "from the stored token" : "through the web view");
        std::printf("%-44s %7.2f %%   (%d s at rest; target < 0.5 %%)\n",
                    "CPU of the process, share of one core", 100.0 * ticks / hz / seconds, measure);
        std::printf("%-44s %7.2f %%\n", "of it, the UI thread", 100.0 * uiTicks / hz / seconds);
        for (size_t i = 0; i < busiest.size() && i < 4 && busiest[i].first > 0; ++i)
            std::printf("  %7.2f %%  thread %s\n", 100.0 * busiest[i].first / hz / seconds,
                        qPrintable(busiest[i].second));
        std::printf("%-44s %7lld     (%.2f a second)\n", "frames drawn", frames,
                    double(frames) / seconds);
        std::printf("%-44s %s\n", "animations and timers running",
                    running.isEmpty() ? "none" : qPrintable(running));
        std::printf("%-44s %7.1f MB\n", "resident memory", residentKbOf(pid) / 1024.0);
        for (const auto& [kb, name] : residentByMapping(pid)) {
            if (top-- <= 0)
                break;
            std::printf("  %8.1f MB  %s\n", kb / 1024.0, name.c_str());
        }
        std::printf("%-44s %zu\n", "web engine helpers 3 s after sign-in", afterSignIn.size());
        for (const QByteArray& helper : afterSignIn)
            std::printf("  %s\n", helper.constData());
        const auto atRest = webEngineHelpers(pid);
        std::printf("%-44s %zu\n", "web engine helpers at rest", atRest.size());
        for (const QByteArray& helper : atRest)
            std::printf("  %s\n", helper.constData());
        status = 0;
    }();
    if (app.state() != QProcess::NotRunning)
        stop(app);
    x11.stop();
    QProcess::execute(vennari::test::worldScript("sandbox/sandbox"), {"stop", sandbox});
    QProcess::execute(vennari::test::worldScript("pulseaudio"), {"stop", sound});
    return status;
}
