#pragma once

// The real application binary signed in against a sandbox-like world on this process's own
// ports (the identity server, the GraphQL endpoint with the sandbox's fixture company, kamailio,
// rtpengine and two baresip far ends), and the helpers its end-to-end tests share. Each test
// file of the signed-in binary includes it; a fixture adjusts the world through the virtual
// hooks before it starts.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/services/appsync_ws_client.h"
#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/x11_desktop.h"
#include "tests/support/dns_answerer.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/tcp_proxy.h"

namespace vennari::signed_in {

using namespace std::chrono_literals;
namespace port = test::e2e_port;

constexpr const char* kApiKey = "signed-in-e2e-key";
inline const QString kFarEnd = "2000";
inline const QString kFarEndPassword = "far-end-pw";

inline QString portText(int offset) {
    return QString::number(test::e2ePort(offset));
}
inline QString localUrl(const char* scheme, int offset, const char* path) {
    return QString("%1://127.0.0.1:%2%3").arg(scheme, portText(offset), path);
}

// The RMS amplitude of each second of a WAV file, in the speech band (sox).
inline std::vector<double> levelsPerSecond(const QString& file) {
    QProcess length;
    length.start("soxi", {"-D", file});
    length.waitForFinished(10000);
    const int seconds = int(length.readAllStandardOutput().trimmed().toDouble());
    std::vector<double> levels;
    for (int second = 0; second < seconds; ++second) {
        QProcess stat;
        stat.start("sox", {file, "-n", "remix", "1", "trim", QString::number(second), "1", "sinc",
                           "300-3400", "stat"});
        stat.waitForFinished(10000);
        double rms = 0;
        for (const QString& line : QString::fromUtf8(stat.readAllStandardError()).split('\n'))
            if (line.startsWith("RMS     amplitude"))
                rms = line.section(':', 1).trimmed().toDouble();
        levels.push_back(rms);
    }
    return levels;
}

// "user:password" of every SIP account of the fixture, as kamailio takes them.
inline QString sipUsers(const QJsonObject& company) {
    QStringList users;
    for (const auto& value : company["sipAccounts"].toArray()) {
        const QJsonObject account = value.toObject();
        users << account["username"].toString() + ":" + account["password"].toString();
    }
    return users.join(' ');
}

// Changes the signed-in user's settings (the sandbox's user-1) in a company `fixture`.
inline void changeUserSettings(QJsonObject& fixture,
                               const std::function<void(QJsonObject& settings)>& change) {
    QJsonObject users = fixture["users"].toObject();
    QJsonObject user = users["user-1"].toObject();
    QJsonObject settings = user["userSettings"].toObject();
    change(settings);
    user["userSettings"] = settings;
    users["user-1"] = user;
    fixture["users"] = users;
}

inline QByteArray curl(const QStringList& arguments) {
    QProcess process;
    process.start("curl", QStringList{"-s", "-m", "5"} + arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

// One command to a far end's ctrl_tcp (`peer`: its SIP port's offset, port::kCaller or
// port::kFarEnd) as a netstring of JSON; what baresip printed for it once it answered ok (it
// answers after acting: a dial has then started), nothing when it refused or did not answer.
inline std::optional<QString> controlAnswer(const QString& command, const QString& params,
                                            int peer = port::kCaller) {
    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", static_cast<quint16>(test::e2ePort(peer + 2)));
    if (!tcp.waitForConnected(3000))
        return std::nullopt;
    const QByteArray json =
        QJsonDocument(QJsonObject{{"command", command}, {"params", params}, {"token", "t"}})
            .toJson(QJsonDocument::Compact);
    tcp.write(QByteArray::number(json.size()) + ":" + json + ",");
    // Call events come on the same connection: the answer is the frame marked as a response.
    QByteArray buffer;
    QDeadlineTimer deadline(10000);
    while (tcp.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        buffer += tcp.readAll();
        for (qsizetype colon = buffer.indexOf(':'); colon > 0; colon = buffer.indexOf(':')) {
            bool number = false;
            const qsizetype length = buffer.left(colon).toLongLong(&number);
            if (!number || buffer.size() < colon + length + 2)
                break;
            const QJsonObject frame =
                QJsonDocument::fromJson(buffer.mid(colon + 1, length)).object();
            buffer.remove(0, colon + length + 2);
            if (frame.value("response").toBool()) {
                if (!frame.value("ok").toBool())
                    return std::nullopt;
                return frame.value("data").toString();
            }
        }
        if (deadline.hasExpired())
            break;
    }
    return std::nullopt;
}
// The same to the caller, true once it answered ok. The test reads the outcome from the
// caller's log.
inline bool control(const QString& command, const QString& params) {
    return controlAnswer(command, params).has_value();
}

// The GraphQL bodies the sandbox received for `operation`, oldest first.
inline std::vector<QJsonObject> sentOperations(const QByteArray& requests,
                                               const QString& operation) {
    std::vector<QJsonObject> bodies;
    for (const auto& value : QJsonDocument::fromJson(requests).array()) {
        const QJsonObject body =
            QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
        if (body["query"].toString().contains(operation + "(input:"))
            bodies.push_back(body);
    }
    return bodies;
}

class SignedInApplication : public ::testing::Test {
protected:
    void SetUp() override {
        company = test::sandboxCompany();
        adjustCompany(company);
        const QString dir = world.path();
        for (const QByteArray& line :
             test::runWorldScript("keyring", {"start", dir + "/keyring"}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                bus = QString::fromLatin1(line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
        // A sound server with a speaker and a microphone, as the desktop has.
        for (const QByteArray& line :
             test::runWorldScript("pulseaudio", QStringList{"start", dir + "/pulse"} + soundDevices)
                 .split('\n'))
            if (line.startsWith("PULSE_SERVER="))
                pulseServer = QString::fromLatin1(line.mid(int(sizeof("PULSE_SERVER"))));
        test::runWorldScript("oidc/oidc", oidcStart(dir + "/oidc"));
        test::startGraphQLWith(dir + "/graphql", test::e2ePort(port::kGraphQL), kApiKey, company);

        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KAMAILIO_TCP_PORT", portText(port::kKamailioApp));
        env.insert("KAMAILIO_WS_PORT", portText(port::kKamailioApp + 1));
        env.insert("KAMAILIO_WSS_PORT", portText(port::kKamailioApp + 2));
        env.insert("KAMAILIO_USERS", sipUsers(company) + " " + kFarEnd + ":" + kFarEndPassword);
        env.insert("KAMAILIO_WS_REPLY_ALIAS", "1");
        env.insert("KAMAILIO_RTPENGINE", "1");
        env.insert("KAMAILIO_RTPENGINE_NG", "127.0.0.1:" + portText(port::kRtpengineNg));
        if (withCallRecords())
            env.insert("KAMAILIO_CALL_EVENTS", portText(port::kCallEvents));
        adjustPeers(env);
        auto relay = env;
        relay.insert("RTPENGINE_NG_PORT", portText(port::kRtpengineNg));
        relay.insert("RTPENGINE_PORT_MIN", portText(port::kRtpengineMediaFirst));
        relay.insert("RTPENGINE_PORT_MAX", portText(port::kRtpengineMediaLast));
        test::runWorldScript("rtpengine", {"start", dir + "/rtpengine"}, relay);
        relayEnvironment = relay;
        test::runWorldScript("kamailio", {"start", dir + "/kamailio"}, env);
        kamailioEnvironment = env;
        if (withCallRecords()) {
            callEvents.setProcessChannelMode(QProcess::MergedChannels);
            callEvents.start(
                "node", {test::worldScript("sandbox/callevents.js"), "--events-port",
                         portText(port::kCallEvents), "--graphql-port", portText(port::kGraphQL)});
            ASSERT_TRUE(callEvents.waitForStarted(5000));
        }

        const QString caller = company["caller"].toObject()["username"].toString();
        QString callerPassword;
        for (const auto& value : company["sipAccounts"].toArray())
            if (value.toObject()["username"].toString() == caller)
                callerPassword = value.toObject()["password"].toString();
        env.insert("BARESIP_USER", caller);
        env.insert("BARESIP_PASSWORD", callerPassword);
        env.insert("BARESIP_REGISTRAR", "127.0.0.1:" + portText(port::kKamailioApp));
        env.insert("BARESIP_SIP_PORT", portText(port::kCaller));
        env.insert("BARESIP_CTRL_PORT", portText(port::kCaller + 2));
        env.insert("BARESIP_RTP_PORTS", QString::fromStdString(test::e2ePortRange(
                                            port::kBaresipRtpFirst, port::kBaresipRtpFirst + 49)));
        adjustCaller(env);
        test::runWorldScript("baresip", {"start", dir + "/caller"}, env);
        env.remove("BARESIP_REGINT");

        // The far end the dial pad calls: it answers at once and plays its tone.
        env.insert("BARESIP_USER", kFarEnd);
        env.insert("BARESIP_PASSWORD", kFarEndPassword);
        env.insert("BARESIP_SIP_PORT", portText(port::kFarEnd));
        env.insert("BARESIP_CTRL_PORT", portText(port::kFarEnd + 2));
        env.insert("BARESIP_RTP_PORTS", QString::fromStdString(test::e2ePortRange(
                                            port::kBaresipRtpFirst + 50, port::kBaresipRtpLast)));
        adjustFarEnd(env);
        test::runWorldScript("baresip", {"start", dir + "/farend"}, env);
    }
    // The identity provider's start in `folder`: its client's redirect is this process's own
    // port, not the registered 4000, so that worlds side by side each sign in.
    static QStringList oidcStart(const QString& folder) {
        return {"start", folder, portText(port::kOidc), "3600", portText(port::kSignInRedirect)};
    }
    // What a fixture changes in the sandbox's company before the world starts.
    virtual void adjustCompany(QJsonObject&) {}
    // What a fixture changes in the settings of kamailio and both far ends before they start.
    virtual void adjustPeers(QProcessEnvironment&) {}
    // What a fixture changes in the caller's baresip settings before it starts.
    virtual void adjustCaller(QProcessEnvironment&) {}
    // Whether the SIP edge tells the GraphQL endpoint of its calls (scripts/world/sandbox/
    // callevents.js), which then files each ended call's row of the call log and its record, as
    // the service and the sandbox do. Without it, only the rows a fixture gives are there.
    virtual bool withCallRecords() const { return false; }
    // What a fixture changes in the far end's baresip settings (after the caller's) before it
    // starts.
    virtual void adjustFarEnd(QProcessEnvironment&) {}
    void TearDown() override {
        // A failed run's whole output where VENNARI_E2E_OUTPUT names a file, to be read after.
        if (HasFailure() && qEnvironmentVariableIsSet("VENNARI_E2E_OUTPUT"))
            if (QFile file(qEnvironmentVariable("VENNARI_E2E_OUTPUT"));
                file.open(QIODevice::WriteOnly))
                file.write(out + app.readAll());
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(10000))
                app.kill();
        }
        if (callEvents.state() != QProcess::NotRunning) {
            callEvents.terminate();
            callEvents.waitForFinished(5000);
        }
        const QString dir = world.path();
        // A failed test ends with what its peers last said: a call that was not answered, or
        // answered without audio, says which of them stopped there.
        if (HasFailure())
            for (const char* log : {"farend/baresip.log", "caller/baresip.log",
                                    "kamailio/kamailio.log", "rtpengine/rtpengine.log"})
                if (QFile file(dir + "/" + log); file.open(QIODevice::ReadOnly)) {
                    const qint64 size = file.size();
                    file.seek(std::max<qint64>(0, size - 6000));
                    std::fprintf(stderr, "--- the last lines of %s:\n%s\n", log,
                                 file.readAll().constData());
                }
        if (!realtimeWorld.isEmpty())
            QProcess::execute(test::worldScript("appsync/appsync"), {"stop", realtimeWorld});
        if (!mediaWorld.isEmpty())
            QProcess::execute(test::worldScript("sandbox/media"), {"stop", mediaWorld});
        QProcess::execute(test::worldScript("baresip"), {"stop", dir + "/farend"});
        QProcess::execute(test::worldScript("baresip"), {"stop", dir + "/caller"});
        QProcess::execute(test::worldScript("kamailio"), {"stop", dir + "/kamailio"});
        QProcess::execute(test::worldScript("rtpengine"), {"stop", dir + "/rtpengine"});
        QProcess::execute(test::worldScript("graphql/graphql"), {"stop", dir + "/graphql"});
        QProcess::execute(test::worldScript("oidc/oidc"), {"stop", dir + "/oidc"});
        QProcess::execute(test::worldScript("keyring"), {"stop", dir + "/keyring"});
        QProcess::execute(test::worldScript("pulseaudio"), {"stop", dir + "/pulse"});
    }

    void start() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.remove("XDG_DATA_HOME");
        // Its own runtime folder: the single-instance lock and socket live there, and the test
        // environment sets none, so every binary on the machine (another clone's tests too)
        // would meet in /tmp/runtime-<user>, and a start beside another's would hand over to it
        // and end without a word.
        env.insert("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")));
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + portText(port::kDevTools));
        env.insert("VENNARI_IDENTITY_BASE_URL", localUrl("http", port::kOidc, ""));
        env.insert("VENNARI_SIGN_IN_REDIRECT_PORT", portText(port::kSignInRedirect));
        // The browser extension's server too: two worlds side by side would meet on its default.
        env.insert("VENNARI_BROWSER_EXTENSION_PORT", portText(port::kBrowserExtension));
        env.insert("VENNARI_GRAPHQL_HTTP_ENDPOINT", localUrl("http", port::kGraphQL, "/graphql"));
        env.insert("VENNARI_GRAPHQL_API_KEY", kApiKey);
        // No real-time simulator here: the feeds' connections fail and are only logged.
        env.insert("VENNARI_GRAPHQL_REALTIME_ENDPOINT",
                   localUrl("ws", port::kAppSync, "/graphql/realtime"));
        env.insert("VENNARI_SIP_WSS_URL", localUrl("wss", port::kKamailioApp + 2, "/ws"));
        env.insert("VENNARI_SIP_CA_FILE", world.path() + "/kamailio/cert.pem");
        env.insert("VENNARI_NETWORK_PROBE_HOST", "localhost");
        env.insert("VENNARI_UI_TEST_DRIVER", "1");
        env.insert("VENNARI_UI_TEST_SHOTS", shots());
        env.insert("PULSE_SERVER", pulseServer);
        for (const QString& key : overrides.keys())
            env.insert(key, overrides.value(key));
        appEnvironment = env;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        const QString binary = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari";
        if (wrapper.isEmpty())
            app.start(binary, {});
        else
            app.start("unshare", wrapper + QStringList{binary});
        ASSERT_TRUE(app.waitForStarted(5000));
    }
    // Log text, for the checks where the line itself is what support reads (each caller says so).
    bool waitFor(const char* line, std::chrono::milliseconds limit) {
        return test::waitUntil(
            [&] {
                out += app.readAll();
                // log is the behaviour: as its callers say
                return out.contains(line);
            },
            limit);
    }
    // Once the application has reported `event` (app_binary_driver.h, holdsEvent).
    bool waitForEvent(const QString& event, std::chrono::milliseconds limit) {
        return reportedSince(0, event, limit);
    }
    bool reportedSince(qsizetype from, const QString& event,
                       std::chrono::milliseconds limit = 15s) {
        return test::UiDriver(app, out).reportedSince(from, event, limit);
    }
    // The first event since `from` whose name matches `pattern` whole ("call ids (\\S+) (\\S*)").
    QRegularExpressionMatch reportedMatching(qsizetype from, const QString& pattern,
                                             std::chrono::milliseconds limit = 15s) {
        return test::UiDriver(app, out).reportedMatching(from, QRegularExpression(pattern), limit);
    }
    QString callerLog() const { return peerLog("caller"); }
    QString peerLog(const QString& peer) const {
        QFile file(world.path() + "/" + peer + "/baresip.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // After the sign-in page of the binary's web view, the application state holder's sign-in.
    // The start opens its databases first, which on cores and a disk shared with builds took
    // over 30 s once.
    void signIn() {
        ASSERT_TRUE(waitForEvent("sign-in shown", 60s)) << out.constData();
        ASSERT_TRUE(test::signInAsTheDemoUser(app, out, test::e2ePort(port::kDevTools)))
            << out.constData();
    }
    // The binary's UI test driver (app_binary_driver.h).
    bool ui(const QString& command, const QString& answer, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(app, out).ui(command, answer, limit);
    }
    // Where the binary's "grab" saves the window's frames: the tests' screenshots.
    static QString shots() {
        const QString folder = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/screenshots";
        QDir().mkpath(folder);
        return folder;
    }
    bool grab(const QString& name) {
        return ui("grab " + name, "grabbed " + name) &&
               QFile::exists(shots() + "/" + name + ".png");
    }
    // The window's frame once it is at rest (a panel's slide, a card's entrance, a list settling
    // on its row have run), or after a few seconds while something keeps drawing (a spinner): the
    // picture is for a reader, not a check.
    bool grabAtRest(const QString& name) {
        test::UiDriver(app, out).atRest();
        return grab(name);
    }
    // Once the window has drawn nothing new for a moment: what moved has stopped.
    bool atRest(std::chrono::milliseconds limit = 5s) {
        return test::UiDriver(app, out).atRest(400ms, limit);
    }
    bool atRestIn(const QString& name, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(app, out).atRestIn(name, limit);
    }
    bool tap(const QString& name, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(app, out).tap(name, limit);
    }
    bool shows(const QString& name, const QString& text, std::chrono::milliseconds limit = 10s) {
        return test::UiDriver(app, out).shows(name, text, limit);
    }
    bool openThenTap(const QString& opener, const QString& item,
                     std::chrono::milliseconds limit = 30s) {
        return test::UiDriver(app, out).openThenTap(opener, item, limit);
    }
    // The bodies of `operation` the sandbox has received, once there is one (15 s at most).
    std::vector<QJsonObject> sent(const char* operation) {
        std::vector<QJsonObject> found;
        test::waitUntil(
            [&] {
                out += app.readAll();
                found = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                       operation);
                return !found.empty();
            },
            15s);
        return found;
    }
    // Posts part of the sandbox's data to the GraphQL endpoint; the endpoint's answer.
    QByteArray postData(const QJsonObject& data) {
        return curl({"-XPOST", "--data-binary",
                     QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)),
                     localUrl("http", port::kGraphQL, "/__data")});
    }
    // The sandbox's contacts and one of the user's own, "Fara End" (demo-far), whose number is
    // the far end (the demo company keeps only the product's own contacts); true once posted.
    bool postContactsWithTheFarEnd() {
        QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                 "/scripts/world/sandbox/fixtures/contacts.json");
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray contacts = data["contacts"].toArray();
        contacts.append(QJsonObject{
            {"id", "demo-far"},
            {"firstName", "Fara"},
            {"lastName", "End"},
            {"type", "Private"},
            {"entity", "Local"},
            {"createdByUserId", "user-1"},
            {"phones", QJsonArray{QJsonObject{{"name", "Main"}, {"number", kFarEnd}}}}});
        data["contacts"] = contacts;
        return postData(data).contains("contacts");
    }
    // Logging switched on from the side menu (Ctrl+D on the open menu lists the developer
    // options), at `level` ("INFO", "WARN", ...), on the developer options' page. The menu is
    // opened once: a second tap on its button while it slides in would close it again.
    void switchLoggingOn(const QString& level) {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto menuShown = [&](std::chrono::milliseconds limit) {
                    return ui("text menuLogOut", "text menuLogOut", limit);
                };
                return menuShown(1s) || (tap("sideMenuButton", 3s) && menuShown(6s));
            },
            30s))
            << out.constData();
        ASSERT_TRUE(ui("keys Ctrl+D", "pressed Ctrl+D")) << out.constData();
        ASSERT_TRUE(tap("settingsRow_developer")) << out.constData();
        ASSERT_TRUE(waitForEvent("page /settings/developer-options", 10s));
        ASSERT_TRUE(tap("level_" + level)) << out.constData();
    }
    // A link opened by a second start of the binary, which hands it to the running one.
    void openLink(const QString& link) {
        QProcess second;
        auto env = appEnvironment;
        env.remove("VENNARI_UI_TEST_DRIVER");
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", {link});
        ASSERT_TRUE(second.waitForStarted(5000));
        ASSERT_TRUE(second.waitForFinished(20000)) << second.readAll().constData();
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
    }
    bool wroteSince(qsizetype from, const char* line, std::chrono::milliseconds limit = 15s) {
        return test::UiDriver(app, out).wroteSince(from, line, limit);
    }
    // Once registered, 2000 on the dial pad and the call button: the far end answers.
    void callTheFarEnd() {
        ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
        for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
            ASSERT_TRUE(tap(key)) << key << "\n" << out.constData();
        ASSERT_TRUE(tap("callButton")) << out.constData();
        ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    }
    // How long the call on screen has lasted by its own timer, in seconds; -1 while none shows.
    int callSeconds() {
        const QStringList parts =
            test::UiDriver(app, out).ask("text callTimerText").section(' ', 2).split(':');
        int seconds = 0;
        for (const QString& part : parts)
            seconds = seconds * 60 + part.toInt();
        return parts.size() >= 2 ? seconds : -1;
    }
    // Once the call on screen has gone on for `seconds` more by its timer: what its media carries
    // meanwhile (a recording's length, a far end's hearing) takes that long. False when no call
    // timer shows, or when it stops.
    bool callGoesOnFor(int seconds) {
        const int from = callSeconds();
        return from >= 0 && test::waitUntil([&] { return callSeconds() >= from + seconds; },
                                            std::chrono::seconds(seconds * 3 + 10));
    }
    // From the call screen's ADD tile to `number` typed on the panel's keypad and dialled: the
    // second call of a merge.
    void addToTheCall(const std::string& number) {
        ASSERT_TRUE(tap("actionAddToCall")) << out.right(3000).constData();
        ASSERT_TRUE(tap("transferTab_2"));
        for (char digit : number)
            ASSERT_TRUE(tap(QString("keypadKey_") + digit)) << digit;
        ASSERT_TRUE(tap("transferNumberAction"));
    }

    // The sandbox's media service on this test's port, known to the GraphQL endpoint (where its
    // files are served and stored) and to the application.
    void startMediaService() {
        mediaWorld = world.path() + "/media";
        QString base, ca;
        for (const QByteArray& line :
             test::runWorldScript("sandbox/media",
                                  {"start", mediaWorld, portText(port::kSandboxMedia)})
                 .split('\n')) {
            if (line.startsWith("MEDIA_BASE_URL="))
                base = QString::fromLatin1(line.mid(int(sizeof("MEDIA_BASE_URL"))));
            if (line.startsWith("MEDIA_CA_FILE="))
                ca = QString::fromLatin1(line.mid(int(sizeof("MEDIA_CA_FILE"))));
        }
        ASSERT_FALSE(base.isEmpty()) << "the media service did not start";
        const QJsonObject media{{"mediaBase", base}, {"mediaFolder", mediaWorld + "/stored"}};
        ASSERT_TRUE(
            curl({"-XPOST", "--data-binary", QJsonDocument(media).toJson(QJsonDocument::Compact),
                  localUrl("http", port::kGraphQL, "/__data")})
                .contains("mediaBase"));
        overrides.insert("VENNARI_MEDIA_BASE_URL", base);
        overrides.insert("VENNARI_MEDIA_CA_FILE", ca);
    }

    // The real-time simulator on this test's port, for the application's feeds to open on at
    // sign-in; the test then publishes what the service would.
    void startRealtimeSimulator() {
        realtimeWorld = world.path() + "/appsync";
        test::runWorldScript("appsync/appsync",
                             {"start", realtimeWorld, portText(port::kAppSync), kApiKey});
        // The service keeps the messages it publishes: a conversation's pages hold them.
        const QJsonObject relays{
            {"channelMessageSubscription", localUrl("http", port::kGraphQL, "/__channel-message")}};
        ASSERT_TRUE(curl({"-XPOST", "-H", "content-type: application/json", "--data-binary",
                          QString::fromUtf8(QJsonDocument(relays).toJson(QJsonDocument::Compact)),
                          localUrl("http", port::kAppSync, "/__relay")})
                        .contains("channelMessageSubscription"));
    }
    // Once the application's feeds are all open on the simulator.
    bool feedsLive(std::chrono::milliseconds limit = 30s) {
        return waitForEvent("feeds live", limit);
    }
    // Started, signed in and on the home page.
    void signInOnHome() {
        start();
        signIn();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    }
    // Started, signed in, registered and on the dial pad with its number field empty.
    void signInOnTheDialPad() {
        start();
        signIn();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
        ASSERT_TRUE(shows("numberField", "")) << out.constData();
    }
    // The feeds' simulator started, then signed in and on the dial pad with every feed open.
    void signInOnTheLiveFeeds() {
        startRealtimeSimulator();
        start();
        signIn();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
        ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    }
    // An SMS `id` from `from` in conversation `channel`, published on the feed as the service does.
    void receiveSms(const QString& id, const QString& channel, const QString& from,
                    const QString& body) {
        const QJsonObject published =
            publish("channelMessageSubscription", inboundSms(id, channel, from, body));
        ASSERT_FALSE(published.contains("errors")) << QJsonDocument(published).toJson().constData();
    }
    // The service's event of an SMS `id` received now in conversation `channel` from `from`, its
    // direction written "in" as the service writes it.
    static QJsonObject inboundSms(const QString& id, const QString& channel, const QString& from,
                                  const QString& body) {
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        return QJsonObject{
            {"eventType", "message_created"},
            {"customerId", "customer-1"},
            {"userId", "user-1"},
            {"createdAt", now},
            {"channelMessageId", id},
            {"message", QJsonObject{{"msgId", id},
                                    {"direction", "in"},
                                    {"msgFrom", from},
                                    {"body", body},
                                    {"createdOn", now}}},
            {"channelMessage",
             QJsonObject{
                 {"id", id}, {"channel", channel}, {"direction", "in"}, {"createdAt", now}}}};
    }
    // One event published on a feed (a field of the schema's Subscription type) through the
    // simulator's publish mutation with the sandbox's key, as the service publishes it. The
    // simulator's answer: its "data", or its "errors" when it refused the event.
    QJsonObject publish(const QString& feed, const QJsonObject& event) {
        const QJsonObject body{
            {"query", QString("mutation P($p: AWSJSON!) { publish_%1(payload: $p) { __typename } }")
                          .arg(feed)},
            {"variables", QJsonObject{{"p", QString::fromUtf8(QJsonDocument(event).toJson(
                                                QJsonDocument::Compact))}}}};
        return QJsonDocument::fromJson(
                   curl({"-XPOST", "-H", "content-type: application/json", "-H",
                         QString("x-api-key: ") + kApiKey, "--data-binary",
                         QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                         localUrl("http", port::kAppSync, "/graphql")}))
            .object();
    }

    // Set before SetUp(): the sound server's devices in place of one speaker and one microphone.
    QStringList soundDevices;
    // Set before start(): what the application's environment takes in place of the defaults.
    QProcessEnvironment overrides;
    // What kamailio was started with, for a test that restarts it.
    QProcessEnvironment kamailioEnvironment;
    void restartKamailio() {
        const QString folder = world.path() + "/kamailio";
        QProcess::execute(test::worldScript("kamailio"), {"stop", folder});
        test::runWorldScript("kamailio", {"start", folder}, kamailioEnvironment);
    }
    // What rtpengine was started with, for a test that restarts it.
    QProcessEnvironment relayEnvironment;
    // Stops rtpengine and starts it again: it forgets every call it carried.
    void restartRelay() {
        const QString folder = world.path() + "/rtpengine";
        QProcess::execute(test::worldScript("rtpengine"), {"stop", folder});
        test::runWorldScript("rtpengine", {"start", folder}, relayEnvironment);
    }
    // Set before start(): unshare's arguments, for a binary started in a namespace of its own.
    QStringList wrapper;
    QProcessEnvironment appEnvironment;
    // The media service's folder, once a test started it.
    QString mediaWorld;
    // The real-time simulator's folder, once a test started it.
    QString realtimeWorld;
    QJsonObject company;
    QTemporaryDir world;
    QTemporaryDir home;
    QString bus;
    QString pulseServer;
    QProcess app;
    QProcess callEvents;  // the relay of withCallRecords()
    QByteArray out;
};

// The end of the binary's output without the UI driver's own lines, for a failure's message: a
// wait that polls a control fills the output with its answers.
inline QByteArray logTail(const QByteArray& out, qsizetype bytes = 4000) {
    QByteArray kept;
    for (const QByteArray& line : out.split('\n'))
        if (!line.startsWith("vennari: ui "))
            kept += line + '\n';
    return kept.right(bytes);
}

// The demo user's recorded call with Elena Garcia (gen-ucd-372) as its row of the call log; the
// sandbox's call_details.json holds its record, summary and transcription.
inline QJsonObject elenaGarciaCallRow() {
    return {{"id", "gen-ucd-372"},
            {"call_id", "gen-call-372"},
            {"vennari_user_id", "user-1"},
            {"user_name", "Avery Agent"},
            {"user_number", "+14155550100"},
            {"contact_name", "Elena Garcia"},
            {"contact_number", "+14155561227"},
            {"direction", "outbound"},
            {"call_type", "external"},
            {"duration", 911},
            {"is_missed_call", false},
            {"is_recorded", true},
            {"recording_duration", 911},
            {"created_on", "2026-12-15T00:59:00.000Z"},
            {"answered_on", "2026-12-15T00:59:00.000Z"}};
}

// The sandbox's conversations (threads and their messages) in the company's fixture.
inline void addConversations(QJsonObject& fixture) {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/messages.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object();
    for (const QString& key : messages.keys())
        fixture[key] = messages[key];
}

// Faults of the network, the services and the disk under the signed-in binary, each made for
// real: a TCP proxy of the test's own between the binary and the real-time simulator, the
// sandbox's switches, SIGKILL, and a data folder on a small tmpfs of the binary's own (a mount
// namespace of its own: nothing else sees it). The sandbox holds its conversations and call log.
class SignedInUnderFaults : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                   "/scripts/world/sandbox/fixtures/history.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        fixture["callLogs"] = QJsonDocument::fromJson(file.readAll()).object()["callLogs"];
    }
    QByteArray graphql(const QString& path, const QJsonObject& body = {}) {
        const QString url = localUrl("http", port::kGraphQL, path.toUtf8().constData());
        if (body.isEmpty())
            return curl({url});
        return curl({"-XPOST", "--data-binary",
                     QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), url});
    }
    // How many requests for `field` the GraphQL endpoint has answered or is answering.
    int requestsFor(const QString& field) {
        int count = 0;
        for (const auto& value : QJsonDocument::fromJson(graphql("/__requests")).array())
            if (value.toObject()["body"].toString().contains(field))
                ++count;
        return count;
    }
    bool homeHolds(const QByteArray& text) const {
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
        return false;
    }
    QString dataFolder() const { return home.path() + "/.local/share/Vennari"; }
    // The next start() runs the binary with its data folder on a tmpfs that holds what the
    // folder held and is then filled to the last byte.
    void onAFullDisk() {
        const QString script = QStringLiteral(
            "set -e; data=$1; saved=$2; shift 2; cp -a \"$data\" \"$saved\"; "
            "mount -t tmpfs -o size=$(( $(du -sk \"$saved\" | cut -f1) + 1024 ))k tmpfs \"$data\"; "
            "cp -a \"$saved\"/. \"$data\"/; "
            "dd if=/dev/zero of=\"$data/filler\" bs=4k 2>/dev/null || true; "
            "df -k \"$data\" | tail -n 1 >&2; exec \"$@\"");
        wrapper = {"-m", "sh", "-c", script, "sh", dataFolder(), world.path() + "/data-before"};
    }
};

}  // namespace vennari::signed_in
