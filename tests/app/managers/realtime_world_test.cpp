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
#include <algorithm>
#include <csignal>
#include <fstream>
#include <mutex>
#include <set>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/assistant/bloc/post_call_summary_cubit.h"
#include "app/features/assistant/data/subscription_call_plan_events.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/subscription_manager.h"
#include "app/services/appsync_websocket_link.h"
#include "app/services/appsync_ws_client.h"
#include "app/services/client.h"
#include "app/services/lifecycle_events.h"
#include "app/services/stream_listener.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/appsync_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;

// This test process's own port (tests/support/e2e_world.h).
const int kPort = test::e2ePort(test::e2e_port::kAppSync);
constexpr const char* kApiKey = "rt-test-key";

// The real clock, counting the manager's timers that are still to fire. A test that checks
// what the reconnections leave behind, not when they come, may run the timers `speedUp` times
// fast.
class CountingClock final : public Clock {
public:
    int speedUp = 1;

    WallTime now() const override { return QtClock::instance().now(); }
    MonotonicTime monotonic() const override { return QtClock::instance().monotonic(); }
    MonotonicTime boottime() const override { return QtClock::instance().boottime(); }
    TimerId startTimer(Microseconds delay, std::function<void()> callback) override {
        auto id = std::make_shared<TimerId>(0);
        const TimerId started = QtClock::instance().startTimer(
            delay / speedUp, [this, id, callback = std::move(callback)] {
                _pending.erase(*id);
                callback();
            });
        *id = started;
        _pending.insert(started);
        return started;
    }
    void cancelTimer(TimerId id) override {
        _pending.erase(id);
        QtClock::instance().cancelTimer(id);
    }
    size_t pending() const { return _pending.size(); }

private:
    std::set<TimerId> _pending;
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

// The real-time machinery's console lines, kept only while a test asks for them (a hundred flaps
// would otherwise fill memory with lines).
struct CapturedLines {
    std::mutex mutex;
    bool on = false;
    std::vector<std::string> lines;
};

class RealtimeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_DATA_HOME", dir.filePath("home").toUtf8());
        MyLogPrinter::resetForTesting();
        LogEnvironment environment;
        environment.consoleLine = [captured = captured](std::string_view line) {
            std::lock_guard lock(captured->mutex);
            if (captured->on && (line.find("SubscriptionManager") != std::string_view::npos ||
                                 line.find("AppSyncWS") != std::string_view::npos))
                captured->lines.emplace_back(line);
        };
        setLogEnvironment(std::move(environment));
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
        deps.clock = &timers;
        deps.accessTokenUsable = [] { return true; };
        deps.forceRefreshToken = []() -> QCoro::Task<bool> { co_return true; };
        deps.hasInternet = [this] { return internet; };
        deps.connectionStream = &connection;
        DesktopAppLifecycleTracker::resetInstanceForTests();
        deps.lifecycle = &DesktopAppLifecycleTracker::instance();
        deps.playSound = [this](const MediaItem&, const std::string& kind) {
            sounds.push_back(kind);
        };
        manager = SubscriptionManager::create(std::move(deps));
    }

    void TearDown() override {
        if (manager)
            test::runTask(manager->dispose(), 10s);
        manager.reset();
        DesktopAppLifecycleTracker::resetInstanceForTests();
        test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s);
        EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 0);
        test::runAppSync({"stop", dir.path()});
        ServiceClient::clearAccessTokenSource(&tokens);
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
        AppSyncSubscriptionClient::pingIntervalMs = 5000;
        AppSyncSubscriptionClient::pongTimeoutMs = 5000;
        AppSyncSubscriptionClient::connectTimeoutMs = 15000;
        MyLogPrinter::resetForTesting();
        setLogEnvironment({});
    }

    void capture() {
        std::lock_guard lock(captured->mutex);
        captured->on = true;
        captured->lines.clear();
    }
    // Waits for a captured line that holds `text`.
    bool logged(const std::string& text, std::chrono::milliseconds within = 5s) {
        return test::waitUntil(
            [&] {
                std::lock_guard lock(captured->mutex);
                for (const auto& line : captured->lines)
                    if (line.find(text) != std::string::npos)
                        return true;
                return false;
            },
            within);
    }
    int loggedCount(const std::string& text) {
        std::lock_guard lock(captured->mutex);
        return int(std::count_if(
            captured->lines.begin(), captured->lines.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    void startSimulator() {
        const QByteArray out =
            test::runAppSync({"start", dir.path(), QString::number(kPort), kApiKey});
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("APPSYNC_PID="))
                pid = line.mid(12).toInt();
        ASSERT_GT(pid, 0);
    }

    int frames(const std::string& type) { return test::appSyncFrames(dir.path(), type); }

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

    // The barrier before a check that nothing more happened: every feed live, no reconnect
    // scheduled and no timer of the manager's left but the open sockets' stability timer, the
    // loop run, and an event published since has come back over the presence feed's socket
    // (what the client sent before it has reached the simulator; what the simulator sent before
    // it has been read here).
    void settle() {
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return manager->openFeeds() == 12 && activeOperations() == 12 &&
                       AppSyncSubscriptionClient::openSockets() == 12 &&
                       !manager->reconnectPending() && timers.pending() == 1u;
            },
            20s))
            << "feeds=" << manager->openFeeds() << " ops=" << activeOperations()
            << " sockets=" << AppSyncSubscriptionClient::openSockets()
            << " reconnect=" << manager->reconnectPending() << " timers=" << timers.pending();
        test::drainLoop();
        const std::string mark = "settled-" + std::to_string(++_settles);
        bool back = false;
        auto listening = manager->presenceStream.listen(
            [&](const auto& e) { back = back || e.userId.value_or("") == mark; });
        publish("presenceSubscription",
                {{"customerId", "c1"}, {"userId", mark}, {"status", "AWAY"}});
        EXPECT_TRUE(test::waitUntil([&] { return back; }, 10s)) << "the presence feed is deaf";
        test::drainLoop();
    }

    QTemporaryDir dir;
    int _settles = 0;
    std::shared_ptr<CapturedLines> captured = std::make_shared<CapturedLines>();
    qint64 pid = 0;
    test::UnsignedTokens tokens;
    CountingClock timers;
    bool internet = true;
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
    auto s6 = manager->presenceStream.listen([&](const auto& e) {
        if (!e.userId.value_or("").starts_with("settled-"))  // settle()'s own mark
            seen.insert("presence:" + *e.status);
    });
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
    settle();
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
    // The chain's next step asks for the call's results; this world runs no service for them,
    // and a request left to its time-out would outlive the case. Not written yet.
    QCoro::Task<CallSummaryAiInsightsFetch> fetchCallSummaryAiInsights(
        std::string, std::optional<std::string>) override {
        co_return CallSummaryAiInsightsFetch{};
    }
    QCoro::Task<CallAiInsightsFetch> fetchCallAiInsights(std::string,
                                                         std::optional<std::string>) override {
        co_return CallAiInsightsFetch{};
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

// A socket that errs ends its subscription: the subscriber gets the error and then the end of its
// stream, and the operation leaves the registry, so that its owner can open it again.
TEST_F(RealtimeWorld, ASocketErrorReachesTheSubscriberAndThenEndsItsStream) {
    link::Request request;
    request.document =
        "subscription ddiUpdate($id: String, $customerId: String) {\n"
        "  ddiUpdate(id: $id, customerId: $customerId) { __typename id defaultOutboundCallerId "
        "}\n}";
    request.variables = Json{{"id", "u1"}, {"customerId", "c1"}};
    std::vector<std::string> errors;
    bool done = false;
    auto listening = StreamListener<link::Event>::listen(
        ServiceClient::execute(request),
        [&](link::Event& e) {
            if (e.error)
                errors.push_back(e.error->message);
        },
        [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return frames("start") == 1; }, 10s));
    ASSERT_EQ(AppSyncSubscriptionClient::injectSocketErrorForTesting("ddiUpdate"), 1);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5s));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("WebSocketException: ", 0), 0u) << errors[0];
    EXPECT_EQ(activeOperations(), 0);
    EXPECT_TRUE(test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s));
}

// The fault end to end: one feed's socket errs. The manager hears the error, counts one attempt,
// and after that attempt's delay reopens every feed once; the reopened feeds deliver.
TEST_F(RealtimeWorld, ASocketErrorIsSeenByTheManagerWhichReopensEveryFeedAfterTheBackoff) {
    openAll();
    const int starts = frames("start"), stops = frames("stop");
    capture();
    ASSERT_EQ(AppSyncSubscriptionClient::injectSocketErrorForTesting("voicemailSubscription"), 1)
        << ServiceClient::activeAppSyncOperations();
    EXPECT_TRUE(logged("SubscriptionManager: Voicemail subscription error: WebSocketException: "));
    // Lost within 45 s of opening: attempt 1, which waits 2 s.
    EXPECT_TRUE(
        logged("SubscriptionManager: [voicemail] ended — scheduling reconnect (attempt=1)"));
    EXPECT_TRUE(
        logged("SubscriptionManager: reconnect requested [socket-ended:voicemail] — in 2000ms "
               "(attempt=1)"));
    EXPECT_TRUE(test::waitUntil([&] { return allLive(starts); }, 20s))
        << "feeds=" << manager->openFeeds() << " ops=" << ServiceClient::activeAppSyncOperations()
        << " sockets=" << AppSyncSubscriptionClient::openSockets();
    settle();
    EXPECT_EQ(loggedCount("configure START [reconnect:"), 1);
    EXPECT_EQ(frames("start"), starts + 12);  // every feed once
    EXPECT_EQ(frames("stop"), stops + 11);    // the erred socket had nothing left to stop
    EXPECT_EQ(activeOperations(), 12);
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);

    std::vector<std::string> names;
    auto listening =
        manager->voicemailStream.listen([&](const auto& e) { names.push_back(*e.toName); });
    publish("voicemailSubscription", {{"userId", "u1"}, {"toName", "Cy"}, {"duration", 4}});
    EXPECT_TRUE(test::waitUntil([&] { return names.size() == 1; }, 10s));
}

// Lock and sleep as the power tracker reports them, against real sockets: while online they only
// drop a pending reconnect and the sockets stay; the unlock reopens every feed once; asleep
// without a network every socket is closed, and the wake opens them all again.
TEST_F(RealtimeWorld, LockAndSleepFromThePowerTrackerKeepOrCloseTheSocketsAndTheWakeReopensThem) {
    auto& power = DesktopAppLifecycleTracker::instance();
    openAll();
    int starts = frames("start"), stops = frames("stop");
    power.processStateChange(DesktopLifecycleState::sleep);  // a session lock, online
    settle();
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);
    EXPECT_EQ(frames("stop"), stops);
    power.processStateChange(DesktopLifecycleState::active);  // unlocked
    EXPECT_EQ(manager->pausedFeeds(), 12);
    EXPECT_TRUE(
        test::waitUntil([&] { return allLive(starts) && frames("stop") == stops + 12; }, 20s));
    settle();
    EXPECT_EQ(frames("start"), starts + 12);
    EXPECT_EQ(manager->pausedFeeds(), 0);

    // The network goes, then the desktop sleeps: suspended, every socket closed.
    internet = false;
    connection.add(false);
    power.processStateChange(DesktopLifecycleState::sleep);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return manager->openFeeds() == 0 && activeOperations() == 0 &&
                   AppSyncSubscriptionClient::openSockets() == 0;
        },
        10s));
    // Woken with the network back: everything opens again, once.
    starts = frames("start");
    internet = true;
    power.processStateChange(DesktopLifecycleState::active);
    EXPECT_TRUE(test::waitUntil([&] { return allLive(starts); }, 20s))
        << "feeds=" << manager->openFeeds() << " ops=" << ServiceClient::activeAppSyncOperations()
        << " sockets=" << AppSyncSubscriptionClient::openSockets();
    settle();
    EXPECT_EQ(frames("start"), starts + 12);
    int presence = 0;
    auto listening = manager->presenceStream.listen([&](const auto&) { ++presence; });
    publish("presenceSubscription", {{"customerId", "c1"}, {"userId", "u2"}, {"status", "AWAY"}});
    EXPECT_TRUE(test::waitUntil([&] { return presence == 1; }, 10s));
}

TEST_F(RealtimeWorld, AFrozenSimulatorLeavesEveryFeedBackOnceItAnswersAgain) {
    AppSyncSubscriptionClient::pingIntervalMs = 300;
    AppSyncSubscriptionClient::pongTimeoutMs = 300;
    AppSyncSubscriptionClient::connectTimeoutMs = 1000;
    openAll();

    // The pings go unanswered, every socket ends with 1001 and the reopen waits 2 s; the reopen's
    // handshakes time out, which the manager hears as errors: one more attempt, 5 s.
    const int before = frames("start");
    capture();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    EXPECT_TRUE(logged("closeCode=1001", 5s));
    EXPECT_TRUE(logged(" — in 2000ms (attempt=1)", 5s));
    EXPECT_TRUE(
        logged("SubscriptionManager: Voicemail subscription error: Failed to connect "
               "WebSocket: WebSocket connect timed out",
               10s));
    EXPECT_TRUE(logged(" — in 5000ms (attempt=2)", 5s));
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    EXPECT_TRUE(test::waitUntil([&] { return allLive(before); }, 45s))
        << "feeds=" << manager->openFeeds() << " ops=" << ServiceClient::activeAppSyncOperations()
        << " sockets=" << AppSyncSubscriptionClient::openSockets();
    settle();
    EXPECT_EQ(activeOperations(), 12);  // nothing running twice
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_FALSE(manager->reconnectPending());
}

TEST_F(RealtimeWorld, AKilledAndRestartedSimulatorLeavesEveryFeedBackOnce) {
    openAll();
    // Every socket ends (attempt 1, 2 s); the reopen finds the port closed, which the manager
    // hears as errors (attempt 2, 5 s), and the simulator is started again meanwhile.
    capture();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_TRUE(logged(" — in 2000ms (attempt=1)", 5s));
    EXPECT_TRUE(
        logged("SubscriptionManager: Voicemail subscription error: Failed to connect "
               "WebSocket: ",
               10s));
    EXPECT_TRUE(logged(" — in 5000ms (attempt=2)", 5s));
    // The first refusal schedules attempt 2; under load the other feeds of attempt 1 may still be
    // connecting, and one that reached the restarted simulator would be opened again by attempt 2.
    EXPECT_TRUE(test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 10s));
    QFile::remove(dir.filePath("appsync.log"));
    startSimulator();
    EXPECT_TRUE(test::waitUntil([&] { return allLive(0); }, 45s))
        << "feeds=" << manager->openFeeds() << " ops=" << ServiceClient::activeAppSyncOperations()
        << " sockets=" << AppSyncSubscriptionClient::openSockets();
    settle();
    EXPECT_EQ(frames("start"), 12);  // nothing opened twice
    EXPECT_EQ(activeOperations(), 12);
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);

    // The reopened feeds deliver.
    int ddi = 0;
    auto listening = manager->ddiUpdateStream.listen([&](const auto&) { ++ddi; });
    publish("ddiUpdate", {{"id", "u1"}, {"customerId", "c1"}, {"defaultOutboundCallerId", "+2"}});
    EXPECT_TRUE(test::waitUntil([&] { return ddi == 1; }, 10s));
}

// Flaps of two kinds in turn: the simulator frozen until the pings time out, then resumed; and
// the simulator dropping every socket, as a restart does. Each is followed by a network flap,
// whose regained network reopens at once (800 ms) instead of after the growing back-off. What
// counts is what the flaps leave behind, so the manager's timers run four times fast: the 800 ms
// reopen of each flap, most of the test's time, takes 200 ms. The 300 ms keep-alive (the
// product's is 5 s) is the test's own allowance, so that a frozen simulator shows at once; it
// cannot tell a frozen simulator from one that a loaded machine keeps from answering for that
// long, so it is in force only for the flaps: the sockets that the last flap opens, whose state
// is checked, keep the product's.
TEST_F(RealtimeWorld, AHundredFlapsLeaveNoExtraSocketsTimersOrMemory) {
    AppSyncSubscriptionClient::pingIntervalMs = 300;
    AppSyncSubscriptionClient::pongTimeoutMs = 300;
    timers.speedUp = 4;
    openAll();
    int flaps = 0;
    auto flap = [&](bool last) {
        const int before = frames("start");
        const bool freeze = flaps++ % 2 == 0;
        ASSERT_EQ(::kill(pid_t(pid), freeze ? SIGSTOP : SIGUSR2), 0);
        ASSERT_TRUE(test::waitUntil([&] { return activeOperations() == 0; }, 10s));
        if (last) {
            AppSyncSubscriptionClient::pingIntervalMs = 5000;
            AppSyncSubscriptionClient::pongTimeoutMs = 5000;
        }
        if (freeze) {
            ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        }
        connection.add(false);
        connection.add(true);
        ASSERT_TRUE(test::waitUntil([&] { return allLive(before); }, 20s))
            << "feeds=" << manager->openFeeds()
            << " ops=" << ServiceClient::activeAppSyncOperations()
            << " sockets=" << AppSyncSubscriptionClient::openSockets();
    };
    for (int i = 0; i < 5; ++i)
        flap(false);  // warm-up: caches and allocator pools settle
    const long rssBefore = residentKiB();
    for (int i = 0; i < 100 && !HasFatalFailure(); ++i)
        flap(i == 99);
    // Settled: the retired sockets deleted, no reconnect or other timer left to run.
    test::waitUntil(
        [&] {
            return AppSyncSubscriptionClient::openSockets() == 12 && activeOperations() == 12 &&
                   !manager->reconnectPending() && timers.pending() == 1u;
        },
        10s);
    const long rssAfter = residentKiB();
    std::printf("resident memory before %ld KiB, after 100 flaps %ld KiB\n", rssBefore, rssAfter);
    ASSERT_EQ(flaps, 105);
    EXPECT_EQ(AppSyncSubscriptionClient::openSockets(), 12);
    EXPECT_EQ(activeOperations(), 12);
    EXPECT_EQ(manager->openFeeds(), 12);
    EXPECT_FALSE(manager->reconnectPending());
    EXPECT_EQ(timers.pending(), 1u);  // the open sockets' 45 s stability timer, nothing else
    EXPECT_EQ(manager->reconnectAttempt(), 0);  // each regained network resets it
    // A leak of one socket, connection or feed per flap would be megabytes by now.
    EXPECT_LT(rssAfter - rssBefore, 8 * 1024);
}

}  // namespace
}  // namespace vennari
