// The two grants of the token endpoint against a small HTTP server: what is sent, and how each
// kind of answer becomes a refresh outcome.
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "app/managers/auth_manager.h"
#include "app/managers/token_manager.h"
#include "app/services/auth_service.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Status = test::FakeHttpPeer::Status;

// Fixture that runs the real token classes against a loopback peer, with the fixture's clock and a
// fake store in place of the system's. A test sets the peer's answer, runs a grant to its end with
// runTask, then checks the recorded request or the state of the TokenManager.
class TokenEndpoint : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        AuthServiceSettings::current().baseUrl = peer.base().substr(0, peer.base().size() - 1);
        TokenManager::Environment environment;
        environment.clock = &clock;
        environment.storage = storage;
        TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
    }
    void TearDown() override {
        // The manager was given a pointer to the clock, so it is taken out before the base fixture
        // is torn down.
        TokenManager::setInstanceForTesting(nullptr);
        LogFixture::TearDown();
    }

    // The form fields of the request as the server decodes them.
    std::map<std::string, std::string> fields(size_t index) {
        // A repeated name keeps its last value, so the size counts distinct field names.
        std::map<std::string, std::string> out;
        // QUrlQuery does not read '+' as a space, though form encoding does. The swap must come
        // before the decoding: "sp+ace" becomes "sp ace", while a real plus arrives as "a%2Bb", is
        // not touched here and is decoded to "a+b" afterwards.
        const QUrlQuery query(QString::fromUtf8(peer.requests.at(index).body).replace('+', ' '));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            out[name.toStdString()] = value.toStdString();
        return out;
    }

    test::FakeHttpPeer peer;
    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
};

TEST_F(TokenEndpoint, GrantsReachTheServerIntactWhateverTheirCharacters) {
    // The answer is a refusal because only the requests matter here.
    peer.answer([](const test::RecordedRequest&) { return Status::BadRequest; });
    const std::string awkward[] = {"plain", "a+b", "a&b=c", "100%", "sp ace", "ü/?#"};
    for (const std::string& value : awkward) {
        SCOPED_TRACE(value);
        // Emptied for each value, so that index 0 is the code grant and index 1 the refresh.
        peer.requests.clear();
        test::runTask(AuthService().exchangeCodeForToken("code" + value, "verifier" + value));
        test::runTask(AuthService().refreshTokenWithStatus("refresh" + value));
        ASSERT_EQ(peer.requests.size(), 2u);
        const auto code = fields(0);
        // The exact count makes an extra field fail too, for instance one split off "a&b=c" by an
        // unencoded '&'.
        EXPECT_EQ(code.size(), 5u);
        EXPECT_EQ(code.at("grant_type"), "authorization_code");
        EXPECT_EQ(code.at("code"), "code" + value);
        EXPECT_EQ(code.at("code_verifier"), "verifier" + value);
        EXPECT_EQ(code.at("redirect_uri"), "http://localhost:4000/");
        EXPECT_EQ(code.at("client_id"), "corvina-agent-app");
        EXPECT_EQ(peer.requests[0].contentType, "application/x-www-form-urlencoded");
        const auto refresh = fields(1);
        EXPECT_EQ(refresh.size(), 3u);
        EXPECT_EQ(refresh.at("grant_type"), "refresh_token");
        EXPECT_EQ(refresh.at("refresh_token"), "refresh" + value);
        // The two grants send different content types: only the refresh names a charset.
        EXPECT_EQ(peer.requests[1].contentType, "application/x-www-form-urlencoded;charset=UTF-8");
        EXPECT_EQ(peer.requests[1].path, "/connect/token");
    }
}

TEST_F(TokenEndpoint, EachAnswerBecomesItsOutcome) {
    // One answer of the server and the outcome expected of it. The status code is empty when the
    // answer could not be read as a JSON object, even though the server said 200; `error` is then
    // set instead.
    struct Case {
        const char* name;
        Status status;
        QByteArray body;
        bool token;
        bool rejected;
        std::optional<int> statusCode;
        bool error;
        const char* logLine;
    };
    // Only 400 and 401 count as a rejected refresh token; 403 and 503 fail without rejecting it.
    // An empty object is logged as a success yet gives no token, so `token` and the log line are
    // checked apart.
    const Case cases[] = {
        {"a token", Status::Ok, R"({"access_token":"x","expires_in":3600})", true, false, 200,
         false, "AuthService: refreshToken → ✅ SUCCESS (StatusCode: 200)"},
        {"an empty object", Status::Ok, "{}", false, false, 200, false,
         "AuthService: refreshToken → ✅ SUCCESS (StatusCode: 200)"},
        {"not JSON", Status::Ok, "<html/>", false, false, std::nullopt, true,
         "AuthService: refreshToken → ❌ EXCEPTION: "},
        {"a JSON list", Status::Ok, "[1]", false, false, std::nullopt, true,
         "AuthService: refreshToken → ❌ EXCEPTION: "},
        {"400", Status::BadRequest, R"({"error":"invalid_grant"})", false, true, 400, false,
         "AuthService: refreshToken → ❌ FAILED (StatusCode: 400)"},
        {"401", Status::Unauthorized, "", false, true, 401, false,
         "AuthService: refreshToken → ❌ FAILED (StatusCode: 401)"},
        {"403", Status::Forbidden, "", false, false, 403, false,
         "AuthService: refreshToken → ❌ FAILED (StatusCode: 403)"},
        {"503", Status::ServiceUnavailable, "", false, false, 503, false,
         "AuthService: refreshToken → ❌ FAILED (StatusCode: 503)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer([&](const test::RecordedRequest&) { return c.status; });
        peer.answerBody([&](const test::RecordedRequest&) { return c.body; });
        const TokenRecycleOutcome outcome =
            test::runTask(AuthManager::instance().recycleAccessToken("r"));
        EXPECT_EQ(outcome.token.has_value(), c.token);
        EXPECT_EQ(outcome.rejected, c.rejected);
        EXPECT_EQ(outcome.statusCode, c.statusCode);
        EXPECT_EQ(outcome.error.has_value(), c.error);
        drain();
        bool logged = false;
        // A part of the line is enough, since the text after "EXCEPTION: " comes from the parser.
        for (const auto& line : consoleLines())
            logged = logged || line.find(c.logLine) != std::string::npos;
        EXPECT_TRUE(logged) << c.logLine;
    }
    // The successful refresh installed its token, which expires an hour after the answer.
    ASSERT_TRUE(TokenManager::instance().token());
    // The token came from the first case, so the seven answers after it, rejections included, did
    // not remove it from the manager.
    EXPECT_EQ(TokenManager::instance().accessToken(), "x");
}

TEST_F(TokenEndpoint, NoAnswerIsATransientFailure) {
    AuthServiceSettings::current().baseUrl = "http://127.0.0.1:1";  // nothing listens there
    const TokenRecycleOutcome outcome =
        test::runTask(AuthManager::instance().recycleAccessToken("r"), 10s);
    EXPECT_FALSE(outcome.token);
    // Without an answer there is no status, only an error, and the refresh token must not count as
    // rejected.
    EXPECT_FALSE(outcome.rejected);
    EXPECT_FALSE(outcome.statusCode);
    EXPECT_TRUE(outcome.error);
    // The code grant reports the same failure as an empty object and does not throw.
    EXPECT_EQ(test::runTask(AuthService().exchangeCodeForToken("c", "v"), 10s), Json::object());
}

TEST_F(TokenEndpoint, ARefusedCodeLeavesTheCurrentTokenInPlace) {
    // A token that is good for one more hour by the test's clock.
    const Token held{"held", "r", "", 3600, clock.now() + 1h, ""};
    test::runTask(TokenManager::instance().setToken(held));
    peer.answer([](const test::RecordedRequest&) { return Status::BadRequest; });
    // The refusal carries an access token in its body, so the status alone must decide that
    // nothing is installed.
    peer.answerBody(
        [](const test::RecordedRequest&) { return QByteArray(R"({"access_token":"no"})"); });
    EXPECT_FALSE(test::runTask(AuthManager::instance().exchangeCodeForToken("c", "v")))
        << "no token issued: no sign-in";
    EXPECT_EQ(TokenManager::instance().accessToken(), "held");

    peer.answer([](const test::RecordedRequest&) { return Status::Ok; });
    peer.answerBody([](const test::RecordedRequest&) {
        // Here the lifetime is the text "3600", while the table above sends the number 3600; both
        // forms must be understood.
        return QByteArray(R"({"access_token":"new","expires_in":"3600"})");
    });
    const WallTime before = clock.now();
    EXPECT_TRUE(test::runTask(AuthManager::instance().exchangeCodeForToken("c", "v")));
    EXPECT_EQ(TokenManager::instance().accessToken(), "new");
    // Exact equality works because the test's clock does not move during the exchange: the expiry
    // is the time of the answer plus 3600 seconds.
    EXPECT_EQ(TokenManager::instance().token()->expireTime, before + 1h);
}

}  // namespace
}  // namespace vennari
