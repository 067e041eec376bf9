// The open conversation fed by the real-time simulator (scripts/world/appsync) on loopback: the
// subscription manager over the product's link and protocol client delivers the simulator's
// channel messages, message deletions and thread deletions, and the conversation holder applies
// them in the order they were published. The stores and the GraphQL side are the in-memory
// fakes; only the real-time path is real. The simulator is started by its script and stopped by
// its PID.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/managers/subscription_manager.h"
#include "app/services/appsync_ws_client.h"
#include "app/services/client.h"
#include "app/services/lifecycle_events.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/appsync_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test::kNow;
using test::message;

// This test process's own port (tests/support/e2e_world.h).
const int kPort = test::e2ePort(test::e2e_port::kAppSync);
constexpr const char* kApiKey = "sms-rt-key";

class Tracker final : public DesktopLifecycleTracker {
public:
    ListenerId addEventListener(Listener) override { return 1; }
    void removeEventListener(ListenerId) override {}
};

class MessagesRealtimeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_DATA_HOME", dir.filePath("home").toUtf8());
        const QByteArray out =
            test::runAppSync({"start", dir.path(), QString::number(kPort), kApiKey});
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("APPSYNC_PID="))
                pid = line.mid(12).toInt();
        ASSERT_GT(pid, 0);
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
        deps.playSound = [](const MediaItem&, const std::string&) {};
        manager = SubscriptionManager::create(std::move(deps));
    }

    void TearDown() override {
        if (bloc)
            bloc->close();
        bloc.reset();
        incoming.reset();
        w.clock.runOutTimers();
        if (manager)
            test::runTask(manager->dispose(), 10s);
        manager.reset();
        test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s);
        test::runAppSync({"stop", dir.path()});
        ServiceClient::clearAccessTokenSource(&tokens);
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }

    // The simulator's publish mutation of one subscription field.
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
    void inbound(const std::string& id, const std::string& body, int64_t seconds) {
        publish("channelMessageSubscription",
                {{"customerId", "c1"},
                 {"userId", "u1"},
                 {"message",
                  {{"msgId", id},
                   {"direction", "in"},
                   {"body", body},
                   {"createdOn", std::to_string(seconds)}}},
                 {"channelMessage", {{"id", id}, {"channel", "ch1"}}}});
    }

    std::vector<std::string> shownIds() const {
        std::vector<std::string> out;
        for (const auto& m : bloc->state().messages)
            out.push_back(m.messageId);
        return out;
    }

    QTemporaryDir dir;
    qint64 pid = 0;
    test::UnsignedTokens tokens;
    Tracker tracker;
    BroadcastStream<bool> connection;
    QNetworkAccessManager network;
    std::unique_ptr<SubscriptionManager> manager;
    test::MessageWorld w;
    std::shared_ptr<IncomingSms> incoming;
    std::unique_ptr<SmsMessagesBloc> bloc;
};

TEST_F(MessagesRealtimeWorld, LiveMessagesReactionsAndDeletesApplyInThePublishedOrder) {
    auto opening = manager->initializeSubscriptions();
    (void)opening;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return manager->openFeeds() == 12 && AppSyncSubscriptionClient::openSockets() == 12;
        },
        20s))
        << "feeds=" << manager->openFeeds();
    // An open socket is not yet a subscription: what is published before the simulator has
    // registered a feed is lost (on a loaded machine the first three events here were).
    ASSERT_TRUE(
        test::waitUntil([&] { return test::appSyncFrames(dir.path(), "start_ack") == 12; }, 20s))
        << test::appSyncFrames(dir.path(), "start_ack") << " feeds acknowledged";

    SmsMessagesBloc::sessionMarkedUnreadIds().clear();
    incoming = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &manager->messageStream,
        .store = incomingSmsStoreOf(w.repository()),
        .clock = &w.clock,
        .isOnScreen = [this](const std::string& id) { return w.open.isOpen(id); },
    });
    bloc = std::make_unique<SmsMessagesBloc>(SmsMessagesDeps{
        .repository = w.repository(),
        .local = w.local,
        .subscriptions = manager.get(),
        .incoming = incoming,
        .sync = &w.sync,
        .clock = &w.clock,
        .currentUserId = [] { return std::optional<std::string>("u1"); },
        .setClipboard = {},
    });
    w.remote->chats["ch1"] = {message("m1", "ch1", kNow - 100, "see you at 5")};
    w.local->saveThreads({toRThread(test::thread("ch1", kNow))});
    // The service knows both conversations: the other one, new here, is fetched from it.
    w.remote->threads = {test::thread("ch1", kNow), test::thread("other", kNow - 6)};
    bloc->add(InitMessagesEvent{.thread = test::thread("ch1", kNow)});
    ASSERT_TRUE(test::waitUntil([&] { return shownIds() == std::vector<std::string>{"m1"}; }, 5s));

    // Published one after the other: a message, its deletion, a reaction to the first message,
    // a message of another conversation, and one more message.
    inbound("live1", "on my way", kNow - 10);
    publish("messagesDeleted", {{"channelId", "ch1"}, {"userId", "u1"}, {"messageIds", {"live1"}}});
    inbound("live2", "Liked “see you at 5”", kNow - 8);
    publish("channelMessageSubscription",
            {{"customerId", "c1"},
             {"userId", "u1"},
             {"message", {{"msgId", "x1"}, {"direction", "in"}, {"body", "elsewhere"}}},
             {"channelMessage", {{"id", "x1"}, {"channel", "other"}}}});
    inbound("live3", "here now", kNow - 5);

    const std::vector<std::string> expected{"m1", "live2", "live3"};
    EXPECT_TRUE(test::waitUntil([&] { return shownIds() == expected; }, 10s))
        << ::testing::PrintToString(shownIds());
    // Nothing more arrives: an event published after them has come back on another feed (what
    // the simulator sent before it is in this process's sockets, read in the same turn).
    bool marked = false;
    auto marking = manager->presenceStream.listen(
        [&](const auto& e) { marked = marked || e.userId.value_or("") == "mark"; });
    publish("presenceSubscription", {{"customerId", "c1"}, {"userId", "mark"}, {"status", "AWAY"}});
    ASSERT_TRUE(test::waitUntil([&] { return marked; }, 10s));
    test::drainLoop();
    EXPECT_EQ(shownIds(), expected);
    ASSERT_EQ(bloc->state().messages.front().reactions.size(), 1u);
    EXPECT_EQ(bloc->state().messages.front().reactions[0].e, "👍");
    for (const auto& m : bloc->state().messages)
        EXPECT_TRUE(m.isRead) << m.messageId;  // shown on screen, so read
    // The store holds what is shown: the deleted message stays deleted.
    std::vector<std::string> stored;
    for (const auto& m : w.local->getMessages("ch1"))
        stored.push_back(m.messageId);
    EXPECT_EQ(stored, expected);
    ASSERT_EQ(w.local->getMessages("other").size(), 1u);  // stored, not shown here
    EXPECT_EQ(w.local->getMessages("other")[0].messageId, "x1");

    // The service deletes the whole conversation: the page is left without it.
    publish("threadDeleted", {{"id", "ch1"}, {"userId", "u1"}});
    EXPECT_TRUE(test::waitUntil([&] { return !bloc->state().currentThread; }, 10s));
    EXPECT_EQ(bloc->state().status, SmsMessagesStatus::initial);
    EXPECT_TRUE(bloc->state().messages.empty());
}

}  // namespace
}  // namespace vennari
