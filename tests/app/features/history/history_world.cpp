/*
 * Starts one GraphQL endpoint process for the suite, points the service client at it, and gives
 * each test a fresh store, an endpoint with no recorded requests and a context wired to the
 * fixture's own clock, streams and flags. Tests steer the endpoint through its side paths:
 * "/__data" sets the rows and "/__requests" gives back what the client sent. SetUp depends on
 * SetUpTestSuite through the endpointStarted flag. Network replies are waited for in real time,
 * while timers of the holders move with advance().
 */
#include "tests/app/features/history/history_world.h"

#include "app/graphql/simdjson.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include "app/app_storage/app_storage.h"
#include "app/services/client.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_settle.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

namespace {

using namespace std::chrono_literals;

constexpr const char* kApiKey = "test-api-key";

// The endpoint's port: this process's own (see tests/support/e2e_world.h).
int endpointPort() {
    return e2ePort(e2e_port::kGraphQL);
}
QString base() {
    return "http://127.0.0.1:" + QString::number(endpointPort());
}

// A suite whose endpoint did not start fails each of its cases (GoogleTest would only skip them).
bool endpointStarted = false;

// The script's start, its stop and the final removal must all name this same folder.
QString worldDir() {
    return QString::fromStdString(e2eFolder("history-graphql"));
}
QString script() {
    return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/graphql/graphql";
}

// A token the endpoint accepts: it reads the claims and the expiry, not the signature.
class FixedToken final : public AccessTokenSource {
public:
    std::string accessToken() const override {
        const Json header{{"alg", "none"}, {"typ", "JWT"}};
        // "exp" is in Unix seconds and lies at the start of the year 2100, so no run meets an
        // expired token.
        const Json claims{
            {"userId", HistoryWorld::kUserId}, {"customerId", "c-1"}, {"exp", 4102444800}};
        // A JWT part is URL-safe base64 without padding; plain base64 could put "=", "+" or "/"
        // into the token.
        auto part = [](const Json& json) {
            return QByteArray::fromStdString(json.dump())
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                .toStdString();
        };
        return part(header) + "." + part(claims) + ".c2lnbmF0dXJl";
    }
    void forceRefreshTokenInBackground() override {}
};

// One instance for the whole process: the suite's teardown has to clear the same address that its
// setup registered.
FixedToken& token() {
    static FixedToken instance;
    return instance;
}

// Without a body this is a GET, with one a POST. The event loop runs while it waits, so other
// pending work may run too. A timeout records a failure but does not stop the test.
QByteArray exchange(const QString& path, std::optional<QByteArray> body) {
    static QNetworkAccessManager* network = new QNetworkAccessManager(qApp);
    QNetworkRequest request(QUrl(base() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = body ? network->post(request, *body) : network->get(request);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10s)) << path.toStdString();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

}  // namespace

void HistoryWorld::SetUpTestSuite() {
    // Cleared first, because a failed ASSERT below returns early and has to leave the flag false.
    endpointStarted = false;
    QProcess process;
    process.start(script(), {"start", worldDir(), QString::number(endpointPort()), kApiKey});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::string port = std::to_string(endpointPort());
    ServiceClient::settings() = {"http://127.0.0.1:" + port + "/graphql",
                                 "ws://127.0.0.1:" + port + "/graphql/realtime", kApiKey};
    ServiceClient::resetForTesting();
    ServiceClient::installAsOperationClient();
    ServiceClient::setAccessTokenSource(&token());
    endpointStarted = true;
}

void HistoryWorld::TearDownTestSuite() {
    ServiceClient::clearAccessTokenSource(&token());
    // The endpoint is stopped before its folder, which holds its log, is removed.
    QProcess::execute(script(), {"stop", worldDir()});
    // Each test process has a folder of its own: left behind, every run adds a hundred to /tmp.
    // VENNARI_KEEP_PEERS=1 keeps it (the endpoint's log), as it keeps the peers' folders.
    if (qEnvironmentVariableIntValue("VENNARI_KEEP_PEERS") != 1)
        QDir(worldDir()).removeRecursively();
}

void HistoryWorld::SetUp() {
    ASSERT_TRUE(endpointStarted) << "the GraphQL endpoint did not start";
    ServiceClient::isLoggedIn = true;
    _home = std::make_unique<QTemporaryDir>();
    // Must be set before openStore(), or the databases would be created outside the temporary
    // folder.
    qputenv("XDG_DATA_HOME", _home->path().toUtf8());
    openStore();
    exchange("/__reset", QByteArray("{}"));
    context.clock = &clock;
    context.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    // The lambdas read the members at each call, so a test may change online or storedUser after
    // SetUp.
    context.hasInternet = [this] { return online; };
    context.tokenUserId = [] { return ServiceClient::userId(); };
    context.storedUser = [this] { return storedUser; };
    context.connectionStream = &connection;
    context.liveCallStream = &liveCalls;
    context.voicemailStream = &voicemailEvents;
    context.feedsReopenedStream = &feedsReopened;
    // A constant in place of a random number keeps whatever is derived from it repeatable.
    context.randomInt = [](int) { return 500; };
}

void HistoryWorld::TearDown() {
    // The store is dropped before its folder is deleted, so no database is still open in it.
    AppStorage::resetInstanceForTests();
    qunsetenv("XDG_DATA_HOME");
    _home.reset();
    _keyring.reset();
}

void HistoryWorld::openStore() {
    AppStorage::resetInstanceForTests();
    // Kept across restartStore(): the reopened databases get the same secure storage that they
    // were created with.
    if (!_keyring)
        _keyring = std::make_shared<FakeSecureStorage>();
    AppStorage::instance().setSecureStorage(_keyring);
    runTask(AppStorage::instance().createDatabases(), 10s);
}

void HistoryWorld::restartStore() {
    openStore();
}

void HistoryWorld::load(const Json& fixture) {
    exchange("/__reset", QByteArray("{}"));
    exchange("/__data", QByteArray::fromStdString(fixture.dump()));
}

// Each logged body is itself JSON text, hence the second parse. The opening parenthesis in the
// search keeps a longer field name that starts alike from matching. A request without variables
// still adds an empty object, so the size stays a count of requests.
std::vector<Json> HistoryWorld::variablesOf(const std::string& field) {
    const Json seen = Json::parse(exchange("/__requests", std::nullopt).toStdString());
    std::vector<Json> out;
    for (const auto& request : seen) {
        const Json body = Json::parse(request["body"].get<std::string>());
        const std::string query = body.value("query", "");
        if (query.find(field + "(") == std::string::npos)
            continue;
        out.push_back(body.value("variables", Json::object()));
    }
    return out;
}

void HistoryWorld::settle() {
    settleGraphQL([] { return Json::parse(exchange("/__requests", std::nullopt).toStdString()); });
}

// With a total of 250 ms and a step of 100 ms the clock moves by 100, 100 and 50. The loop runs
// after each move, so woken work can set its next timer in time. The step must be above zero, or
// the loop would not end.
void HistoryWorld::advance(std::chrono::milliseconds total, std::chrono::milliseconds step) {
    // The last step is cut short: moving past `total` would fire a timer the test expects to
    // be still pending.
    for (auto done = 0ms; done < total; done += step) {
        clock.advance(std::min(step, total - done));
        QCoreApplication::processEvents();
    }
}

graphql::LiveCallResult liveCall(const Json& json) {
    return graphql::LiveCallResult::fromJson(json);
}

}  // namespace vennari::test
