// The token holder on fake time and a fake keyring, with a small HTTP server as the identity
// server's token endpoint.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QUrlQuery>

#include "app/managers/token_manager.h"
#include "app/services/auth_service.h"
#include "app/services/lifecycle_events.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Status = test::FakeHttpPeer::Status;

class FakeDesktopTracker final : public DesktopLifecycleTracker {
public:
    ListenerId addEventListener(Listener listener) override {
        listeners.push_back(std::move(listener));
        return listeners.size();
    }
    void removeEventListener(ListenerId) override {}
    DesktopLifecycleState desktopState() const override { return state; }
    void set(DesktopLifecycleState next) {
        state = next;
        for (auto& listener : listeners)
            listener(next);
    }
    DesktopLifecycleState state = DesktopLifecycleState::active;
    std::vector<std::function<void(DesktopLifecycleState)>> listeners;
};

class TokenHolder : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        AuthServiceSettings::current().baseUrl = peer.base().substr(0, peer.base().size() - 1);
        peer.answerBody([this](const test::RecordedRequest&) { return nextAnswer(); });
        TokenManager::Environment environment;
        environment.clock = &clock;
        environment.storage = storage;
        environment.desktopAppLifecycleTracker = &tracker;
        environment.signOut = [this] { ++signOuts; };
        environment.onAccessTokenRefreshed = [this] { ++subscriptionNotices; };
        TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
    }
    void TearDown() override {
        // A refresh this test started ends here, not in the next test.
        EXPECT_TRUE(settled());
        TokenManager::setInstanceForTesting(nullptr);
        drain();
        // No token the server handed out, nor the refresh tokens sent, reaches a log file.
        QDirIterator it(QString::fromStdString(folder()), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const std::string text = readFile(it.next().toStdString());
            for (const std::string& secret : issued)
                EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        }
        LogFixture::TearDown();
    }

    QByteArray nextAnswer() {
        const std::string access = "access-" + std::to_string(++served) + "-secret";
        const std::string refresh = "refresh-" + std::to_string(served) + "-secret";
        issued.push_back(access);
        issued.push_back(refresh);
        return QByteArray::fromStdString(Json{
            {"access_token", access},
            {"refresh_token", refresh},
            {"id_token", "id-token-secret"},
            {"expires_in", 3600}}.dump());
    }

    TokenManager& tokens() { return TokenManager::instance(); }

    // Puts a token that expires `left` from now in place without a refresh starting on the way.
    // With countLoad, the requests and sign-outs counted include those of the load itself.
    void holdToken(Microseconds left, bool countLoad = false) {
        test::runTask(tokens().clearToken());  // a token in memory that lasts longer would stay
        if (countLoad) {
            peer.requests.clear();
            signOuts = 0;
        }
        Token token{"held-access-secret", "held-refresh-secret",
                    "held-id-secret",     3600,
                    clock.now() + left,   ""};
        issued.push_back(token.accessToken);
        issued.push_back(token.refreshToken);
        storage->entries["token"] = token.toStorageRecord().dump();
        test::runTask(tokens().loadToken());
        // A token close to its end refreshes on load: a forced refresh joins that one (or runs
        // one more), and the tests count from when it is over.
        if (left <= 6min)
            test::runTask(tokens().forceRefreshToken());
        ASSERT_TRUE(settled());
        if (countLoad)
            return;
        peer.requests.clear();
        signOuts = 0;
    }

    // No refresh is running (bounded wait); the ones that ran have had their answers applied.
    bool settled() {
        return test::waitUntil([] { return !TokenManager::instance().refreshInFlight(); });
    }

    std::string sentRefreshToken(size_t index) {
        return QUrlQuery(QString::fromUtf8(peer.requests.at(index).body))
            .queryItemValue("refresh_token", QUrl::FullyDecoded)
            .toStdString();
    }

    test::FakeHttpPeer peer;
    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
    FakeDesktopTracker tracker;
    int signOuts = 0;
    int subscriptionNotices = 0;
    int served = 0;
    std::vector<std::string> issued;
};

TEST_F(TokenHolder, ConcurrentForcedRefreshesShareOneRequest) {
    holdToken(2h);
    auto results = std::make_shared<std::vector<bool>>();
    auto one = [](std::shared_ptr<std::vector<bool>> out) -> QCoro::Task<> {
        const bool usable = co_await TokenManager::instance().forceRefreshToken();
        out->push_back(usable);
    };
    for (int i = 0; i < 3; ++i)
        one(results);
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == 3; }));
    EXPECT_EQ(*results, std::vector<bool>({true, true, true}));
    ASSERT_EQ(peer.requests.size(), 1u);
    EXPECT_EQ(sentRefreshToken(0), "held-refresh-secret");
    EXPECT_EQ(tokens().accessToken(), "access-1-secret");
    EXPECT_EQ(subscriptionNotices, 3);
    // The new token is what secure storage holds now.
    EXPECT_EQ(Json::parse(storage->entries.at("token"))["access_token"], "access-1-secret");
}

TEST_F(TokenHolder, RefreshFailuresSignOutOnlyWhenRefusedOrLongExpired) {
    struct Case {
        const char* name;
        Status status;
        QByteArray body;
        Microseconds left;  // negative: expired that long ago
        bool signsOut;
    };
    const Case cases[] = {
        {"400 with hours left", Status::BadRequest, "{}", 3h, true},
        {"401 with hours left", Status::Unauthorized, "{}", 3h, true},
        {"403 with hours left", Status::Forbidden, "{}", 3h, false},
        {"500 expired 9 minutes ago", Status::InternalServerError, "{}", -9min, false},
        {"500 expired 11 minutes ago", Status::InternalServerError, "{}", -11min, true},
        {"200 with an empty object", Status::Ok, "{}", 3h, false},
        {"200 with a body that is not JSON", Status::Ok, "<html>", -9min, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer([&](const test::RecordedRequest&) { return c.status; });
        peer.answerBody([&](const test::RecordedRequest&) { return c.body; });
        holdToken(c.left, true);
        const Token before = *tokens().token();
        test::runTask(tokens().forceRefreshToken());
        // Signed out once at most; a token given up on is not sent again. A token close to its
        // end refreshed on load already, and one that is kept may be tried again by the
        // periodic check, which a slow run reaches.
        EXPECT_EQ(signOuts, c.signsOut ? 1 : 0);
        const bool refreshedOnLoad = c.left <= 6min;
        if (c.signsOut) {
            EXPECT_EQ(peer.requests.size(), 1u);
        } else {
            EXPECT_GE(peer.requests.size(), refreshedOnLoad ? 2u : 1u);
        }
        // The held token stays in place either way; sign-out clears it later.
        ASSERT_TRUE(tokens().token());
        EXPECT_EQ(tokens().token()->accessToken, before.accessToken);
    }
}

// The identity server refuses the refresh token while the service refuses the access token:
// every request refused meanwhile (the sign-out's own among them) asks for a renewal, and all
// of them get the one answer: one refresh request, one sign-out.
TEST_F(TokenHolder, ARefusedRenewalAsksOnceAndSignsOutOnce) {
    peer.answer([](const test::RecordedRequest&) { return Status::BadRequest; });
    peer.answerBody([](const test::RecordedRequest&) { return QByteArray("{}"); });
    holdToken(2h);
    auto results = std::make_shared<std::vector<bool>>();
    auto renew = [](std::shared_ptr<std::vector<bool>> out) -> QCoro::Task<> {
        const bool renewed =
            co_await TokenManager::instance().renewRefusedToken("held-access-secret");
        out->push_back(renewed);
    };
    for (int i = 0; i < 3; ++i)
        renew(results);
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == 3; }));
    // What runs during the sign-out: more refused requests, the periodic check.
    for (int i = 0; i < 2; ++i) {
        renew(results);
        ASSERT_TRUE(test::waitUntil([&] { return results->size() == size_t(4 + i); }));
    }
    EXPECT_FALSE(test::runTask(tokens().forceRefreshToken()));
    EXPECT_EQ(*results, std::vector<bool>(5, false));
    EXPECT_EQ(peer.requests.size(), 1u);
    EXPECT_EQ(signOuts, 1);
}

TEST_F(TokenHolder, NoNetworkMeansNoRequestAndNoSignOut) {
    TokenManager::Environment environment;
    environment.clock = &clock;
    environment.storage = storage;
    environment.signOut = [this] { ++signOuts; };
    environment.hasNetwork = []() -> QCoro::Task<bool> { co_return false; };
    TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
    holdToken(-30min);
    EXPECT_FALSE(test::runTask(tokens().forceRefreshToken()));
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_EQ(signOuts, 0);
}

TEST_F(TokenHolder, RefreshesAtTheCheckAndTickThresholds) {
    struct Case {
        const char* name;
        Microseconds left;
        Microseconds advance;  // 0: a direct check
        size_t requests;
    };
    const Case cases[] = {
        {"check with 5m59s left", 5min + 59s, 0us, 1},
        {"check with 6m left", 6min, 0us, 0},
        {"tick with 9m59s left", 5min + 9min + 59s, 5min, 1},
        {"tick with 10m left", 5min + 10min, 5min, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenManager::setInstanceForTesting(nullptr);
        storage = std::make_shared<test::FakeSecureStorage>();
        TokenManager::Environment environment;
        environment.clock = &clock;
        environment.storage = storage;
        TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
        Token token{"a-secret", "r-secret", "", 3600, clock.now() + c.left, ""};
        storage->entries["token"] = token.toStorageRecord().dump();
        peer.requests.clear();
        test::runTask(tokens().loadToken());  // starts the timer, which checks once at once
        if (c.advance > 0us) {
            // The check on load decides at once; a refresh it started would be running now.
            ASSERT_FALSE(tokens().refreshInFlight());
            ASSERT_TRUE(peer.requests.empty());
            advance(c.advance);
        }
        // A refresh that was started is over once its answer is in place; one that was not
        // started is not running after the check or the tick has decided.
        ASSERT_TRUE(test::waitUntil(
            [&] { return peer.requests.size() >= c.requests && !tokens().refreshInFlight(); }));
        EXPECT_EQ(peer.requests.size(), c.requests);
        EXPECT_EQ(tokens().accessToken() != "a-secret", c.requests > 0);
    }
}

// An answer that arrives after its holder was cleared or replaced reaches no holder: not the
// cleared one, not the one now in place (which holds the same refresh token), not storage.
TEST_F(TokenHolder, ALateRefreshAnswerIsAppliedToNoHolder) {
    auto started = [](std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await TokenManager::instance().forceRefreshToken();
        *done = true;
    };
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "holder replaced" : "holder cleared");
        holdToken(2h);
        const int writes = storage->writes;
        auto done = std::make_shared<bool>(false);
        started(done);  // the request leaves on a later turn of the loop
        if (replace) {
            TokenManager::Environment environment;
            environment.clock = &clock;
            environment.storage = storage;
            environment.signOut = [this] { ++signOuts; };
            TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
            ASSERT_EQ(test::runTask(tokens().loadToken())->accessToken, "held-access-secret");
        } else {
            test::runTask(tokens().clearToken());
        }
        ASSERT_TRUE(test::waitUntil([&] { return *done; }));
        ASSERT_TRUE(settled());
        EXPECT_EQ(peer.requests.size(), 1u);
        EXPECT_EQ(signOuts, 0);
        EXPECT_EQ(storage->writes, writes);
        if (replace) {
            EXPECT_EQ(tokens().accessToken(), "held-access-secret");
            EXPECT_EQ(tokens().idToken(), "held-id-secret");
        } else {
            EXPECT_FALSE(tokens().token());
            EXPECT_EQ(storage->entries.count("token"), 0u);
        }
    }
}

TEST_F(TokenHolder, LoadKeepsTheEnvironmentAndTheLaterExpiry) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool loads;
        bool staysStored;
    };
    const Token prod{"p-secret", "pr-secret", "", 60, clock.now() + 1h, ""};
    Json other = prod.toStorageRecord();
    other["env"] = "staging";
    Json blank = prod.toStorageRecord();
    blank["env"] = "";
    Json missing = prod.toStorageRecord();
    missing.erase("expire_time");
    Json nulled = prod.toStorageRecord();
    nulled["expire_time"] = nullptr;
    const Case cases[] = {
        {"another environment", other.dump(), false, true},
        {"an empty environment", blank.dump(), true, true},
        {"no expiry time", missing.dump(), false, false},
        {"a null expiry time", nulled.dump(), false, false},
        {"nothing stored", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage->entries.clear();
        if (c.stored)
            storage->entries["token"] = *c.stored;
        const std::optional<Token> loaded = test::runTask(tokens().loadToken());
        EXPECT_EQ(loaded.has_value(), c.loads);
        EXPECT_EQ(storage->entries.count("token") == 1, c.staysStored);
        test::runTask(tokens().clearToken());
    }

    // A token in memory that outlives the stored one stays current.
    holdToken(2h);
    const Token later = *tokens().token();
    Token earlier = later;
    earlier.accessToken = "earlier-secret";
    earlier.expireTime = clock.now() + 1h;
    storage->entries["token"] = earlier.toStorageRecord().dump();
    EXPECT_EQ(test::runTask(tokens().loadToken())->accessToken, later.accessToken);
    EXPECT_EQ(tokens().accessToken(), later.accessToken);
}

TEST_F(TokenHolder, ASaveDuringSleepIsWrittenOnWakeBeforeTheCheck) {
    holdToken(2h);
    tracker.set(DesktopLifecycleState::sleep);
    EXPECT_TRUE(tokens().refreshPaused());
    Token fresh{"fresh-access-secret", "fresh-refresh-secret", "", 3600, clock.now() + 3min, ""};
    issued.push_back(fresh.accessToken);
    issued.push_back(fresh.refreshToken);
    const int writes = storage->writes;
    test::runTask(tokens().setToken(fresh));
    EXPECT_EQ(storage->writes, writes);
    ASSERT_TRUE(tokens().pendingToken());
    EXPECT_TRUE(peer.requests.empty());

    tracker.set(DesktopLifecycleState::active);
    advance(600ms);
    // The owed write happens first; the refresh (3 minutes left) then uses the written token.
    ASSERT_TRUE(test::waitUntil([&] { return !peer.requests.empty(); }));
    EXPECT_GT(storage->writes, writes);
    EXPECT_FALSE(tokens().pendingToken());
    EXPECT_FALSE(tokens().refreshPaused());
    EXPECT_EQ(sentRefreshToken(0), "fresh-refresh-secret");
    // The wake's own check comes after its pause and sends nothing more: it joins that refresh
    // or finds its fresh token.
    advance(600ms);
    ASSERT_TRUE(settled());
    EXPECT_EQ(peer.requests.size(), 1u);
}

TEST_F(TokenHolder, ClearingForgetsEverythingAndDeletesTheRecord) {
    holdToken(2h);
    ASSERT_EQ(tokens().idToken(), "held-id-secret");
    EXPECT_TRUE(tokens().hasUsableAccessToken());
    test::runTask(tokens().clearToken());
    EXPECT_EQ(tokens().accessToken(), "");
    EXPECT_EQ(tokens().idToken(), "");
    EXPECT_FALSE(tokens().hasUsableAccessToken());
    EXPECT_EQ(storage->entries.count("token"), 0u);
    // Nothing left to refresh: a forced refresh answers false without a request.
    EXPECT_FALSE(test::runTask(tokens().forceRefreshToken()));
    EXPECT_TRUE(peer.requests.empty());

    // Usable means more than 30 s left (the refresh on load fails here).
    peer.answer([](const test::RecordedRequest&) { return Status::InternalServerError; });
    holdToken(30s);
    EXPECT_FALSE(tokens().hasUsableAccessToken());
}

}  // namespace
}  // namespace vennari
