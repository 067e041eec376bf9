// The signed-in binary's world and its helpers, compiled once rather than in each of its test
// files.
#include "tests/app/main/signed_in_world.h"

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
#include <cstring>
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
#include "tests/support/loopback_http.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/tcp_proxy.h"
#include "tests/support/world_scripts.h"

namespace vennari::signed_in {

// The callers add to the offset, not to the finished port, so a neighbour such as kKamailioApp + 1
// goes through test::e2ePort too. Text, because environment variables, script arguments and URLs
// take it that way.
QString portText(int offset) {
    return QString::number(test::e2ePort(offset));
}

// The path is appended as given and needs its own leading slash. An empty one leaves the bare
// scheme, host and port, as the identity base URL in start() wants.
QString localUrl(const char* scheme, int offset, const char* path) {
    return QString("%1://127.0.0.1:%2%3").arg(scheme, portText(offset), path);
}

// One RMS level for each whole second of the file's first channel, measured between 300 and 3400
// Hz, so index 2 holds the level from 2 s to 3 s. The fraction at the end is dropped: 3.7 s give
// three levels. When soxi prints no length the result is empty.
std::vector<double> levelsPerSecond(const QString& file) {
    QProcess length;
    length.start("soxi", {"-D", file});
    length.waitForFinished(10000);
    const int seconds = int(length.readAllStandardOutput().trimmed().toDouble());
    std::vector<double> levels;
    for (int second = 0; second < seconds; ++second) {
        // sox writes no audio here (-n); its stat effect reports on standard error, which is why
        // that channel is read below.
        QProcess stat;
        stat.start("sox", {file, "-n", "remix", "1", "trim", QString::number(second), "1", "sinc",
                           "300-3400", "stat"});
        stat.waitForFinished(10000);
        // Stays 0 when sox prints no RMS line, so the second still takes its place in the vector
        // and the later indexes keep their meaning.
        double rms = 0;
        for (const QString& line : QString::fromUtf8(stat.readAllStandardError()).split('\n'))
            if (line.startsWith("RMS     amplitude"))
                rms = line.section(':', 1).trimmed().toDouble();
        levels.push_back(rms);
    }
    return levels;
}

// Pairs of name:password with a space between them, the form SetUp hands on in KAMAILIO_USERS,
// where it appends the far end's own pair.
QString sipUsers(const QJsonObject& company) {
    QStringList users;
    for (const auto& value : company["sipAccounts"].toArray()) {
        const QJsonObject account = value.toObject();
        users << account["username"].toString() + ":" + account["password"].toString();
    }
    return users.join(' ');
}

// toObject() returns copies, so a change made in `settings` reaches the fixture only by writing
// each level back, from the innermost outwards. Leaving out one of these assignments would lose
// the change silently.
void changeUserSettings(QJsonObject& fixture,
                        const std::function<void(QJsonObject& settings)>& change) {
    QJsonObject users = fixture["users"].toObject();
    QJsonObject user = users["user-1"].toObject();
    QJsonObject settings = user["userSettings"].toObject();
    change(settings);
    user["userSettings"] = settings;
    users["user-1"] = user;
    fixture["users"] = users;
}

// A failure gives an empty answer, not an error, so callers look for something they expect in the
// text. When the request made in this process yields nothing, control falls through to the curl
// program, which gets the same arguments.
QByteArray curl(const QStringList& arguments) {
    // The two forms the tests use most, a GET and a POST of text or of a file's bytes, to the
    // world's own servers: answered in this process. Anything else goes to curl itself.
    if (arguments.size() == 1)
        if (auto answer = test::loopbackRequest("GET", arguments.front()))
            return *std::move(answer);
    if (arguments.size() == 4 && arguments[0] == "-XPOST" && arguments[1] == "--data-binary") {
        // As with curl's own --data-binary, a leading '@' names a file whose bytes are the body.
        // `read` keeps a file that did not open from being posted here as an empty body.
        QByteArray body = arguments[2].toUtf8();
        bool read = true;
        if (body.startsWith('@')) {
            QFile file(QString::fromUtf8(body.mid(1)));
            read = file.open(QIODevice::ReadOnly);
            body = file.readAll();
        }
        // curl's type for --data-binary.
        if (read)
            if (auto answer = test::loopbackRequest("POST", arguments[3], body,
                                                    "application/x-www-form-urlencoded"))
                return *std::move(answer);
    }
    QProcess process;
    process.start("curl", QStringList{"-s", "-m", "5"} + arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

// Sends one command to a baresip's control port, which SetUp puts two offsets above the peer's SIP
// port. No connection, no response in time, or a response that is not ok gives nullopt; an ok
// response without data gives an empty string that still counts as an answer.
std::optional<QString> controlAnswer(const QString& command, const QString& params, int peer) {
    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", static_cast<quint16>(test::e2ePort(peer + 2)));
    if (!tcp.waitForConnected(3000))
        return std::nullopt;
    const QByteArray json =
        QJsonDocument(QJsonObject{{"command", command}, {"params", params}, {"token", "t"}})
            .toJson(QJsonDocument::Compact);
    // The frames are netstrings: byte length, colon, payload, comma. The seven bytes {"a":1}
    // travel as 7:{"a":1}, and the length counts UTF-8 bytes, not characters, because `json` is a
    // QByteArray.
    tcp.write(QByteArray::number(json.size()) + ":" + json + ",");
    // Call events come on the same connection: the answer is the frame marked as a response.
    QByteArray buffer;
    QDeadlineTimer deadline(10000);
    // Each wait gets only what is left of the ten seconds, so a steady flow of call events cannot
    // stretch the total.
    while (tcp.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        buffer += tcp.readAll();
        // One read may bring several frames or part of one. Complete frames are taken off the
        // front of the buffer, and an unfinished rest stays there for the next read.
        for (qsizetype colon = buffer.indexOf(':'); colon > 0; colon = buffer.indexOf(':')) {
            bool number = false;
            const qsizetype length = buffer.left(colon).toLongLong(&number);
            // The 2 stands for the colon and the closing comma: for 7:{"a":1}, the colon is at
            // index 1, so the frame is whole at 1 + 7 + 2 = 10 bytes.
            if (!number || buffer.size() < colon + length + 2)
                break;
            const QJsonObject frame =
                QJsonDocument::fromJson(buffer.mid(colon + 1, length)).object();
            // Removed before it is examined, so an event that is not the response is simply
            // dropped and the loop goes on with the frame behind it.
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

// For commands whose answer text does not matter: true also for an accepted command that returned
// no data.
bool control(const QString& command, const QString& params) {
    return controlAnswer(command, params).has_value();
}

// `requests` is the GraphQL server's list from /__requests. Each entry carries its body as a
// string of JSON, hence the second parse inside the loop. The bodies keep the order of the list.
std::vector<QJsonObject> sentOperations(const QByteArray& requests, const QString& operation) {
    std::vector<QJsonObject> bodies;
    for (const auto& value : QJsonDocument::fromJson(requests).array()) {
        const QJsonObject body =
            QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
        // The "(input:" right after the name keeps a longer name from matching: updateUser does
        // not find updateUserSettings(input:. An operation written with another first argument is
        // not found.
        if (body["query"].toString().contains(operation + "(input:"))
            bodies.push_back(body);
    }
    return bodies;
}

// Starts the world's servers and the two baresips, but not the application: a test does that with
// start(), after any further preparation. The company is adjusted first because the GraphQL data,
// the proxy's users and the caller's account are all taken from it.
void SignedInApplication::SetUp() {
    company = test::sandboxCompany();
    adjustCompany(company);
    const QString dir = world.path();
    // sizeof of the name counts its terminating zero, which makes up for the '=':
    // sizeof("PULSE_SERVER") is 13, so mid(13) begins at the value. Cutting by length, not by
    // splitting at '=', keeps a bus address that itself contains '='.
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

    // One environment is built up through the rest of SetUp and passed from peer to peer, so what
    // is set for kamailio is still there when the baresips start, unless it is overwritten or
    // removed.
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
    // Called after the defaults, so a fixture can replace them, and before the copies are made, so
    // its changes reach kamailio and the relay now as well as in restartKamailio() and
    // restartRelay().
    adjustPeers(env);
    // The relay listens for control messages on the same port that kamailio was given in
    // KAMAILIO_RTPENGINE_NG. The two must agree, or calls get no media relay.
    auto relay = env;
    relay.insert("RTPENGINE_NG_PORT", portText(port::kRtpengineNg));
    relay.insert("RTPENGINE_PORT_MIN", portText(port::kRtpengineMediaFirst));
    relay.insert("RTPENGINE_PORT_MAX", portText(port::kRtpengineMediaLast));
    test::runWorldScript("rtpengine", {"start", dir + "/rtpengine"}, relay);
    relayEnvironment = relay;
    test::runWorldScript("kamailio", {"start", dir + "/kamailio"}, env);
    kamailioEnvironment = env;
    // A direct child process, unlike the peers started by scripts, so TearDown ends it through the
    // QProcess and not with a stop command.
    if (withCallRecords()) {
        callEvents.setProcessChannelMode(QProcess::MergedChannels);
        callEvents.start("node",
                         {test::worldScript("sandbox/callevents.js"), "--events-port",
                          portText(port::kCallEvents), "--graphql-port", portText(port::kGraphQL)});
        ASSERT_TRUE(callEvents.waitForStarted(5000));
    }

    // The fixture names the caller only by its user name; its password comes from the matching SIP
    // account and stays empty when there is none.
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
    // The baresips share one range of RTP ports: the caller takes the first 50, first to first +
    // 49, and the far end the rest from first + 50. Overlapping halves could make the two compete
    // for a port.
    env.insert("BARESIP_RTP_PORTS", QString::fromStdString(test::e2ePortRange(
                                        port::kBaresipRtpFirst, port::kBaresipRtpFirst + 49)));
    // After the caller's defaults, so a fixture can override them. The far end is started from the
    // same environment and inherits whatever is not set again below.
    adjustCaller(env);
    test::runWorldScript("baresip", {"start", dir + "/caller"}, env);
    // A registration interval chosen for the caller must not carry over to the far end.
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

// The redirect port has to be the one start() gives the binary in VENNARI_SIGN_IN_REDIRECT_PORT,
// since the sign-in comes back to it.
QStringList SignedInApplication::oidcStart(const QString& folder) {
    return {"start", folder, portText(port::kOidc), "3600", portText(port::kSignInRedirect)};
}

// gtest also runs this after a SetUp that failed halfway, so each process is checked before it is
// ended. The application goes first, while its servers are still there, and the peers' logs are
// read before their stop scripts run.
void SignedInApplication::TearDown() {
    // A failed run's whole output where VENNARI_E2E_OUTPUT names a file, to be read after.
    if (HasFailure() && qEnvironmentVariableIsSet("VENNARI_E2E_OUTPUT"))
        if (QFile file(qEnvironmentVariable("VENNARI_E2E_OUTPUT")); file.open(QIODevice::WriteOnly))
            file.write(out + app.readAll());
    // A polite end first; the kill is for an application that has not quit after ten seconds.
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
        for (const char* log : {"farend/baresip.log", "caller/baresip.log", "kamailio/kamailio.log",
                                "rtpengine/rtpengine.log"})
            if (QFile file(dir + "/" + log); file.open(QIODevice::ReadOnly)) {
                // At most the last 6000 bytes: a log of 10000 is read from 4000, and one of 2000
                // from 0, because max() catches the negative offset.
                const qint64 size = file.size();
                file.seek(std::max<qint64>(0, size - 6000));
                std::fprintf(stderr, "--- the last lines of %s:\n%s\n", log,
                             file.readAll().constData());
            }
    // Empty unless startRealtimeSimulator() or startMediaService() ran in this test.
    if (!realtimeWorld.isEmpty())
        QProcess::execute(test::worldScript("appsync/appsync"), {"stop", realtimeWorld});
    if (!mediaWorld.isEmpty())
        QProcess::execute(test::worldScript("sandbox/media"), {"stop", mediaWorld});
    // The folders must be the ones SetUp passed to "start". Exit codes are ignored, so a peer that
    // is already gone does not keep the others from being stopped.
    QProcess::execute(test::worldScript("baresip"), {"stop", dir + "/farend"});
    QProcess::execute(test::worldScript("baresip"), {"stop", dir + "/caller"});
    QProcess::execute(test::worldScript("kamailio"), {"stop", dir + "/kamailio"});
    QProcess::execute(test::worldScript("rtpengine"), {"stop", dir + "/rtpengine"});
    QProcess::execute(test::worldScript("graphql/graphql"), {"stop", dir + "/graphql"});
    QProcess::execute(test::worldScript("oidc/oidc"), {"stop", dir + "/oidc"});
    QProcess::execute(test::worldScript("keyring"), {"stop", dir + "/keyring"});
    QProcess::execute(test::worldScript("pulseaudio"), {"stop", dir + "/pulse"});
}

// Runs the binary on the world that SetUp built. Everything is handed over through its
// environment, so anything that fills `overrides` or `wrapper` has to come before this call.
void SignedInApplication::start() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt prefers XDG_DATA_HOME to HOME for its data folder. Removing it keeps what the application
    // stores inside this test's own home, where homeHolds() searches.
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
    // Last, so an override wins over any value set above.
    for (const QString& key : overrides.keys())
        env.insert(key, overrides.value(key));
    // Kept for openLink(), whose second process has to find the same runtime folder.
    appEnvironment = env;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    const QString binary = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari";
    // With a wrapper, unshare runs the wrapper's command and the binary's path comes as its last
    // argument; see onAFullDisk().
    if (wrapper.isEmpty())
        app.start(binary, {});
    else
        app.start("unshare", wrapper + QStringList{binary});
    ASSERT_TRUE(app.waitForStarted(5000));
}

// Finds the text anywhere in the output, also in what was written before the call, since the
// search begins at 0.
bool SignedInApplication::waitFor(const char* line, std::chrono::milliseconds limit) {
    // Each look searches only where the line may start: what came since, and a line cut by the
    // output's end.
    const qsizetype length = qsizetype(std::strlen(line));
    qsizetype next = 0;
    return test::waitUntil(
        [&] {
            out += app.readAll();
            // log is the behaviour: as its callers say
            if (out.indexOf(line, next) >= 0)
                return true;
            // Steps back by one byte less than the line's length: with 100 bytes of output and a
            // line of 10, the next look begins at 91, so the nine bytes that may be the line's
            // start are searched again.
            next = std::max(next, out.size() - length + 1);
            return false;
        },
        limit);
}

// Counts from the start of the output, so an event that has already happened satisfies it at once.
// For one that can happen more than once, take out.size() before the action and use
// reportedSince().
bool SignedInApplication::waitForEvent(const QString& event, std::chrono::milliseconds limit) {
    return reportedSince(0, event, limit);
}

// `from` is a byte offset into `out`. Offsets taken before restartSignedIn() mean nothing
// afterwards, because it empties `out`.
bool SignedInApplication::reportedSince(qsizetype from, const QString& event,
                                        std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).reportedSince(from, event, limit);
}

QRegularExpressionMatch SignedInApplication::reportedMatching(qsizetype from,
                                                              const QString& pattern,
                                                              std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).reportedMatching(from, QRegularExpression(pattern), limit);
}

// The peer is the name of its folder in the world, "caller" or "farend". A log that cannot be
// opened reads as empty, so a wait for a line in it just goes on.
QString SignedInApplication::peerLog(const QString& peer) const {
    QFile file(world.path() + "/" + peer + "/baresip.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A failed ASSERT leaves only this function, not the test. Callers check HasFatalFailure() before
// they go on.
void SignedInApplication::signIn() {
    ASSERT_TRUE(waitForEvent("sign-in shown", 60s)) << out.constData();
    ASSERT_TRUE(test::signInAsTheDemoUser(app, out, test::e2ePort(port::kDevTools)))
        << out.constData();
}

bool SignedInApplication::ui(const QString& command, const QString& answer,
                             std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).ui(command, answer, limit);
}

// The same folder goes to the binary in VENNARI_UI_TEST_SHOTS, and grab() looks for the image in
// it.
QString SignedInApplication::shots() {
    const QString folder = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/screenshots";
    QDir().mkpath(folder);
    return folder;
}

// Needs both the driver's answer and the image on disk.
bool SignedInApplication::grab(const QString& name) {
    return ui("grab " + name, "grabbed " + name) && QFile::exists(shots() + "/" + name + ".png");
}

// The result of the wait is not used: a screen that keeps moving is still photographed, which
// helps to see why.
bool SignedInApplication::grabAtRest(const QString& name) {
    test::UiDriver(app, out).atRest();
    return grab(name);
}

bool SignedInApplication::atRest(std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).atRest(400ms, limit);
}

bool SignedInApplication::atRestIn(const QString& name, std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).atRestIn(name, limit);
}

bool SignedInApplication::tap(const QString& name, std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).tap(name, limit);
}

bool SignedInApplication::shows(const QString& name, const QString& text,
                                std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).shows(name, text, limit);
}

bool SignedInApplication::openThenTap(const QString& opener, const QString& item,
                                      std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).openThenTap(opener, item, limit);
}

// Returns as soon as one matching request is there, or an empty list after 15 s. A test that
// expects several must wait for the number itself. Each look reads the server's whole list, so
// `found` is replaced, not added to.
std::vector<QJsonObject> SignedInApplication::sent(const char* operation) {
    std::vector<QJsonObject> found;
    test::waitUntil(
        [&] {
            out += app.readAll();
            found =
                sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), operation);
            return !found.empty();
        },
        15s);
    return found;
}

// A compact JSON object begins with '{', so curl() cannot take the text for an '@' file name.
// Callers check for one of the posted keys in the reply to know that it was accepted.
QByteArray SignedInApplication::postData(const QJsonObject& data) {
    return curl({"-XPOST", "--data-binary",
                 QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)),
                 localUrl("http", port::kGraphQL, "/__data")});
}

// Posts the sandbox's full contact list with one more entry, whose number is the far end's user
// name. False when the fixture cannot be read or the reply does not name the contacts.
bool SignedInApplication::postContactsWithTheFarEnd() {
    QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
             "/scripts/world/sandbox/fixtures/contacts.json");
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray contacts = data["contacts"].toArray();
    contacts.append(
        QJsonObject{{"id", "demo-far"},
                    {"firstName", "Fara"},
                    {"lastName", "End"},
                    {"type", "Private"},
                    {"entity", "Local"},
                    {"createdByUserId", "user-1"},
                    {"phones", QJsonArray{QJsonObject{{"name", "Main"}, {"number", kFarEnd}}}}});
    data["contacts"] = contacts;
    return postData(data).contains("contacts");
}

void SignedInApplication::switchLoggingOn(const QString& level) {
    // The menu may be open already, so the button is tapped only when the log-out entry is not
    // shown. The pair is repeated because a tap can come before the screen is ready for it.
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

// Starts the binary a second time with a link, as the desktop does. Sharing the runtime folder of
// the first, it meets the running instance, hands the link over and exits with 0. It therefore
// needs start() to have run, and a second instance that stays open fails the 20 s wait.
void SignedInApplication::openLink(const QString& link) {
    QProcess second;
    auto env = appEnvironment;
    // Only the first instance is to be driven by the test.
    env.remove("VENNARI_UI_TEST_DRIVER");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", {link});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(20000)) << second.readAll().constData();
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
}

bool SignedInApplication::wroteSince(qsizetype from, const char* line,
                                     std::chrono::milliseconds limit) {
    return test::UiDriver(app, out).wroteSince(from, line, limit);
}

// Dials 2000 on the keypad, which has to be on the screen. Both events are searched for from the
// start of the output, so this suits the first call after a start.
void SignedInApplication::callTheFarEnd() {
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key << "\n" << out.constData();
    ASSERT_TRUE(tap("callButton")) << out.constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
}

// The driver's answer repeats the command's two words before the text, so section(' ', 2) leaves
// the timer alone. 01:05 gives 1 * 60 + 5 = 65 and 1:00:05 gives 3605; an answer without a colon,
// as when no timer is shown, gives -1.
int SignedInApplication::callSeconds() {
    const QStringList parts =
        test::UiDriver(app, out).ask("text callTimerText").section(' ', 2).split(':');
    int seconds = 0;
    for (const QString& part : parts)
        seconds = seconds * 60 + part.toInt();
    return parts.size() >= 2 ? seconds : -1;
}

// Measured by the call's own timer, not by the test's clock: from 5 with three seconds asked, it
// waits until the timer reads 8. The limit leaves room for a slow machine, here 3 * 3 + 10 = 19 s.
// Without a timer at the start it is false at once.
bool SignedInApplication::callGoesOnFor(int seconds) {
    const int from = callSeconds();
    return from >= 0 && test::waitUntil([&] { return callSeconds() >= from + seconds; },
                                        std::chrono::seconds(seconds * 3 + 10));
}

// Needs a call on the screen, and returns once the number is chosen; whether the second call is
// answered is for the test to wait for.
void SignedInApplication::addToTheCall(const std::string& number) {
    ASSERT_TRUE(tap("actionAddToCall")) << out.right(3000).constData();
    ASSERT_TRUE(tap("transferTab_2"));
    for (char digit : number)
        ASSERT_TRUE(tap(QString("keypadKey_") + digit)) << digit;
    ASSERT_TRUE(tap("transferNumberAction"));
}

// To be called before start(), which is where `overrides` is read. The folder is noted before the
// script runs, so TearDown stops the service even if a later step here fails.
void SignedInApplication::startMediaService() {
    mediaWorld = world.path() + "/media";
    QString base, ca;
    for (const QByteArray& line :
         test::runWorldScript("sandbox/media", {"start", mediaWorld, portText(port::kSandboxMedia)})
             .split('\n')) {
        if (line.startsWith("MEDIA_BASE_URL="))
            base = QString::fromLatin1(line.mid(int(sizeof("MEDIA_BASE_URL"))));
        if (line.startsWith("MEDIA_CA_FILE="))
            ca = QString::fromLatin1(line.mid(int(sizeof("MEDIA_CA_FILE"))));
    }
    ASSERT_FALSE(base.isEmpty()) << "the media service did not start";
    // The GraphQL service has to know the media service's address and storage folder as well as
    // the application does.
    const QJsonObject media{{"mediaBase", base}, {"mediaFolder", mediaWorld + "/stored"}};
    ASSERT_TRUE(
        curl({"-XPOST", "--data-binary", QJsonDocument(media).toJson(QJsonDocument::Compact),
              localUrl("http", port::kGraphQL, "/__data")})
            .contains("mediaBase"));
    overrides.insert("VENNARI_MEDIA_BASE_URL", base);
    overrides.insert("VENNARI_MEDIA_CA_FILE", ca);
}

// start() points the binary at this port in any case, so the simulator should be up before the
// application first connects its feeds.
void SignedInApplication::startRealtimeSimulator() {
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

bool SignedInApplication::feedsLive(std::chrono::milliseconds limit) {
    return waitForEvent("feeds live", limit);
}

// Home folder and keyring stay as they were, so the application is expected to come up signed in
// and no signIn() follows. `out` is emptied first: otherwise the page event of the earlier run
// would end the wait at once.
void SignedInApplication::restartSignedIn() {
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    out.clear();
    test::UiDriver::restarted(app);
    start();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 60s)) << out.constData();
}

void SignedInApplication::signInOnHome() {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
}

void SignedInApplication::signInOnTheDialPad() {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(shows("numberField", "")) << out.constData();
}

// The simulator comes before the application, so that the feeds' first connections find it.
void SignedInApplication::signInOnTheLiveFeeds() {
    startRealtimeSimulator();
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
}

// Checks that the simulator took the message, not that the application has shown it; a test waits
// for that on its own.
void SignedInApplication::receiveSms(const QString& id, const QString& channel, const QString& from,
                                     const QString& body) {
    const QJsonObject published =
        publish("channelMessageSubscription", inboundSms(id, channel, from, body));
    ASSERT_FALSE(published.contains("errors")) << QJsonDocument(published).toJson().constData();
}

// The same id stands in the event, the message and the channel message, and one timestamp serves
// all three, so that they describe a single message.
QJsonObject SignedInApplication::inboundSms(const QString& id, const QString& channel,
                                            const QString& from, const QString& body) {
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
         QJsonObject{{"id", id}, {"channel", channel}, {"direction", "in"}, {"createdAt", now}}}};
}

// The feed's name becomes part of the mutation's, as in publish_channelMessageSubscription.
// AWSJSON carries JSON as a string, so the event is serialised on its own before it goes into the
// body. A reply that is not JSON gives an empty object.
QJsonObject SignedInApplication::publish(const QString& feed, const QJsonObject& event) {
    const QJsonObject body{
        {"query",
         QString("mutation P($p: AWSJSON!) { publish_%1(payload: $p) { __typename } }").arg(feed)},
        {"variables", QJsonObject{{"p", QString::fromUtf8(QJsonDocument(event).toJson(
                                            QJsonDocument::Compact))}}}};
    return QJsonDocument::fromJson(
               curl({"-XPOST", "-H", "content-type: application/json", "-H",
                     QString("x-api-key: ") + kApiKey, "--data-binary",
                     QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                     localUrl("http", port::kAppSync, "/graphql")}))
        .object();
}

// Starts again in the same folder with the environment saved by SetUp, so ports, users and a
// fixture's adjustPeers() settings are unchanged. The stop has to finish first because the new
// process takes the same ports.
void SignedInApplication::restartKamailio() {
    const QString folder = world.path() + "/kamailio";
    QProcess::execute(test::worldScript("kamailio"), {"stop", folder});
    test::runWorldScript("kamailio", {"start", folder}, kamailioEnvironment);
}

void SignedInApplication::restartRelay() {
    const QString folder = world.path() + "/rtpengine";
    QProcess::execute(test::worldScript("rtpengine"), {"stop", folder});
    test::runWorldScript("rtpengine", {"start", folder}, relayEnvironment);
}

// The UI driver's own lines are dropped before the cut, so they do not use up the bytes kept for
// the application's log. The cut counts bytes, and the first line may be incomplete.
QByteArray logTail(const QByteArray& out, qsizetype bytes) {
    QByteArray kept;
    for (const QByteArray& line : out.split('\n'))
        if (!line.startsWith("vennari: ui "))
            kept += line + '\n';
    return kept.right(bytes);
}

// The pattern is tried on the whole line, and only then is the line shortened to 300 bytes; a
// match further along still counts though it is not printed. When there is too much, the latest
// lines are kept.
QByteArray linesMatching(const QByteArray& out, qsizetype from, const QRegularExpression& told) {
    QByteArray lines;
    for (const QByteArray& line : out.mid(from).split('\n'))
        if (told.match(QString::fromUtf8(line)).hasMatch())
            lines += line.left(300) + '\n';
    return lines.right(12000);
}

QJsonObject elenaGarciaCallRow() {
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

// A top-level key that the fixture already has is replaced, not merged. A failed ASSERT ends only
// this function.
void addConversations(QJsonObject& fixture) {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/messages.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object();
    for (const QString& key : messages.keys())
        fixture[key] = messages[key];
}

// Written back level by level, as in changeUserSettings(), because toObject() returns copies.
void setUserRole(QJsonObject& fixture, const QString& role) {
    QJsonObject users = fixture["users"].toObject();
    QJsonObject me = users["user-1"].toObject();
    me["role"] = role;
    users["user-1"] = me;
    fixture["users"] = users;
}

// Every supervisor session request since the GraphQL server started, oldest first as listed there,
// and no others. A start reads "initiate WHISPER user-1/camp-call-demo-3", an end begins with
// "stop", and a change of mode has the new mode alone in front.
QStringList supervisorSessionRequests() {
    QStringList seen;
    const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
    for (const auto& value : QJsonDocument::fromJson(requests).array()) {
        const QJsonObject body =
            QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
        const QString query = body["query"].toString();
        const QJsonObject input = body["variables"].toObject()["input"].toObject();
        const QString ids = input["managerId"].toString() + "/" + input["destCallId"].toString();
        if (query.contains("initiateMWB("))
            seen << "initiate " + input["mode"].toString() + " " + ids;
        else if (query.contains("modifyMWB("))
            seen << input["mode"].toString() + " " + ids;
        else if (query.contains("stopMWB("))
            seen << "stop " + input["mode"].toString() + " " + ids;
    }
    return seen;
}

// Only the call logs are taken from the history fixture; its other parts stay out of this world.
void SignedInUnderFaults::adjustCompany(QJsonObject& fixture) {
    addConversations(fixture);
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/history.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    fixture["callLogs"] = QJsonDocument::fromJson(file.readAll()).object()["callLogs"];
}

// An empty body means a GET, so this cannot post an empty object.
QByteArray SignedInUnderFaults::graphql(const QString& path, const QJsonObject& body) {
    const QString url = localUrl("http", port::kGraphQL, path.toUtf8().constData());
    if (body.isEmpty())
        return curl({url});
    return curl({"-XPOST", "--data-binary",
                 QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), url});
}

// Counts requests, not occurrences, and looks at the whole body as text: a longer field name that
// contains `field`, or a variable with that text, counts too.
int SignedInUnderFaults::requestsFor(const QString& field) {
    int count = 0;
    for (const auto& value : QJsonDocument::fromJson(graphql("/__requests")).array())
        if (value.toObject()["body"].toString().contains(field))
            ++count;
    return count;
}

// Searches the raw bytes of each readable file under the test's home. Hidden entries are included
// because applications keep their data in folders such as .local and .config. Text that is stored
// compressed or encrypted is not found.
bool SignedInApplication::homeHolds(const QByteArray& text) const {
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// Only prepares `wrapper`, so it comes before start(), and the data folder must exist by then for
// the script to copy it.
void SignedInUnderFaults::onAFullDisk() {
    // Copies the data aside, mounts a tmpfs over the folder, copies the data back and fills the
    // rest. The size is the data's plus 1024 KiB, so 3000 KiB get 4024. dd ends with an error once
    // the disk is full, and "|| true" keeps set -e from stopping there. exec puts the binary in
    // the shell's place, so terminate() reaches it directly.
    const QString script = QStringLiteral(
        "set -e; data=$1; saved=$2; shift 2; cp -a \"$data\" \"$saved\"; "
        "mount -t tmpfs -o size=$(( $(du -sk \"$saved\" | cut -f1) + 1024 ))k tmpfs \"$data\"; "
        "cp -a \"$saved\"/. \"$data\"/; "
        "dd if=/dev/zero of=\"$data/filler\" bs=4k 2>/dev/null || true; "
        "df -k \"$data\" | tail -n 1 >&2; exec \"$@\"");
    // With -m, unshare gives the command its own mount namespace, so the full disk exists only for
    // the application and goes away with it. The second "sh" is the script's $0, the two folders
    // are $1 and $2, and after "shift 2" the binary's path, added by start(), is what remains in
    // "$@".
    wrapper = {"-m", "sh", "-c", script, "sh", dataFolder(), world.path() + "/data-before"};
}
}  // namespace vennari::signed_in
