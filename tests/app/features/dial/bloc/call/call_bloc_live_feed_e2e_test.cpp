// The call state holder on the real live-call feed: records published by the AppSync simulator
// (scripts/world/appsync) reach the holder through the product's subscription manager, its
// service, link and protocol client, with the subscription's own selection. Calls are driven
// through the call layer in memory. The simulator is started by its script and stopped by its
// PID.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/subscription_manager.h"
#include "app/services/appsync_ws_client.h"
#include "app/services/client.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/appsync_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;

// One constant feeds the simulator's start command, the client's realtime endpoint and the test's
// own publish request; if they differed, records would be published to a server the holder does
// not hear.
const int kPort = e2ePort(e2e_port::kAppSync);
constexpr const char* kApiKey = "call-live-feed-key";

// SetUp builds the path from the outside in: simulator, client settings, storage, then the manager
// whose feeds connect. TearDown takes it down from the holder outwards, because each part refers
// to the one built before it.
class CallBlocLiveFeedWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_DATA_HOME", dir.filePath("home").toUtf8());
        const QByteArray out =
            test::runAppSync({"start", dir.path(), QString::number(kPort), kApiKey});
        ASSERT_TRUE(out.contains("APPSYNC_PID=")) << out.toStdString();
        // The client's settings and bindings are static, so values left by an earlier test in the
        // same process are cleared before new ones are set.
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        ServiceClient::settings().realtimeEndpoint =
            "ws://127.0.0.1:" + std::to_string(kPort) + "/graphql/realtime";
        ServiceClient::settings().apiKey = kApiKey;
        // Only the realtime endpoint leads to the simulator. The HTTP endpoint names port 1, so a
        // request the product sends over HTTP does not reach it.
        ServiceClient::settings().httpEndpoint = "http://127.0.0.1:1/graphql";
        ServiceClient::installAsOperationClient();
        // The client is given the address of a fixture member, which is why TearDown clears the
        // source before the fixture is destroyed.
        ServiceClient::setAccessTokenSource(&tokens);
        ServiceClient::isLoggedIn = true;

        AppStorage::resetInstanceForTests();
        AppStorage::instance().setSecureStorage(std::make_shared<FakeSecureStorage>());
        runTask(AppStorage::instance().createDatabases(), 20s);
        // A supervisor hears the company's calls, not only the own ones.
        users::RUser user;
        // The id has to agree with the token above, with the fake user of the holder's world and
        // with the record's managerId, or the record would not count as this supervisor's.
        user.id = "user-1";
        user.role = "SUPERVISOR";
        AppStorage::instance().saveUser(user);

        SubscriptionManager::Dependencies deps;
        // The manager runs on the real clock because its sockets need real time, while the
        // holder's own waits stay on the world's fake clock.
        deps.clock = &QtClock::instance();
        deps.accessTokenUsable = [] { return true; };
        deps.forceRefreshToken = []() -> QCoro::Task<bool> { co_return true; };
        deps.hasInternet = [] { return true; };
        deps.connectionStream = &connection;
        DesktopAppLifecycleTracker::resetInstanceForTests();
        deps.lifecycle = &DesktopAppLifecycleTracker::instance();
        deps.playSound = [](const MediaItem&, const std::string&) {};
        manager = SubscriptionManager::create(std::move(deps));
        // The task is started but not awaited. The wait below follows the feed count instead, and
        // the test body is skipped if twelve feeds are not open within 20 seconds.
        auto opening = manager->initializeSubscriptions();
        (void)opening;
        ASSERT_TRUE(waitUntil([&] { return manager->openFeeds() == 12; }, 20s))
            << "feeds=" << manager->openFeeds();
    }

    void TearDown() override {
        // The holder listens to a stream that belongs to the manager, so the world must go before
        // the manager does.
        world.reset();
        // TearDown also runs when an assertion stopped SetUp early, and then there may be no
        // manager to dispose.
        if (manager)
            runTask(manager->dispose(), 10s);
        manager.reset();
        DesktopAppLifecycleTracker::resetInstanceForTests();
        // Sockets get up to five seconds to close before the simulator is stopped. The result is
        // ignored, so a slow close delays the teardown without failing the test.
        waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s);
        test::runAppSync({"stop", dir.path()});
        ServiceClient::clearAccessTokenSource(&tokens);
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }

    // The simulator's publish mutation of the live-call subscription.
    void publish(const Json& payload) {
        // AWSJSON is JSON carried as a string, so the record is dumped to text first and that text
        // becomes the value of p inside the outer body.
        const Json body{{"query",
                         "mutation P($p: AWSJSON!) { publish_liveCallSubscription(payload: $p) { "
                         "__typename } }"},
                        {"variables", {{"p", payload.dump()}}}};
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/graphql").arg(kPort)));
        request.setRawHeader("content-type", "application/json");
        request.setRawHeader("x-api-key", kApiKey);
        QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
        // A failed assertion here leaves publish and not the test that called it; the test goes on
        // to its own wait, which then decides whether the record was heard.
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10s));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        // GraphQL can report a refused mutation in the body of a successful HTTP answer, so the
        // text is searched for errors.
        ASSERT_FALSE(answer.contains("\"errors\"")) << answer.toStdString();
    }

    QTemporaryDir dir;
    test::UnsignedTokens tokens{"user-1"};
    BroadcastStream<bool> connection;
    QNetworkAccessManager network;
    std::unique_ptr<SubscriptionManager> manager;
    std::unique_ptr<CallBlocWorld> world;
};

TEST_F(CallBlocLiveFeedWorld, PublishedRecordsReachTheSupervisorsCallAndTheUsersOwnRecord) {
    // Passing the manager's stream makes the holder listen there instead of to the world's own
    // liveCalls.
    world = std::make_unique<CallBlocWorld>(false, &manager->liveCallStream);
    auto& w = *world;
    w.start();
    // The session targets the same agent call as the record's destCallId and starts as a monitor,
    // so a later BARGE can have come only from the feed.
    w.layer.newMwbCall("s1", "agent-call-1", "MWB-M", "+15557654321");
    w.layer.step("s1", CallStateEnum::CONFIRMED);

    const Json record = {{"customerId", "c1"},
                         {"userId", "agent-9"},
                         {"eventType", "monitor_whisper_barge"},
                         {"action", "MODIFY"},
                         {"managerId", "user-1"},
                         {"destCallId", "agent-call-1"},
                         {"mode", "MWB-B"},
                         {"queue", {{"id", "q-1"}, {"name", "Sales"}}},
                         {"agent",
                          {{"extension", "301"},
                           {"first_last_name", "Sam Smith"},
                           {"vennari_user_id", "agent-9"},
                           {"role", "AGENT"}}}};
    // A size of one also shows that the record replaced the supervisor's entry instead of adding a
    // second, however many times it had to be published.
    const auto barging = [&] {
        const auto& list = w.layer.get("s1").mwbParticipants;
        return list.size() == 1 && list.front().mode == sip::MonitorWhisperBargeMode::BARGE;
    };
    // The simulator registers a subscription a moment after its start frame, and a record
    // published before that reaches nobody (as on the service): the first record is published
    // again until it is heard, which a loaded machine may need.
    bool heard = false;
    // Ten attempts of two seconds allow about twenty seconds of waiting. Sending the same record
    // again does no harm, as it sets the same mode for the same manager.
    for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
        publish(record);
        heard = waitUntil(barging, 2s);
    }
    ASSERT_TRUE(heard);
    const auto& shown = w.bloc->state();
    EXPECT_EQ(shown.kind, callbloc::CallState::Kind::Connected);
    ASSERT_EQ(shown.participants.size(), 1u);
    EXPECT_EQ(shown.participants.front()["firstName"], "Sam");
    EXPECT_EQ(shown.participants.front()["number"], "301");
    EXPECT_EQ(shown.participants.front()["data"]["mwbContextName"], "Sales");
    EXPECT_EQ(shown.participants.front()["data"]["mwbContextKind"], "queue");

    // The user's own record, through the same feed, is the one the end of a call reads.
    publish({{"customerId", "c1"},
             {"userId", "user-1"},
             {"eventType", "call_resolved"},
             {"callId", "lumora-s1"},
             {"callData", {{"callId", "lumora-s1"}, {"interactionId", "int-7"}}}});
    // One publish is enough here, since the first record has already proved that the subscription
    // is registered.
    ASSERT_TRUE(waitUntil([&] { return w.bloc->currentLiveFeed().has_value(); }, 10s));
    EXPECT_EQ(w.bloc->currentLiveFeed()->interactionId, "int-7");
    EXPECT_EQ(w.bloc->currentLiveFeed()->callId, "lumora-s1");
}

}  // namespace
}  // namespace vennari::test
