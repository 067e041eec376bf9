// The real-time feeds against the AppSync simulator (scripts/world/appsync) on loopback: the
// subscription manager over the product's services, link and protocol client, driven by the
// simulator's publish mutations. The simulator is started by its script and stopped by its PID;
// its log names every "start" and "stop" it received.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <set>

#include "app/app_storage/app_storage.h"
#include "app/features/ai_insights/bloc/post_call_summary_cubit.h"
#include "app/features/ai_insights/data/subscription_call_plan_events.h"
#include "app/features/ai_insights/domain/registry/executed_call_plan_registry.h"
#include "app/graphql/simdjson.h"
#include "app/managers/subscription_manager.h"
#include "app/services/appsync_websocket_link.h"
#include "app/services/appsync_ws_client.h"
#include "app/services/client.h"
#include "app/services/lifecycle_events.h"
#include "app/services/stream_listener.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;

// This test process's own port (tests/support/e2e_world.h).
const int kPort = test::e2ePort(test::e2e_port::kAppSync);
constexpr const char* kApiKey = "rt-test-key";

QString scriptPath(const QString& relative) {
    return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/" + relative;
}

QByteArray runScript(const QStringList& arguments) {
    QProcess process;
    process.start(scriptPath("appsync/appsync"), arguments);
    EXPECT_TRUE(process.waitForFinished(300000));  // a first start installs the packages
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

std::string base64Url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

class TokenSource final : public AccessTokenSource {
public:
    std::string accessToken() const override {
        const Json claims{{"userId", "u1"}, {"customerId", "c1"}, {"exp", 4102444800}};
        return base64Url(R"({"alg":"none"})") + "." + base64Url(claims.dump()) + ".sig";
    }
    void forceRefreshTokenInBackground() override {}
};

class Tracker final : public DesktopLifecycleTracker {
public:
    ListenerId addEventListener(Listener) override { return 1; }
    void removeEventListener(ListenerId) override {}
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

class RealtimeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_DATA_HOME", dir.filePath("home").toUtf8());
        startSimulator();
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        ServiceClient::settings().realtimeEndpoint =
            "ws://127.0.0.1:" + std::to_string(kPort) + "/graphql/realtime";
        ServiceClient::settings().apiKey = kApiKey;
        ServiceClient::settings().httpEndpoint = "http://127.0.0.1:1/graphql";
        ServiceClient::installAsOperationClient();
        ServiceClient::setAccessTokenSource(&tokens);
        ServiceClient::isLoggedIn = true;
        ServiceClient::client();

        AppStorage::resetInstanceForTests();
        AppStorage::instance().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
        test::runTask(AppStorage::instance().createDatabases(), 20s);
        users::RUser user;
        user.id = "u1";
        user.role = "AGENT";
        AppStorage::instance().saveUser(user);

        SubscriptionManager::Dependencies deps;
        deps.accessTokenUsable = [] { return true; };
        deps.forceRefreshToken = []() -> QCoro::Task<bool> { co_return true; };
        deps.hasInternet = [] { return true; };
        deps.connectionStream = &connection;
        deps.lifecycle = &tracker;
        deps.playSound = [this](const MediaItem&, const std::string& kind) {
            sounds.push_back(kind);
        };
        manager = SubscriptionManager::create(std::move(deps));
    }

    void TearDown() override {
        if (manager)
            test::runTask(manager->dispose(), 10s);
        manager.reset();
        test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s);
        EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 0);
        runScript({"stop", dir.path()});
        ServiceClient::clearAccessTokenSource(&tokens);
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
        AppSyncSubscriptionClient::pingIntervalMs = 5000;
        AppSyncSubscriptionClient::pongTimeoutMs = 5000;
        AppSyncSubscriptionClient::connectTimeoutMs = 15000;
    }

    void startSimulator() {
        const QByteArray out = runScript({"start", dir.path(), QString::number(kPort), kApiKey});
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("APPSYNC_PID="))
                pid = line.mid(12).toInt();
        ASSERT_GT(pid, 0);
    }

    int frames(const std::string& type) {
        QFile log(dir.filePath("appsync.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray& line : log.readAll().split('\n'))
            n += line.startsWith(QByteArray::fromStdString("FRAME " + type + " "));
        return n;
    }

    // Sends the simulator's publish mutation of one subscription field.
    void publish(const std::string& field, const Json& payload) {
        const Json body{{"query", "mutation P($p: AWSJSON!) { publish_" + field +
                                      "(payload: $p) { __typename } }"},
                        {"variables", {{"p", payload.dump()}}}};
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/graphql").arg(kPort)));
        request.setRawHeader("content-type", "application/json");
        request.setRawHeader("x-api-key", kApiKey);
        QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 10s));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        ASSERT_FALSE(answer.contains("\"errors\"")) << field << ": " << answer.toStdString();
    }

    // All twelve feeds started at the simulator since `startsBefore`, each once.
    bool allLive(int startsBefore) {
        return manager->openFeeds() == 12 && frames("start") >= startsBefore + 12 &&
               activeOperations() == 12 && AppSyncSubscriptionClient::openSockets() == 12;
    }
    int activeOperations() {
        const std::string text = ServiceClient::activeAppSyncOperations();
        return std::atoi(text.c_str());
    }
    void openAll() {
        const int before = frames("start");
        auto opening = manager->initializeSubscriptions();
        (void)opening;
        ASSERT_TRUE(test::waitUntil([&] { return allLive(before); }, 20s))
            << "feeds=" << manager->openFeeds() << " starts=" << frames("start") - before
            << " ops=" << ServiceClient::activeAppSyncOperations()
            << " sockets=" << AppSyncSubscriptionClient::openSockets();
    }

    QTemporaryDir dir;
    qint64 pid = 0;
    TokenSource tokens;
    Tracker tracker;
    BroadcastStream<bool> connection;
    QNetworkAccessManager network;
    std::vector<std::string> sounds;
    std::unique_ptr<SubscriptionManager> manager;
};

TEST_F(RealtimeWorld, EveryFeedIsLiveAtOnceAndEachMutationReachesItsHandlersEffect) {
    openAll();
    std::multiset<std::string> seen;
    auto s1 = manager->voicemailStream.listen(
        [&](const auto& e) { seen.insert("voicemail:" + *e.toName); });
    auto s2 = manager->messageStream.listen(
        [&](const auto& e) { seen.insert("message:" + *e.message->msgId); });
    auto s3 =
        manager->threadDeletedStream.listen([&](const auto& e) { seen.insert("thread:" + *e.id); });
    auto s4 = manager->messagesDeletedStream.listen(
        [&](const auto& e) { seen.insert("messages:" + *e.channelId); });
    auto s5 =
        manager->liveCallStream.listen([&](const auto& e) { seen.insert("live:" + *e.eventType); });
    auto s6 = manager->presenceStream.listen(
        [&](const auto& e) { seen.insert("presence:" + *e.status); });
    auto s7 = manager->ddiUpdateStream.listen(
        [&](const auto& e) { seen.insert("ddi:" + *e.defaultOutboundCallerId); });
    auto s8 = manager->callParticipantStream.listen(
        [&](const auto& e) { seen.insert("participant:" + *e.id); });
    auto s9 = manager->callAiInsightExecutedStream.listen(
        [&](const auto& e) { seen.insert("executed:" + *e.user_call_data_id); });
    auto s10 = manager->callPlanEvents.listen([&](const CallPlanEvent& e) {
        seen.insert(std::string(e.kindName()) + ":" + e.cdrCallId);
    });

    publish("voicemailSubscription", {{"userId", "u1"}, {"toName", "Ann"}, {"duration", 5}});
    publish("voicemailSubscription", {{"userId", "someone-else"}, {"toName", "Bob"}});  // filtered
    publish("channelMessageSubscription",
            {{"customerId", "c1"},
             {"userId", "u1"},
             {"message", {{"msgId", "m1"}, {"direction", "in"}, {"body", "hello"}}},
             {"channelMessage", {{"channel", "ch1"}}}});
    publish("threadDeleted", {{"id", "t1"}, {"userId", "u1"}});
    publish("messagesDeleted", {{"channelId", "ch1"}, {"userId", "u1"}, {"messageIds", {"m1"}}});
    publish("liveCallSubscription",
            {{"customerId", "c1"}, {"userId", "u1"}, {"eventType", "call_started"}});
    publish("presenceSubscription",
            {{"customerId", "c1"}, {"userId", "u2"}, {"status", "AVAILABLE"}});
    publish("ddiUpdate",
            {{"id", "u1"}, {"customerId", "c1"}, {"defaultOutboundCallerId", "+15550001"}});
    publish("callParticipantCreated", {{"id", "p1"}, {"customerId", "c1"}, {"userId", "u1"}});
    publish("callAiInsightInitiated", {{"userId", "u1"},
                                       {"customerId", "c1"},
                                       {"user_call_data_id", "cdr1"},
                                       {"status", "QUEUED"}});
    publish("callTranscriptionCreated", {{"customerId", "c1"},
                                         {"userId", "u1"},
                                         {"userCallDataId", "cdr1"},
                                         {"status", "COMPLETED"}});
    publish("callAiInsightExecuted",
            {{"userId", "u1"}, {"customerId", "c1"}, {"user_call_data_id", "cdr1"}});
    publish("callAiInsightSummary",
            {{"user_call_data_id", "cdr1"}, {"summary", {{"content", "ok"}}}});

    const std::multiset<std::string> expected{"voicemail:Ann",
                                              "message:m1",
                                              "thread:t1",
                                              "messages:ch1",
                                              "live:call_started",
                                              "presence:AVAILABLE",
                                              "ddi:+15550001",
                                              "participant:p1",
                                              "executed:cdr1",
                                              "callPlanStarted:cdr1",
                                              "callPlanStarted:cdr1",
                                              "callPlanExecuted:cdr1",
                                              "callPlanExecutedWithSummary:cdr1"};
    EXPECT_TRUE(test::waitUntil([&] { return seen.size() >= expected.size(); }, 10s));
    test::waitUntil([] { return false; }, 300ms);  // nothing more arrives
    EXPECT_EQ(seen, expected);
    // The voicemail's ding and the inbound message's ding.
    EXPECT_EQ(sounds, (std::vector<std::string>{"ding", "ding"}));
}

// The assistant's post-call chain through the manager's call-plan events: while the
// transcription feed is live the chain waits for its event instead of polling the status, and
// the simulator's event for the call moves it on.
class PendingTranscription final : public AiInsightsGraphqlDataSource {
public:
    using AiInsightsGraphqlDataSource::AiInsightsGraphqlDataSource;
    QCoro::Task<TranscriptionStatus> checkTranscription(std::string) override {
        ++checks;
        co_return TranscriptionStatus::pending;
    }
    QCoro::Task<std::optional<std::string>> fetchCallRecordingUrl(std::string) override {
        co_return std::optional<std::string>("https://recordings.invalid/cdr1");
    }
    int checks = 0;
};

TEST_F(RealtimeWorld, ThePostCallChainWaitsForTheTranscriptionEventOfItsCall) {
    SubscriptionCallPlanEvents events(*manager);
    EXPECT_FALSE(events.transcriptionEventsLive());
    openAll();
    ASSERT_TRUE(events.transcriptionEventsLive());
    ExecutedCallPlanRegistry::resetForTesting(&QtClock::instance());
    ExecutedCallPlanRegistry::instance().markRecordingStartedForCall("cdr1");
    auto service = std::make_shared<PendingTranscription>(QtClock::instance());
    auto chain = std::make_unique<PostCallSummaryCubit>(
        QtClock::instance(), service, &events, nullptr,
        [](const std::string&, const std::string&, const KestraAnalytics::Fields&) {});
    (void)chain->start("cdr1", std::nullopt, "u1", "contact-1", std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return service->checks == 1; }, 5s));
    EXPECT_EQ(chain->state().stage, PostCallSummaryStage::transcribing);

    publish("callTranscriptionCreated", {{"customerId", "c1"},
                                         {"userId", "u1"},
                                         {"userCallDataId", "cdr1"},
                                         {"status", "COMPLETED"}});
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return chain->state().kind != PostCallSummaryState::Kind::polling ||
                   chain->state().stage > PostCallSummaryStage::transcribing;
        },
        10s));
    // The event, not a status poll, moved it on.
    EXPECT_EQ(service->checks, 1);

    chain.reset();
    test::runTask(manager->dispose(), 10s);
    EXPECT_FALSE(events.transcriptionEventsLive());
    ExecutedCallPlanRegistry::resetForTesting(nullptr);
}

TEST_F(RealtimeWorld, CancellingSendsStopAndASecondSubscriptionOfOneNameEndsTheFirst) {
    const std::string document =
        "subscription ddiUpdate($id: String, $customerId: String) {\n"
        "  ddiUpdate(id: $id, customerId: $customerId) { __typename id defaultOutboundCallerId "
        "}\n}";
    auto request = [&] {
        link::Request r;
        r.document = document;
        r.variables = Json{{"id", "u1"}, {"customerId", "c1"}};
        return ServiceClient::execute(r);
    };
    bool firstDone = false, secondDone = false;
    int secondEvents = 0;
    auto first = StreamListener<link::Event>::listen(
        request(), [](link::Event&) {}, [&] { firstDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return frames("start") == 1; }, 10s));
    auto second = StreamListener<link::Event>::listen(
        request(), [&](link::Event& e) { secondEvents += e.response ? 1 : 0; },
        [&] { secondDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return firstDone && frames("start") == 2; }, 10s));
    EXPECT_EQ(frames("stop"), 1);  // the first was stopped before the second opened
    EXPECT_EQ(activeOperations(), 1);
    publish("ddiUpdate", {{"id", "u1"}, {"customerId", "c1"}, {"defaultOutboundCallerId", "+1"}});
    EXPECT_TRUE(test::waitUntil([&] { return secondEvents == 1; }, 10s));

    second->cancel();
    EXPECT_TRUE(test::waitUntil([&] { return frames("stop") == 2; }, 10s));
    EXPECT_FALSE(secondDone);  // a cancelled subscriber hears nothing more
    EXPECT_TRUE(test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s));
    EXPECT_EQ(activeOperations(), 0);
}

TEST_F(RealtimeWorld, AFrozenAndAKilledSimulatorLeaveEveryFeedBackOnceItAnswersAgain) {
    AppSyncSubscriptionClient::pingIntervalMs = 300;
    AppSyncSubscriptionClient::pongTimeoutMs = 300;
    AppSyncSubscriptionClient::connectTimeoutMs = 1000;
    openAll();

    // Frozen: the pings go unanswered, every socket ends with 1001 and the reopen waits.
    int before = frames("start");
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    EXPECT_TRUE(test::waitUntil([&] { return manager->reconnectPending(); }, 5s));
    test::waitUntil([] { return false; }, 3s);
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    EXPECT_TRUE(test::waitUntil([&] { return allLive(before); }, 45s))
        << "feeds=" << manager->openFeeds() << " ops=" << ServiceClient::activeAppSyncOperations()
        << " sockets=" << AppSyncSubscriptionClient::openSockets();
    test::waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(activeOperations(), 12);
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);

    // Killed and restarted: refused connections, then the same recovery.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_TRUE(test::waitUntil([&] { return manager->reconnectPending(); }, 5s));
    test::waitUntil([] { return false; }, 1s);
    QFile::remove(dir.filePath("appsync.log"));
    startSimulator();
    EXPECT_TRUE(test::waitUntil([&] { return allLive(0); }, 45s))
        << "feeds=" << manager->openFeeds() << " ops=" << ServiceClient::activeAppSyncOperations()
        << " sockets=" << AppSyncSubscriptionClient::openSockets();
    test::waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(frames("start"), 12);  // nothing opened twice
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);

    // The reopened feeds deliver.
    int ddi = 0;
    auto listening = manager->ddiUpdateStream.listen([&](const auto&) { ++ddi; });
    publish("ddiUpdate", {{"id", "u1"}, {"customerId", "c1"}, {"defaultOutboundCallerId", "+2"}});
    EXPECT_TRUE(test::waitUntil([&] { return ddi == 1; }, 10s));
}

TEST_F(RealtimeWorld, AHundredNetworkFlapsLeaveNoExtraSocketsTimersOrMemory) {
    openAll();
    auto flap = [&] {
        const int before = frames("start");
        ASSERT_EQ(::kill(pid_t(pid), SIGUSR2), 0);  // the simulator drops every socket
        ASSERT_TRUE(test::waitUntil([&] { return activeOperations() == 0; }, 10s));
        connection.add(false);
        connection.add(true);
        ASSERT_TRUE(test::waitUntil([&] { return allLive(before); }, 20s))
            << "feeds=" << manager->openFeeds()
            << " ops=" << ServiceClient::activeAppSyncOperations()
            << " sockets=" << AppSyncSubscriptionClient::openSockets();
    };
    for (int i = 0; i < 5; ++i)
        flap();  // warm-up: caches and allocator pools settle
    const long rssBefore = residentKiB();
    for (int i = 0; i < 100 && !HasFatalFailure(); ++i)
        flap();
    test::waitUntil([] { return false; }, 1s);
    const long rssAfter = residentKiB();
    std::printf("resident memory before %ld KiB, after 100 flaps %ld KiB\n", rssBefore, rssAfter);
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);
    EXPECT_EQ(activeOperations(), 12);
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_FALSE(manager->reconnectPending());
    EXPECT_EQ(manager->reconnectAttempt(), 0);  // each regained network resets it
    // A leak of one socket, connection or feed per flap would be megabytes by now.
    EXPECT_LT(rssAfter - rssBefore, 8 * 1024);
}

}  // namespace
}  // namespace vennari
