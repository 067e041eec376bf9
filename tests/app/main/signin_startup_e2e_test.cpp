// The real application binary's way in, against the tests' OpenID provider and a private
// keyring: without a stored token the splash leads to the sign-in page (through the sign-out),
// the identity server's form is filled in the binary's own web view (driven over the web
// engine's remote debugging port), and the home screen follows; a second start with the stored
// token goes from the splash straight to the home screen, and a third one loads the web engine
// only when the sign-out needs a web page. No web engine process stays once sign-in is done.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <map>
#include <vector>

#include "app/managers/token_manager.h"
#include "tests/app/main/app_binary_driver.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The provider's port is this test process's own (tests/support/e2e_world.h).
std::string oidcPort() {
    return std::to_string(test::e2ePort(test::e2e_port::kOidc));
}
const std::string& issuer() {
    static const std::string url = "http://127.0.0.1:" + oidcPort();
    return url;
}
// The web engine's debugging port and the sign-in's redirect port: this process's own too.
int devToolsPort() {
    return test::e2ePort(test::e2e_port::kDevTools);
}
int redirectPort() {
    return test::e2ePort(test::e2e_port::kSignInRedirect);
}
constexpr const char* kPassword = "Bin+pw&e2e%1";
constexpr const char* kApiKey = "signin-e2e-key";

QByteArray runScript(const QString& script, const QStringList& arguments) {
    return test::runWorldScript(script, arguments);
}
QString scriptPath(const QString& relative) {
    return test::worldScript(relative);
}

class SignInStartup : public ::testing::Test {
protected:
    void SetUp() override {
        const QString dir = world.path();
        for (const QByteArray& line : runScript("keyring", {"start", dir + "/keyring"}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                bus = QString::fromLatin1(line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
        // Its client's redirect is this process's own port, not the registered 4000, so that a
        // test beside it can sign in too.
        runScript("oidc/oidc", {"start", dir + "/oidc", QString::fromStdString(oidcPort()), "3600",
                                QString::number(redirectPort())});
        // The signed-in user is fetched after sign-in: without one the application signs out.
        test::startGraphQLWith(dir + "/graphql", test::e2ePort(test::e2e_port::kGraphQL), kApiKey,
                               test::sandboxCompany());
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(10000))
                app.kill();
        }
        const QString dir = world.path();
        QProcess::execute(scriptPath("graphql/graphql"), {"stop", dir + "/graphql"});
        QProcess::execute(scriptPath("oidc/oidc"), {"stop", dir + "/oidc"});
        QProcess::execute(scriptPath("keyring"), {"stop", dir + "/keyring"});
    }

    void start() {
        out.clear();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.remove("XDG_DATA_HOME");
        // Its own runtime folder, where the single-instance lock lives: in the shared default
        // (/tmp/runtime-<user>) a start beside another test's binary hands over to it and ends.
        env.insert("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")));
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString("127.0.0.1:%1").arg(devToolsPort()));
        env.insert("VENNARI_IDENTITY_BASE_URL", QString::fromStdString(issuer()));
        env.insert("VENNARI_SIGN_IN_REDIRECT_PORT", QString::number(redirectPort()));
        env.insert("VENNARI_NETWORK_PROBE_HOST", "localhost");
        env.insert(
            "VENNARI_GRAPHQL_HTTP_ENDPOINT",
            QString("http://127.0.0.1:%1/graphql").arg(test::e2ePort(test::e2e_port::kGraphQL)));
        env.insert("VENNARI_GRAPHQL_API_KEY", kApiKey);
        env.insert("VENNARI_UI_TEST_DRIVER", "1");
        // No registrar here: the account's registration fails on a port of this process, and
        // never reaches a running sandbox.
        env.insert(
            "VENNARI_SIP_WSS_URL",
            QString("wss://127.0.0.1:%1/ws").arg(test::e2ePort(test::e2e_port::kKamailioApp + 2)));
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
    // The presence updates the GraphQL endpoint received for `userId` with `status` (any, when
    // empty).
    int presenceSent(const QString& userId, const QString& status) {
        QProcess curl;
        curl.start("curl", {"-s", "-m", "5",
                            QString("http://127.0.0.1:%1/__requests")
                                .arg(test::e2ePort(test::e2e_port::kGraphQL))});
        curl.waitForFinished(10000);
        int count = 0;
        for (const auto& value : QJsonDocument::fromJson(curl.readAllStandardOutput()).array()) {
            const QJsonObject body =
                QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
            if (!body["query"].toString().contains("updateUserPresenceStatus"))
                continue;
            const QString variables =
                QString::fromUtf8(QJsonDocument(body["variables"].toObject()).toJson());
            if ((userId.isEmpty() || variables.contains(userId)) &&
                (status.isEmpty() || variables.contains(status)))
                ++count;
        }
        return count;
    }
    // Whether the running binary has `library` mapped.
    bool maps(const char* library) const {
        QFile file(QString("/proc/%1/maps").arg(app.processId()));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(library);
    }
    // How many of the running binary's descendants are web engine processes.
    int webEngineProcesses() const {
        std::map<qint64, std::vector<qint64>> children;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + entry + "/stat");
            if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The fields after the command's name (which may hold spaces): state, then parent.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1)
                children[fields[1].toLongLong()].push_back(entry.toLongLong());
        }
        int count = 0;
        for (std::vector<qint64> queue{app.processId()}; !queue.empty();) {
            const qint64 next = queue.back();
            queue.pop_back();
            for (const qint64 child : children[next]) {
                QFile command(QString("/proc/%1/cmdline").arg(child));
                count += command.open(QIODevice::ReadOnly) &&
                         command.readAll().contains("QtWebEngineProcess");
                queue.push_back(child);
            }
        }
        return count;
    }
    bool tap(const QString& name, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(app, out).tap(name, limit);
    }
    void stop() {
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(15000));
        EXPECT_EQ(app.exitCode(), 0);
    }

    QTemporaryDir world;
    QTemporaryDir home;
    QString bus;
    QProcess app;
    QByteArray out;
};

TEST_F(SignInStartup, SplashSignInHomeThenWithTheStoredTokenSplashHome) {
    start();
    // No stored token: the start goes to the sign-in page, not through a signed-in start.
    ASSERT_TRUE(waitForEvent("sign-in shown", 50s)) << out.constData();
    EXPECT_FALSE(test::holdsEvent(out, "signed in")) << out.constData();
    EXPECT_TRUE(test::waitUntil([&] { return webEngineProcesses() > 0; }, 20s))
        << "the sign-in page runs in a web engine process";
    // The identity server's sign-in form, then its consent form, each submitted once.
    QNetworkAccessManager network;
    const QString fill = test::fillSignInForm("agent@example.test", QString::fromLatin1(kPassword));
    ASSERT_TRUE(test::fillSignInPages(
        network, devToolsPort(), fill,
        [&] {
            out += app.readAll();
            return test::holdsEvent(out, "page /vuruzev");
        },
        60s))
        << out.constData();
    // Signed in through the exchanged token (the keyring holds it, below); the password is
    // among the secrets the console and the files are searched for.
    EXPECT_TRUE(test::holdsEvent(out, "signed in"));
    // Once signed in, the sign-in page's web view has gone, and no web engine process stays.
    EXPECT_TRUE(test::waitUntil([&] { return webEngineProcesses() == 0; }, 20s))
        << webEngineProcesses() << " web engine processes stay after sign-in";
    // Signed in, the user is set available at the service, for the user the token names.
    const QString userId = "user-1";  // agent@example.test's
    EXPECT_TRUE(test::waitUntil([&] { return presenceSent(userId, "available") >= 1; }, 10s))
        << out.constData();
    EXPECT_EQ(presenceSent({}, {}), presenceSent(userId, "available"))
        << "presence updates only for the signed-in user, only available";
    stop();
    out += app.readAll();
    // The log files' line of each arrival on the home screen, one a "page /vuruzev" event.
    const QRegularExpression homeLine("Router: STATE CHANGED → /vuruzev @");
    const int firstRunHomes = test::countEvents(out, "page /vuruzev");

    // Neither the console nor the log files hold the password or a token (the stored token is
    // read back from the keyring here).
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
    auto stored = test::runTask(TokenManager::create({})->loadToken(), 15s);
    ASSERT_TRUE(stored) << "the token is in the keyring";
    std::vector<QByteArray> secrets = {kPassword};
    for (const std::string* text : {&stored->accessToken, &stored->refreshToken, &stored->idToken})
        if (text->size() > 8)
            secrets.push_back(QByteArray::fromStdString(*text));
    EXPECT_GE(secrets.size(), 3u);
    int files = 0;
    QDirIterator it(home.path(), {"APP_*", "SIP_*"},
                    QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        ++files;
        for (const QByteArray& secret : secrets)
            EXPECT_FALSE(text.contains(secret)) << file.fileName().toStdString();
    }
    EXPECT_GT(files, 0);
    for (const QByteArray& secret : secrets)
        // log is the behaviour: the console never shows a credential
        EXPECT_FALSE(out.contains(secret)) << "the console holds a secret";

    // The stored token is good for an hour: the splash goes straight to the home screen.
    start();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    EXPECT_TRUE(test::holdsEvent(out, "signed in")) << out.constData();
    EXPECT_FALSE(test::holdsEvent(out, "page /login")) << out.constData();
    EXPECT_FALSE(test::holdsEvent(out, "sign-in shown")) << out.constData();
    // SIGTERM right after the home screen came up: exit 0, and the files hold the lines of this
    // second run up to the home screen (written out at exit, not only by the drain timer).
    stop();
    QByteArray logs;
    QDirIterator logFiles(home.path(), {"APP_*"},
                          QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (logFiles.hasNext()) {
        QFile file(logFiles.next());
        if (file.open(QIODevice::ReadOnly))
            logs += file.readAll();
    }
    out += app.readAll();
    const int secondRunHomes = test::countEvents(out, "page /vuruzev");
    EXPECT_GE(secondRunHomes, 1) << "the home screen in the second run";
    EXPECT_EQ(QString::fromUtf8(logs).count(homeLine), firstRunHomes + secondRunHomes)
        << "both runs' lines reached the files";
    EXPECT_TRUE(logs.contains("Startup: Auth OK → Navigating to KEYPAD"));

    // Signed in, the start loads no web engine; the side menu's sign-out opens it, and its web
    // views end the identity server's session and show its sign-in page again.
    start();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    EXPECT_FALSE(maps("libQt6WebEngineCore")) << "the web engine before a page needs it";
    EXPECT_FALSE(maps("libvennari_web_view"));
    ASSERT_TRUE(tap("sideMenuButton")) << out.constData();
    // The menu slides in: a tap before its row is there is lost, so it is tapped again.
    ASSERT_TRUE(test::UiDriver(app, out).openThenTap("menuLogOut", "logoutDialogConfirm"))
        << out.constData();
    EXPECT_TRUE(waitForEvent("sign-out completes after the identity server's signed-out page", 30s))
        << out.constData();
    ASSERT_TRUE(waitForEvent("sign-in shown", 30s)) << out.constData();
    QNetworkAccessManager pages;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const auto& target : test::devToolsTargets(pages, devToolsPort()))
                if (target.toObject()["url"].toString().contains("/interaction/"))
                    return true;
            return false;
        },
        30s))
        << "the sign-in page's web view shows the identity server's form";
    EXPECT_TRUE(maps("libQt6WebEngineCore"));
    EXPECT_TRUE(maps("libvennari_web_view"));
    out += app.readAll();
    // log is the behaviour: Qt's own warning is the only sign of contexts shared too late
    EXPECT_FALSE(out.contains("Qt WebEngine seems to be initialized from a plugin"))
        << "the contexts are shared before the application object exists";
    stop();
}

}  // namespace
}  // namespace vennari
