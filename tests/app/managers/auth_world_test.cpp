// Sign-in, refresh, token storage and the GraphQL link chain against real peers on loopback: the
// OpenID provider (scripts/world/oidc), the graphql-js endpoint (scripts/world/graphql) and a
// private unlocked keyring (scripts/world/keyring), each started by its script and stopped by
// its PID. Every test ends by searching the log files it wrote for the secrets it handled.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <set>

#include "app/graphql/operation_exception.h"
#include "app/managers/auth_manager.h"
#include "app/managers/token_manager.h"
#include "app/services/auth_service.h"
#include "app/services/client.h"
#include "platform/secure_storage/secure_storage.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::OperationException;
using graphql::OperationResult;

// The provider's and the endpoint's ports are this test process's own (tests/support/e2e_world.h).
int oidcPort() {
    return test::e2ePort(test::e2e_port::kOidc);
}
int graphqlPort() {
    return test::e2ePort(test::e2e_port::kGraphQL);
}
const char* issuer() {
    // Static, so that the returned pointer stays valid after the call; the port is read once, on
    // the first call.
    static const std::string url = "http://127.0.0.1:" + std::to_string(oidcPort());
    return url.c_str();
}
const char* graphqlBase() {
    static const std::string url = "http://127.0.0.1:" + std::to_string(graphqlPort());
    return url.c_str();
}
constexpr const char* kApiKey = "test-api-key";
// Holds '+', '&' and '%', which change their meaning in a form body unless they are
// percent-encoded, as signIn() does.
constexpr const char* kPassword = "Pw+with&odd%chars-e2e";

// Runs a world script; returns its standard output, or fails the test.
QByteArray runScript(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.start(test::worldScript(script), arguments);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a failure the function goes on and returns whatever the script printed.
    EXPECT_TRUE(process.waitForFinished(60000)) << script.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// One answer of a server. `status` stays 0 when no HTTP answer came, and `location` stays invalid
// when the answer redirects nowhere, which is what ends the loop in signIn().
struct Hop {
    int status = 0;
    QUrl location;
    QByteArray body;
};

// One HTTP exchange without following redirects, cookies kept in the manager's jar.
Hop exchange(QNetworkAccessManager& network, const QUrl& url,
             std::optional<QByteArray> form = std::nullopt,
             std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    QNetworkRequest request(url);
    // Redirects are left to the caller, because signIn() must see each target: the last one
    // carries the code and points to an address that this test does not serve.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply;
    // A form that is present but empty still makes a POST; only a missing one makes a GET. The
    // control requests to the GraphQL endpoint pass an empty QByteArray for this reason.
    if (form) {
        // The form's content type is set only when the caller gives no headers, so a caller with
        // headers of its own must name the type among them.
        if (headers.empty())
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              "application/x-www-form-urlencoded");
        reply = network.post(request, *form);
    } else {
        reply = network.get(request);
    }
    EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 10s))
        << url.toString().toStdString();
    Hop hop;
    hop.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location");
    // A Location may be relative: "/interaction/abc" is resolved against the URL just asked for.
    if (!location.isEmpty())
        hop.location = url.resolved(QUrl::fromEncoded(location));
    hop.body = reply->readAll();
    // Released by the event loop after the body has been read; otherwise the reply would live as
    // long as its network manager.
    reply->deleteLater();
    return hop;
}

// A code and the verifier it was requested with. They belong together: the provider compares the
// verifier's hash with the challenge sent in the authorization request.
struct SignIn {
    std::string code;
    std::string verifier;
};

// Fixture whose three peers serve the whole suite, while each test gets a new TokenManager, a
// reset GraphQL client and an emptied request record. As the keyring is shared, TearDown() clears
// the token so that the next test does not find it.
class AuthWorld : public test::LogFixture {
protected:
    // Directory of the peers' files, made in SetUpTestSuite() and deleted in TearDownTestSuite()
    // once the peers have been stopped.
    static inline QTemporaryDir* world = nullptr;

    static void SetUpTestSuite() {
        world = new QTemporaryDir();
        const QString dir = world->path();
        // The script prints the address of its private bus. It goes into this process's
        // environment before a TokenManager exists, and the helper process inherits it. The sizeof
        // counts the closing NUL, which stands in for the '=': 24 letters and 1 give 25, where the
        // value starts.
        for (const QByteArray& line : runScript("keyring", {"start", dir + "/keyring"}).split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                qputenv("DBUS_SESSION_BUS_ADDRESS",
                        line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
        runScript("oidc/oidc", {"start", dir + "/oidc", QString::number(oidcPort())});
        runScript("graphql/graphql",
                  {"start", dir + "/graphql", QString::number(graphqlPort()), kApiKey});
    }
    static void TearDownTestSuite() {
        const QString dir = world->path();
        // The peers are stopped in the reverse order of their start, each by the directory it was
        // started with, and before that directory is deleted.
        QProcess::execute(test::worldScript("graphql/graphql"), {"stop", dir + "/graphql"});
        QProcess::execute(test::worldScript("oidc/oidc"), {"stop", dir + "/oidc"});
        QProcess::execute(test::worldScript("keyring"), {"stop", dir + "/keyring"});
        delete world;
        world = nullptr;
    }

    void SetUp() override {
        LogFixture::SetUp();
        AuthServiceSettings::current().baseUrl = issuer();
        ServiceClient::settings() = {
            std::string(graphqlBase()) + "/graphql",
            "ws://127.0.0.1:" + std::to_string(graphqlPort()) + "/graphql/realtime", kApiKey};
        // Comes after the new settings, so that a client from an earlier test is not used with the
        // old ones.
        ServiceClient::resetForTesting();
        TokenManager::Environment environment;
        // Only the sign-out is replaced, by a counter. Clock and storage are left as they are by
        // default, so the token really goes to the keyring.
        environment.signOut = [this] { ++signOuts; };
        TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
        // The tests count recorded requests exactly, so the endpoint's record must start empty.
        exchange(network, QUrl(QString(graphqlBase()) + "/__reset"), QByteArray());
        secrets.insert(kPassword);
    }

    void TearDown() override {
        // A failure to clear must not skip the steps below, which put the shared instances back
        // and search the logs.
        try {
            test::runTask(TokenManager::instance().clearToken(), 15s);
        } catch (const std::exception&) {
        }
        TokenManager::setInstanceForTesting(nullptr);
        ServiceClient::resetForTesting();
        // Lines still on their way must have reached the files before these are searched.
        drain();
        expectNoSecretInLogs(folder());
        LogFixture::TearDown();
    }

    // Every log file under `root` is free of every secret this test handled.
    void expectNoSecretInLogs(const QString& root) {
        // Adds the tokens held now, for a call in the middle of a test. In TearDown() the token
        // has been cleared already, so a test that obtains a new token must call rememberTokens()
        // before it ends, or that token is not searched for.
        rememberTokens();
        int files = 0;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const std::string path = it.next().toStdString();
            const std::string text = readFile(path);
            ++files;
            // A failure names only the file and the secret's length, so the test's own report does
            // not spread the secret.
            for (const std::string& secret : secrets)
                EXPECT_EQ(text.find(secret), std::string::npos)
                    << path << " holds a secret of " << secret.size() << " characters";
        }
        // Without this check an empty or wrong folder would pass, as there would be nothing to
        // search.
        EXPECT_GT(files, 0) << "no log file was written under " << root.toStdString();
    }
    void expectNoSecretInLogs(const std::string& root) {
        expectNoSecretInLogs(QString::fromStdString(root));
    }

    // Collects the current tokens as secrets. Texts of up to 8 characters are left out; above all
    // an empty one, which find() reports at position 0 of every file.
    void rememberTokens() {
        if (auto& token = TokenManager::instance().token()) {
            for (const std::string* text :
                 {&token->accessToken, &token->refreshToken, &token->idToken})
                if (text->size() > 8)
                    secrets.insert(*text);
        }
    }

    // The sign-in screen's part, driven over HTTP: PKCE pair, authorization request, the
    // provider's login and consent interactions, and the final redirect with its code.
    SignIn signIn(const QString& account = "agent@example.test") {
        SignIn result;
        QByteArray verifier;
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
        // The alphabet has 66 characters and sizeof gives 67 with the closing NUL, so the index
        // runs from 0 to 65 and the NUL is never drawn. 64 rounds give a verifier of 64
        // characters.
        for (int i = 0; i < 64; ++i)
            verifier += kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet) - 1)];
        result.verifier = verifier.toStdString();
        // The challenge is the unpadded URL-safe base64 of the hash: 32 bytes give 43 characters,
        // without the '=' that would be the 44th.
        const QByteArray challenge =
            QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QUrl url(QString(issuer()) + "/connect/authorize");
        QUrlQuery query;
        query.addQueryItem("client_id", "corvina-agent-app");
        query.addQueryItem("response_type", "code");
        query.addQueryItem("redirect_uri", "http://localhost:4000/");
        query.addQueryItem("scope", "openid offline_access");
        query.addQueryItem("code_challenge", QString::fromLatin1(challenge));
        query.addQueryItem("code_challenge_method", "S256");
        query.addQueryItem("state", "e2e-state");
        url.setQuery(query);

        // Tells the two interactions apart: the first one met is answered with the login, a later
        // one with the consent.
        bool loggedIn = false;
        Hop hop = exchange(browser, url);
        // Ends at an answer that redirects nowhere, and after 12 steps at the latest, so a
        // redirect loop fails the test and does not hang it.
        for (int step = 0; step < 12 && hop.location.isValid(); ++step) {
            const QUrl next = hop.location;
            // Checked before the next request, so the application's redirect address is read but
            // never opened.
            if (next.toString().startsWith("http://localhost:4000/")) {
                const QUrlQuery answer(next);
                EXPECT_EQ(answer.queryItemValue("state"), "e2e-state");
                // The issuer is itself a URL and may arrive percent-encoded, hence the full
                // decoding before the comparison.
                EXPECT_EQ(answer.queryItemValue("iss", QUrl::FullyDecoded), issuer());
                result.code = answer.queryItemValue("code", QUrl::FullyDecoded).toStdString();
                break;
            }
            if (next.path().startsWith("/interaction/")) {
                // Percent-encoding keeps the password in one field: "Pw+with&odd%chars-e2e" is
                // sent as "Pw%2Bwith%26odd%25chars-e2e".
                QByteArray form = loggedIn
                                      ? QByteArray("prompt=consent")
                                      : "prompt=login&login=" + QUrl::toPercentEncoding(account) +
                                            "&password=" + QUrl::toPercentEncoding(kPassword);
                loggedIn = true;
                hop = exchange(browser, next, form);
            } else {
                hop = exchange(browser, next);
            }
        }
        EXPECT_FALSE(result.code.empty()) << "the provider gave no code";
        // The code and the verifier are secrets as well and must not show up in a log.
        secrets.insert(result.code);
        secrets.insert(result.verifier);
        return result;
    }

    void signInAndExchange() {
        const SignIn credentials = signIn();
        test::runTask(
            AuthManager::instance().exchangeCodeForToken(credentials.code, credentials.verifier),
            15s);
        // Success is judged by the token the manager now holds, not by the result of the exchange.
        ASSERT_TRUE(TokenManager::instance().token());
        rememberTokens();
    }

    // What a new process of the application reads back from the keyring.
    std::string readBackInNewProcess() {
        QProcess helper;
        // The helper writes its logs to a folder of its own, which TearDown() does not search; a
        // test that wants them checked does so itself. Its output is "none" when the keyring holds
        // no record, else a line that starts like digestLine().
        helper.start(TOKEN_READER_HELPER, {logsOfHelper.path()});
        EXPECT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        return helper.readAllStandardOutput().trimmed().toStdString();
    }

    // The line expected from the helper. It holds the token's SHA-256 and not the token, so
    // neither the output nor a failure message shows the token itself.
    static std::string digestLine(const Token& token, const std::string& userId) {
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray::fromStdString(token.accessToken), QCryptographicHash::Sha256);
        return "digest=" + digest.toHex().toStdString() + " userId=" + userId;
    }

    // Number of console lines that contain the text, counted over the test so far; a second call
    // does not start again from zero.
    int countConsole(const std::string& line) {
        drain();
        int count = 0;
        for (const auto& each : consoleLines())
            count += each.find(line) != std::string::npos;
        return count;
    }

    QJsonArray recordedGraphQLRequests() {
        const Hop hop = exchange(network, QUrl(QString(graphqlBase()) + "/__requests"));
        // The requests stand in the order they came, which lets a caller skip those it has already
        // checked. Reading the record adds nothing to it.
        return QJsonDocument::fromJson(hop.body).array();
    }

    OperationResult query(const std::string& text) {
        return test::runTask(ServiceClient::client().query(graphql::CustomQueryOptions(
                                 {.document = graphql::GraphQLDocument{text}})),
                             15s);
    }

    // Carries the control requests of the tests, apart from the sign-in.
    QNetworkAccessManager network;
    // Plays the browser: its cookie jar keeps the provider's session from one step of signIn() to
    // the next.
    QNetworkAccessManager browser;
    QTemporaryDir logsOfHelper;
    // Everything the logs must not contain, filled by SetUp(), signIn() and rememberTokens(). As a
    // set, it takes the same token twice without harm.
    std::set<std::string> secrets;
    int signOuts = 0;
};

TEST_F(AuthWorld, CodeExchangeStoresTheTokenInTheKeyringForTheNextProcess) {
    signInAndExchange();
    TokenManager& tokens = TokenManager::instance();
    // A copy, because the refresh below replaces the manager's token and the two are compared
    // afterwards.
    const Token first = *tokens.token();
    EXPECT_FALSE(first.refreshToken.empty());
    EXPECT_FALSE(first.idToken.empty());
    EXPECT_EQ(tokens.idToken(), first.idToken);
    EXPECT_EQ(test::runTask(ServiceClient::userId()), "user-1");
    EXPECT_EQ(test::runTask(ServiceClient::customerId()), "customer-1");
    EXPECT_EQ(countConsole("AuthManager: TOKEN EXCHANGED → 59m left"), 1);

    // Only the start is compared, so the helper may print more after it. For "user-1" that start
    // is 7 + 64 + 8 + 6 = 85 characters; a shorter output such as "none" is unequal.
    EXPECT_EQ(readBackInNewProcess().substr(0, digestLine(first, "user-1").size()),
              digestLine(first, "user-1"));

    // A refresh against the provider rotates both tokens and stores the new pair.
    EXPECT_TRUE(test::runTask(tokens.forceRefreshToken(), 15s));
    // The first pair was remembered at sign-in; the new one has to be added for the search to
    // cover both.
    rememberTokens();
    const Token second = *tokens.token();
    EXPECT_NE(second.accessToken, first.accessToken);
    EXPECT_NE(second.refreshToken, first.refreshToken);
    EXPECT_EQ(readBackInNewProcess().substr(0, digestLine(second, "user-1").size()),
              digestLine(second, "user-1"));
    EXPECT_EQ(signOuts, 0);
    // TearDown() searches only this process's logs, so the helper's are searched here.
    expectNoSecretInLogs(logsOfHelper.path());
}

TEST_F(AuthWorld, ThreeConcurrentForcedRefreshesMakeOneRequest) {
    signInAndExchange();
    TokenManager& tokens = TokenManager::instance();
    const std::string before = tokens.accessToken();
    // Shared with the coroutines, so the vector is still there if one of them ends after the wait
    // has given up.
    auto results = std::make_shared<std::vector<bool>>();
    // The vector comes in as a parameter, which the coroutine copies into its own frame. A capture
    // would belong to the lambda object and could be gone when the coroutine resumes.
    auto one = [](std::shared_ptr<std::vector<bool>> out) -> QCoro::Task<> {
        const bool usable = co_await TokenManager::instance().forceRefreshToken();
        out->push_back(usable);
    };
    // The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without
    // its handle. All three have therefore asked for a refresh before the event loop turns again.
    for (int i = 0; i < 3; ++i)
        one(results);
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == 3; }, 15s));
    // Each caller must get the shared result, including the two that sent no request of their own.
    EXPECT_EQ(*results, std::vector<bool>({true, true, true}));
    EXPECT_NE(tokens.accessToken(), before);
    // The provider rotates refresh tokens: a second grant with the old one would be refused
    // and sign the user out.
    EXPECT_EQ(countConsole("AuthService: refreshToken →"), 1);
    EXPECT_EQ(signOuts, 0);
}

TEST_F(AuthWorld, ARefusedRefreshTokenSignsTheUserOut) {
    signInAndExchange();
    TokenManager& tokens = TokenManager::instance();
    // Only the refresh token is changed. The access token is still good, so the refresh has to be
    // forced to reach the provider.
    Token forged = *tokens.token();
    forged.refreshToken = "not-a-refresh-token+&%";
    test::runTask(tokens.setToken(forged), 15s);
    EXPECT_FALSE(test::runTask(tokens.forceRefreshToken(), 15s));
    // The provider's 400 marks the refresh token as rejected, and a rejection calls the sign-out
    // handler, here exactly once.
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(countConsole("TokenManager: failed to retrieve new token — refresh token rejected "
                           "(status=400) → logging out"),
              1);
}

TEST_F(AuthWorld, TheLinkChainSendsBothHeadersAndRecoversFromUnauthorized) {
    signInAndExchange();
    TokenManager& tokens = TokenManager::instance();
    // Operations are sent only while this is set, as the end of the test shows.
    ServiceClient::isLoggedIn = true;

    // Without its variable the service answers with errors: an answer, not a failed request.
    const OperationResult team = query("query Team($id: ID!) { team(id: $id) { id name } }");
    // An answer with GraphQL errors also fills `exception`, so isRequestFailure() is needed to
    // tell it from a request that failed.
    ASSERT_TRUE(team.exception);
    EXPECT_FALSE(graphql::isRequestFailure(team));
    const OperationResult named = test::runTask(
        ServiceClient::client().query(graphql::CustomQueryOptions(
            {.document =
                 graphql::GraphQLDocument{"query Team($id: ID!) { team(id: $id) { id name } }"},
             .variables = graphql::Json{{"id", "7"}}})),
        15s);
    ASSERT_FALSE(named.exception);
    EXPECT_EQ(named.data->dump(), R"({"team":{"id":"7","name":"Team 7"}})");
    const OperationResult deleted = test::runTask(
        ServiceClient::client().mutate(graphql::CustomMutationOptions(
            {.document =
                 graphql::GraphQLDocument{
                     "mutation Delete($id: ID!) { deleteVoicemail(id: $id) { success } }"},
             .variables = graphql::Json{{"id", "v1"}}})),
        15s);
    ASSERT_FALSE(deleted.exception);
    EXPECT_EQ(deleted.data->dump(), R"({"deleteVoicemail":{"success":true}})");

    QJsonArray seen = recordedGraphQLRequests();
    // The operation that was answered with errors counts too: it did reach the service.
    ASSERT_EQ(seen.size(), 3);
    for (const auto& each : seen) {
        const QJsonObject headers = each.toObject()["headers"].toObject();
        EXPECT_EQ(headers["x-api-key"].toString(), kApiKey);
        EXPECT_EQ(headers["x-access-token"].toString().toStdString(), tokens.accessToken());
    }

    // The service now refuses the token while the application still counts it valid (as after
    // a revocation): two requests in flight are both refused, one refresh serves both, and each
    // goes out again with the new token.
    exchange(network, QUrl(QString(graphqlBase()) + "/__expire-seen"), QByteArray());
    const std::string expired = tokens.accessToken();
    // Both operations are made before either is waited for, so that the second is under way when
    // the first is refused. Waiting for each in turn would let the second start with the new
    // token.
    auto first = ServiceClient::client().query(graphql::CustomQueryOptions(
        {.document = graphql::GraphQLDocument{"query { team(id: \"7\") { id } }"}}));
    auto second = ServiceClient::client().query(graphql::CustomQueryOptions(
        {.document = graphql::GraphQLDocument{"query { team(id: \"8\") { id } }"}}));
    const OperationResult retried = test::runTask(std::move(first), 15s);
    const OperationResult alsoRetried = test::runTask(std::move(second), 15s);
    ASSERT_FALSE(retried.exception);
    ASSERT_FALSE(alsoRetried.exception);
    EXPECT_EQ(retried.data->dump(), R"({"team":{"id":"7"}})");
    EXPECT_EQ(alsoRetried.data->dump(), R"({"team":{"id":"8"}})");
    rememberTokens();
    EXPECT_NE(tokens.accessToken(), expired);
    EXPECT_EQ(countConsole("AuthService: refreshToken →"), 1);
    seen = recordedGraphQLRequests();
    // The 3 requests from before, 2 that were refused and 2 sent again make 7.
    ASSERT_EQ(seen.size(), 7);
    int withNewToken = 0;
    // Starts at 3 to skip the requests already checked. Of the four that follow, the refused two
    // carry the old token and the repeated two the new one.
    for (qsizetype i = 3; i < seen.size(); ++i)
        if (seen[i].toObject()["headers"].toObject()["x-access-token"].toString().toStdString() ==
            tokens.accessToken())
            ++withNewToken;
    EXPECT_EQ(withNewToken, 2);

    // Signed out, nothing leaves the application: an operation fails unsent.
    ServiceClient::isLoggedIn = false;
    const OperationResult silent = query("query { team(id: \"7\") { id } }");
    EXPECT_TRUE(graphql::isRequestFailure(silent));
    EXPECT_FALSE(silent.data);
    // Still 7: the operation failed inside the application and was not sent.
    EXPECT_EQ(recordedGraphQLRequests().size(), 7);
}

TEST_F(AuthWorld, ClearingTheTokenDeletesTheStoredRecord) {
    signInAndExchange();
    TokenManager& tokens = TokenManager::instance();
    // Shows that a record was there before, so the "none" at the end is due to the clearing.
    ASSERT_NE(readBackInNewProcess(), "none");
    // Clears both places: the token in memory, checked through the manager, and the record in the
    // keyring, checked from a new process.
    test::runTask(tokens.clearToken(), 15s);
    EXPECT_EQ(tokens.accessToken(), "");
    EXPECT_EQ(tokens.idToken(), "");
    EXPECT_EQ(readBackInNewProcess(), "none");
}

}  // namespace
}  // namespace vennari
