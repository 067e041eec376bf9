// The real executable's signed-in start: against the tests' identity server, private keyring and
// GraphQL endpoint (as the sign-in end-to-end test has them), signs in once through the binary's
// own web view, then starts it N times with the stored token and reports the time from spawn to
// its first drawn frame and to the home screen; then the resident memory of one start left at
// the home screen (--settle=S seconds, 60 unless told), with the shared libraries holding the
// most of it (--top=K, 12 unless told). --runs=N sets the number of starts (10 unless told).
// No registrar runs: the account's registration fails and is retried, as off the network.
// --desktop runs every start on an X server of its own (Xvfb and openbox) in place of the
// offscreen platform.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <utility>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/x11_desktop.h"
#include "tests/support/e2e_world.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/world_scripts.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace port = vennari::test::e2e_port;

constexpr const char* kApiKey = "signed-in-bench-key";
constexpr const char* kFirstFrame = "vennari: first frame";
constexpr const char* kHome = "Router: STATE CHANGED → /vuruzev";

QString portText(int offset) {
    return QString::number(vennari::test::e2ePort(offset));
}

class World {
public:
    World() {
        using vennari::test::runWorldScript;
        const QString dir = _world.path();
        for (const QByteArray& line :
             runWorldScript("keyring", {"start", dir + "/keyring"}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                _bus = QString::fromLatin1(line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
        runWorldScript("oidc/oidc", {"start", dir + "/oidc", portText(port::kOidc)});
        vennari::test::startGraphQLWith(dir + "/graphql", vennari::test::e2ePort(port::kGraphQL),
                                        kApiKey, vennari::test::sandboxCompany());
    }
    ~World() {
        using vennari::test::worldScript;
        const QString dir = _world.path();
        QProcess::execute(worldScript("graphql/graphql"), {"stop", dir + "/graphql"});
        QProcess::execute(worldScript("oidc/oidc"), {"stop", dir + "/oidc"});
        QProcess::execute(worldScript("keyring"), {"stop", dir + "/keyring"});
    }

    // Every later start opens its window on `desktop`'s X server; false when it did not start.
    bool useDesktop() {
        _desktop = true;
        _desktopEnv = QProcessEnvironment::systemEnvironment();
        return _x11.start(_desktopEnv);
    }

    // Starts the binary with this world's settings and `home` as its home folder. The sign-in
    // start runs the UI test driver, which reports the "signed in" event the sign-in waits for;
    // the measured starts run without it.
    void start(QProcess& app, bool uiDriver = false) const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (_desktop)
            for (const char* key : {"DISPLAY", "QT_QPA_PLATFORM"})
                env.insert(key, _desktopEnv.value(key));
        env.insert("VENNARI_STARTUP_PROBE", "1");
        if (uiDriver)
            env.insert("VENNARI_UI_TEST_DRIVER", "1");
        env.insert("HOME", _home.path());
        env.remove("XDG_DATA_HOME");
        env.insert("XDG_RUNTIME_DIR", vennari::test::makeRuntimeFolder(_home.filePath("runtime")));
        env.insert("DBUS_SESSION_BUS_ADDRESS", _bus);
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + portText(port::kDevTools));
        env.insert("VENNARI_IDENTITY_BASE_URL", "http://127.0.0.1:" + portText(port::kOidc));
        env.insert("VENNARI_NETWORK_PROBE_HOST", "localhost");
        env.insert("VENNARI_GRAPHQL_HTTP_ENDPOINT",
                   "http://127.0.0.1:" + portText(port::kGraphQL) + "/graphql");
        env.insert("VENNARI_GRAPHQL_API_KEY", kApiKey);
        env.insert("VENNARI_SIP_WSS_URL",
                   "wss://127.0.0.1:" + portText(port::kKamailioApp + 2) + "/ws");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VENNARI_RUNNER_PATH), {});
    }

private:
    QTemporaryDir _world;
    QTemporaryDir _home;
    QString _bus;
    bool _desktop = false;
    QProcessEnvironment _desktopEnv;
    vennari::test::X11Desktop _x11;
};

// When `app`'s output first held each of `lines`, in ms after `start`; -1 for those not seen
// within 30 s. `out` gathers the output.
std::vector<double> waitForLines(QProcess& app, QByteArray& out, Clock::time_point start,
                                 const std::vector<const char*>& lines) {
    std::vector<double> at(lines.size(), -1);
    const auto deadline = Clock::now() + 30s;
    size_t left = lines.size();
    while (left > 0 && Clock::now() < deadline && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(20);
        out += app.readAll();
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (size_t i = 0; i < lines.size(); ++i)
            if (at[i] < 0 && out.contains(lines[i])) {
                at[i] = now;
                --left;
            }
    }
    return at;
}

void stop(QProcess& app) {
    app.terminate();
    if (!app.waitForFinished(15000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

double percentile(const std::vector<double>& sorted, double share) {
    size_t rank = size_t(share * double(sorted.size()) + 0.999999);
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

struct Resident {
    long totalKb = 0;
    std::vector<std::pair<long, std::string>> byFile;  // largest first
};

// The process's resident memory by mapping from /proc/<pid>/smaps: each file's mappings summed,
// anonymous memory, the heap and the stacks under their own names.
Resident residentOf(qint64 pid) {
    QFile smaps(QString("/proc/%1/smaps").arg(pid));
    Resident result;
    if (!smaps.open(QIODevice::ReadOnly))
        return result;
    std::map<std::string, long> sums;
    std::string current;
    for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
        if (line.startsWith("Rss:")) {
            const long kb = std::strtol(line.constData() + 4, nullptr, 10);
            sums[current] += kb;
            result.totalKb += kb;
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':'))
            current = fields.size() >= 6 ? fields[5].toStdString() : "[anonymous]";
    }
    for (const auto& [name, kb] : sums)
        result.byFile.emplace_back(kb, name);
    std::sort(result.byFile.rbegin(), result.byFile.rend());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int settle = 60;
    int top = 12;
    bool desktop = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--desktop") == 0)
            desktop = true;
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        if (std::strncmp(argv[i], "--settle=", 9) == 0)
            settle = std::max(0, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--top=", 6) == 0)
            top = std::max(0, std::atoi(argv[i] + 6));
    }
    if (!qEnvironmentVariableIsSet("VENNARI_SOURCE_DIR"))
        qputenv("VENNARI_SOURCE_DIR", VENNARI_SOURCE_DIR_DEFAULT);
    QCoreApplication loop(argc, argv);
    World world;
    if (desktop && !world.useDesktop()) {
        std::fprintf(stderr, "the X server did not start\n");
        return 1;
    }

    {
        QProcess app;
        QByteArray out;
        world.start(app, true);
        const bool signedIn =
            vennari::test::signInAsTheDemoUser(app, out, vennari::test::e2ePort(port::kDevTools)) &&
            waitForLines(app, out, Clock::now(), {kHome})[0] >= 0;
        stop(app);
        if (!signedIn) {
            std::fprintf(stderr, "the first start did not sign in:\n%s\n", out.constData());
            return 1;
        }
    }

    std::vector<double> frame, home;
    for (int i = 0; i < runs; ++i) {
        QProcess app;
        QByteArray out;
        const auto start = Clock::now();
        world.start(app);
        const auto at = waitForLines(app, out, start, {kFirstFrame, kHome});
        stop(app);
        if (at[0] < 0 || at[1] < 0 || out.contains("Router: STATE CHANGED → /login")) {
            std::fprintf(stderr, "a signed-in start did not reach the home screen:\n%s\n",
                         out.constData());
            return 1;
        }
        frame.push_back(at[0]);
        home.push_back(at[1]);
    }
    std::sort(frame.begin(), frame.end());
    std::sort(home.begin(), home.end());

    QProcess idle;
    QByteArray out;
    world.start(idle);
    if (waitForLines(idle, out, Clock::now(), {kHome})[0] < 0)
        return 1;
    const auto until = Clock::now() + std::chrono::seconds(settle);
    while (Clock::now() < until) {
        idle.waitForReadyRead(200);
        idle.readAll();
    }
    const Resident resident = residentOf(idle.processId());
    stop(idle);

    std::printf("%-40s %9s %9s %9s %9s   (%d runs)\n", "measure (signed in)", "median", "p90",
                "min", "max", runs);
    std::printf("%-40s %7.1fms %7.1fms %7.1fms %7.1fms   (target < 300 ms at p90)\n",
                desktop ? "spawn to first frame (X window)" : "spawn to first frame (offscreen)",
                percentile(frame, 0.5), percentile(frame, 0.9), frame.front(), frame.back());
    std::printf("%-40s %7.1fms %7.1fms %7.1fms %7.1fms\n", "spawn to the home screen",
                percentile(home, 0.5), percentile(home, 0.9), home.front(), home.back());
    std::printf("%-40s %7.1fMB   (%d s at the home screen; target < 120 MB)\n", "resident memory",
                resident.totalKb / 1024.0, settle);
    for (int i = 0; i < top && i < int(resident.byFile.size()); ++i)
        std::printf("  %8.1f MB  %s\n", resident.byFile[size_t(i)].first / 1024.0,
                    resident.byFile[size_t(i)].second.c_str());
    long web = 0;
    for (const auto& [kb, name] : resident.byFile)
        if (name.find("WebEngine") != std::string::npos ||
            name.find("WebChannel") != std::string::npos)
            web += kb;
    std::printf("%-40s %7.1fMB\n", "of it, the web engine's libraries", web / 1024.0);
    return 0;
}
