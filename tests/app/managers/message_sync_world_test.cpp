// The eager message synchronisation against the sandbox GraphQL endpoint (scripts/world/graphql)
// with fixture threads: a message pushed while the threads are fetched survives their rewrite,
// a message of an unknown thread looks its thread up by number, and a failing lookup leaves a
// placeholder thread. The repository here is the smallest one over the generated operations and
// an in-memory store; the messages feature's own repository stores to its database.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/delay.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/managers/message_sync_manager.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/subscription_services.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/appsync_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;

// This test process's own port (tests/support/e2e_world.h).
const int kPort = test::e2ePort(test::e2e_port::kGraphQL);
constexpr const char* kApiKey = "sync-test-key";

// Threads and messages in memory; the thread list is rewritten by every synchronisation, which
// drops the messages stored for the rewritten threads, as a full rewrite of the files does.
class MemoryRepository final : public MessageSyncRepository {
public:
    std::map<std::string, Json> threads;
    std::map<std::string, std::vector<std::string>> messages;
    int syncs = 0;
    int saves = 0;
    std::function<void()> duringSync;
    std::vector<std::pair<std::string, int>> fetches;  // thread, limit
    int fetchesDone = 0;
    Clock* slowFetchClock = nullptr;  // set: each fetch takes 10 s on this clock

    QCoro::Task<> syncAllThreads() override {
        ++syncs;
        auto listing = graphql::Query::listThreads(0);
        if (duringSync)
            duringSync();
        auto list = co_await std::move(listing);
        threads.clear();
        for (const auto& thread : list) {
            threads[*thread.id] = thread.toJson();
            messages.erase(*thread.id);
        }
    }
    QCoro::Task<> findThreadByNumber(std::string phoneNumber) override {
        std::string digits;
        for (char c : phoneNumber)
            if (c != '+')
                digits += c;
        auto finding = graphql::Query::findthreadDetailsByNumber(
            digits, selectionFromText("__typename id name phoneNumber unreadCount lastMessage"));
        auto found = co_await std::move(finding);
        if (found && found->id)
            threads[*found->id] = found->toJson();
    }
    QCoro::Task<> getThreadMessages(std::string threadId, int limit) override {
        fetches.emplace_back(threadId, limit);
        if (slowFetchClock)
            co_await delay(*slowFetchClock, std::chrono::seconds(10));
        ++fetchesDone;
    }
    QCoro::Task<> updateUnreadCount(std::string, int64_t) override { co_return; }
    QCoro::Task<> updateReadStatus(std::string, std::vector<std::string>, bool) override {
        co_return;
    }
    QCoro::Task<> saveMessageLocally(graphql::PublishChannelMessageResult event,
                                     std::string conversationId) override {
        ++saves;
        messages[conversationId].push_back(event.message->msgId.value_or(""));
        co_return;
    }
    QCoro::Task<> saveThreadLocally(PlaceholderThread thread) override {
        threads[thread.id] = Json{{"id", thread.id},
                                  {"name", thread.name},
                                  {"unreadCount", thread.unreadCount},
                                  {"lastMessage", thread.lastMessage},
                                  {"phoneNumber", thread.phoneNumber}};
        co_return;
    }
    bool hasLocalThread(const std::string& id) override { return threads.count(id) > 0; }
    bool hasLocalMessage(const std::string& thread, const std::string& id) override {
        auto& list = messages[thread];
        return std::find(list.begin(), list.end(), id) != list.end();
    }
};

graphql::PublishChannelMessageResult pushed(const std::string& msgId, const std::string& channel,
                                            const std::string& from, const std::string& body) {
    return graphql::PublishChannelMessageResult::fromJson(Json{
        {"message", {{"msgId", msgId}, {"direction", "in"}, {"msgFrom", from}, {"body", body}}},
        {"channelMessage", {{"channel", channel}}}});
}

class MessageSyncWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QProcess start;
        start.start(test::worldScript("graphql/graphql"),
                    {"start", dir.path(), QString::number(kPort), kApiKey});
        ASSERT_TRUE(start.waitForFinished(30000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        ServiceClient::settings().httpEndpoint =
            "http://127.0.0.1:" + std::to_string(kPort) + "/graphql";
        ServiceClient::settings().apiKey = kApiKey;
        ServiceClient::installAsOperationClient();
        ServiceClient::setAccessTokenSource(&tokens);
        ServiceClient::isLoggedIn = true;
        control("/__data", Json{{"threads",
                                 {{{"id", "th1"},
                                   {"name", "Ann"},
                                   {"phoneNumber", "+15550001"},
                                   {"unreadCount", 2},
                                   {"lastMessage", "hi"}},
                                  {{"id", "th2"},
                                   {"name", "Bo"},
                                   {"phoneNumber", "+15550002"},
                                   {"unreadCount", 0},
                                   {"lastMessage", "yo"}}}}});
        repository = std::make_shared<MemoryRepository>();
        MessageSyncManager::Dependencies deps;
        deps.clock = &clock;
        deps.repositoryFactory = [this] { return repository; };
        deps.messageStream = &stream;
        deps.openConversation = [this] { return onScreen; };
        manager = MessageSyncManager::create(std::move(deps));
    }
    void TearDown() override {
        manager.reset();
        QProcess stop;
        stop.start(test::worldScript("graphql/graphql"), {"stop", dir.path()});
        stop.waitForFinished(30000);
        ServiceClient::clearAccessTokenSource(&tokens);
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
    }
    void control(const std::string& path, const Json& body) {
        QProcess curl;
        curl.start("curl", {"-sf", "-X", "POST", "-H", "content-type: application/json", "-d",
                            QString::fromStdString(body.dump()),
                            QString("http://127.0.0.1:%1%2").arg(kPort).arg(path.c_str())});
        ASSERT_TRUE(curl.waitForFinished(10000));
        ASSERT_EQ(curl.exitCode(), 0);
    }

    QTemporaryDir dir;
    FakeClock clock;
    test::UnsignedTokens tokens;
    BroadcastStream<graphql::PublishChannelMessageResult> stream;
    std::shared_ptr<MemoryRepository> repository;
    std::unique_ptr<MessageSyncManager> manager;
    std::optional<std::string> onScreen;
};

TEST_F(MessageSyncWorld, AMessagePushedDuringTheSyncSurvivesTheRewriteAndOnlyThoseAreQueued) {
    repository->duringSync = [&] {
        stream.add(pushed("m1", "th1", "+15550001", "while syncing"));
        // A second run while the first is in flight starts nothing.
        auto again = manager->performEagerSync();
        (void)again;
    };
    test::runTask(manager->performEagerSync(), 15s);
    EXPECT_EQ(repository->syncs, 1);
    EXPECT_TRUE(manager->eagerSyncDone());
    EXPECT_FALSE(manager->eagerSyncRunning());
    ASSERT_EQ(repository->threads.size(), 2u);
    EXPECT_EQ(repository->threads["th1"]["unreadCount"], 2);
    // Stored once, after the rewrite: a write on arrival would only be dropped by it.
    EXPECT_EQ(repository->saves, 1);
    EXPECT_EQ(repository->messages["th1"], (std::vector<std::string>{"m1"}));
    EXPECT_EQ(manager->queuedMessages(), 0u);

    // Once finished, pushed messages are the messages feature's business.
    stream.add(pushed("m2", "th1", "+15550001", "later"));
    EXPECT_EQ(repository->saves, 1);
}

TEST_F(MessageSyncWorld, AnUnknownThreadIsLookedUpByNumberAndAFailedLookupLeavesAPlaceholder) {
    repository->duringSync = [&] {
        // Known at the service, not yet stored: looked up by the sender's number.
        stream.add(pushed("m1", "th2", "+15550002", "found"));
        // Not known at the service: the lookup finds nothing, no thread is stored.
        stream.add(pushed("m2", "th9", "+15550009", "nobody"));
        // No conversation at all: nothing is stored.
        stream.add(
            graphql::PublishChannelMessageResult::fromJson(Json{{"message", {{"msgId", "m3"}}}}));
    };
    test::runTask(manager->performEagerSync(), 15s);
    EXPECT_TRUE(repository->hasLocalThread("th2"));
    EXPECT_FALSE(repository->hasLocalThread("th9"));
    EXPECT_EQ(repository->saves, 2);  // m1 and m2, once each

    // The service refuses the token from now on: the lookup fails and a placeholder stands in.
    control("/__expire-seen", Json::object());
    repository->duringSync = [&] { stream.add(pushed("m4", "th7", "+15550007", "hello there")); };
    // The sync fails too: what was pushed meanwhile is stored all the same, once.
    test::runTask(manager->performEagerSync(), 15s);
    EXPECT_TRUE(test::waitUntil([&] { return repository->hasLocalThread("th7"); }, 10s));
    const Json& placeholder = repository->threads["th7"];
    EXPECT_EQ(placeholder["unreadCount"], 1);
    EXPECT_EQ(placeholder["lastMessage"], "hello there");
    EXPECT_EQ(placeholder["name"], "+15550007");
    EXPECT_EQ(repository->saves, 3);
    EXPECT_EQ(manager->queuedMessages(), 0u);
}

TEST_F(MessageSyncWorld, ClearedUnreadStateLastsUntilResetAndTheActiveThreadIsThePorts) {
    manager->noteUnreadCleared("");
    EXPECT_FALSE(manager->unreadClearedAt(""));
    EXPECT_FALSE(manager->unreadClearedAt("th1"));
    manager->clearUnreadForOpenedConversation("th1", std::string(" m1 "));
    EXPECT_TRUE(manager->unreadClearedAt("th1"));
    manager->clearUnreadForOpenedConversation("", std::nullopt);
    manager->noteUnreadRestored("th1");
    EXPECT_FALSE(manager->unreadClearedAt("th1"));
    manager->noteUnreadCleared("th2");
    manager->reset();
    EXPECT_FALSE(manager->unreadClearedAt("th2"));
    // The conversation on screen is the messages feature's, told through the port.
    onScreen = "th1";
    EXPECT_EQ(manager->activeThreadId(), "th1");
    onScreen.reset();
    EXPECT_FALSE(manager->activeThreadId());
}

// A conversation opened from a notification: no fetch when its message is already stored,
// otherwise its last 30 messages, waited for at most 2 s.
TEST_F(MessageSyncWorld, APrefetchFetchesOnlyWhatIsMissingAndWaitsAtMostTwoSeconds) {
    repository->messages["th1"] = {"m1"};
    test::runTask(manager->prefetchConversationForOpen("th1", std::string(" m1 ")));
    test::runTask(manager->prefetchConversationForOpen("", std::string("m9")));
    EXPECT_TRUE(repository->fetches.empty());
    test::runTask(manager->prefetchConversationForOpen("th1", std::string("m2")));
    test::runTask(manager->prefetchConversationForOpen("th2", std::nullopt));
    EXPECT_EQ(repository->fetches,
              (std::vector<std::pair<std::string, int>>{{"th1", 30}, {"th2", 30}}));

    // A slow fetch: the caller goes on after 2 s, the fetch itself runs to its end.
    repository->slowFetchClock = &clock;
    bool returned = false;
    auto open = [](MessageSyncManager* m, bool* out) -> QCoro::Task<> {
        auto prefetching = m->prefetchConversationForOpen("th2", std::nullopt);
        co_await std::move(prefetching);
        *out = true;
    };
    auto opening = open(manager.get(), &returned);
    ASSERT_TRUE(test::waitUntil([&] { return clock.hasTimerIn(2s); }, 5s));
    clock.advance(1999ms);
    test::drainLoop();
    EXPECT_FALSE(returned);
    clock.advance(1ms);
    EXPECT_TRUE(test::waitUntil([&] { return returned; }, 5s));
    EXPECT_EQ(repository->fetchesDone, 2);
    clock.advance(8s);
    EXPECT_TRUE(test::waitUntil([&] { return repository->fetchesDone == 3; }, 5s));
}

// The thread of a number, as the channel-contact mapping looks it up: the fixture thread's id
// for its number, none for a number without a thread, nothing asked while signed out, and none
// when the service refuses the request.
TEST_F(MessageSyncWorld, TheThreadOfANumberIsFoundAtTheServiceOnlyWhileSignedIn) {
    MessageService messages;
    EXPECT_EQ(test::runTask(messages.findChannelIdByNumber("15550002"), 10s),
              std::optional<std::string>("th2"));
    EXPECT_EQ(test::runTask(messages.findChannelIdByNumber("15550099"), 10s), std::nullopt);
    ServiceClient::isLoggedIn = false;
    EXPECT_EQ(test::runTask(messages.findChannelIdByNumber("15550002"), 10s), std::nullopt);
    ServiceClient::isLoggedIn = true;
    // A refused request is none too, not a failure of the caller.
    control("/__expire-seen", Json::object());
    EXPECT_EQ(test::runTask(messages.findChannelIdByNumber("15550002"), 10s), std::nullopt);
}

}  // namespace
}  // namespace vennari
