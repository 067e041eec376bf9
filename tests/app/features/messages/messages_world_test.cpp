// The SMS data layer and conversation holder against the sandbox GraphQL endpoint
// (scripts/world/graphql with resolvers/messages.js): every document the client sends is
// validated by graphql-js over the application's schema. Fixture threads and messages, thousands
// of them in one conversation, are generated here and loaded per test.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/data/data_sources/remote/message_remote_data_source.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/graphql/graphql_client.h"
#include "app/managers/subscription_manager.h"
#include "app/services/client.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr const char* kApiKey = "messages-world-key";
// The endpoint's port is this test process's own (tests/support/e2e_world.h).
std::string graphqlPort() {
    return std::to_string(test::e2ePort(test::e2e_port::kGraphQL));
}
const std::string& base() {
    // The address is built once and then handed out by reference for the life of the process, so
    // callers may keep the reference.
    static const std::string url = "http://127.0.0.1:" + graphqlPort();
    return url;
}
// Fixture messages lie one minute apart, so 3000 of them run from 2024-03-01T00:00 to
// 2024-03-03T01:59, and at 100 a page they take 30 pages. Tests below have ids and cursors such as
// "big-2999" and "p-big-2900" written out, so they must change with this number.
constexpr int kBigConversation = 3000;

// Token parts use the URL-safe alphabet without "=" padding, as JSON Web Tokens do.
std::string base64url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// An access token the sandbox accepts: three parts, an expiry an hour ahead.
class WorldToken final : public AccessTokenSource {
public:
    // The token is built anew at each call, so its expiry counts from the call and not from the
    // start of the test. The signature part is a fixed word, not a computed signature.
    std::string accessToken() const override {
        const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count() +
                         3600;
        return base64url(R"({"alg":"none"})") + "." +
               base64url(Json{{"userId", "agent-1"}, {"exp", exp}}.dump()) + ".sig";
    }
    // Nothing to refresh: the next accessToken() call already gives a later expiry.
    void forceRefreshTokenInBackground() override {}
};

// The text of the failure a task ends with, or none when it succeeds (within the time-out).
std::optional<std::string> failureOf(QCoro::Task<> task) {
    // The outcome is shared with the coroutine, so a task that ends after the time-out still
    // writes to live memory. Unset means still running, an empty text means success, and other
    // text is the exception's.
    auto outcome = std::make_shared<std::optional<std::string>>();
    // Task and outcome are passed as parameters because a coroutine keeps its parameters in its
    // own frame, whereas captures would stay in the lambda object and have to outlive the run.
    auto run = [](QCoro::Task<> t,
                  std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            *out = "";
        } catch (const std::exception& e) {
            *out = std::string(e.what());
        }
    };
    auto running = run(std::move(task), outcome);
    EXPECT_TRUE(test::waitUntil([&] { return outcome->has_value(); }, 10s));
    // A time-out also returns none, but the expectation above has by then failed the test.
    if (!*outcome || (*outcome)->empty())
        return std::nullopt;
    return *outcome;
}

// One service process serves the whole suite, while each test gets its own stores, clock and
// token. Two ways lead to the service: the application's client, which is under test, and http(),
// which loads fixtures and reads back the log of what the client sent.
class MessagesWorld : public ::testing::Test {
protected:
    static inline QTemporaryDir* dir = nullptr;
    static void SetUpTestSuite() {
        dir = new QTemporaryDir();
        QProcess p;
        // The state directory given here must be the one given to "stop", which finds the running
        // service by it.
        p.start(
            test::worldScript("graphql/graphql"),
            {"start", dir->path() + "/graphql", QString::fromStdString(graphqlPort()), kApiKey});
        p.waitForFinished(30000);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() {
        // The service is stopped before the directory goes, since deleting the QTemporaryDir
        // removes the files from disk.
        QProcess::execute(test::worldScript("graphql/graphql"), {"stop", dir->path() + "/graphql"});
        delete dir;
        dir = nullptr;
    }

    QNetworkAccessManager network;
    WorldToken token;
    test::MessageWorld w;
    std::shared_ptr<MessageRemoteDataSourceImpl> remote =
        std::make_shared<MessageRemoteDataSourceImpl>(w.clock, [] {
            // This inner lambda is a coroutine called on the spot. It captures nothing, so its
            // closure may be destroyed while the task is still pending; a capture added here would
            // dangle.
            return []() -> QCoro::Task<std::optional<std::string>> {
                co_return std::string("agent-1");
            }();
        });

    void SetUp() override {
        ServiceClient::settings() = {
            base() + "/graphql", "ws://127.0.0.1:" + graphqlPort() + "/graphql/realtime", kApiKey};
        ServiceClient::resetForTesting();
        // The client is given the address of a fixture member, so TearDown has to take it back
        // before the fixture is destroyed.
        ServiceClient::setAccessTokenSource(&token);
        ServiceClient::isLoggedIn = true;
        ServiceClient::installAsOperationClient();
        // The service outlives the test, so what an earlier test left there is cleared first.
        // Tests that expect an exact number of requests, such as the single "channelStats" one,
        // depend on this.
        post("/__reset", Json::object());
    }
    void TearDown() override {
        ServiceClient::isLoggedIn = false;
        ServiceClient::clearAccessTokenSource(&token);
        ServiceClient::resetForTesting();
    }

    // Sends a plain request past the GraphQL client and runs the event loop until it is answered:
    // a POST with a body, a GET without one. As sign-in plays no part here, it also works in tests
    // that sign the client out.
    QByteArray http(const std::string& path, std::optional<Json> body) {
        QNetworkRequest request(QUrl(QString::fromStdString(base() + path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = body ? network.post(request, QByteArray::fromStdString(body->dump()))
                                    : network.get(request);
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 10s));
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        return bytes;
    }
    void post(const std::string& path, const Json& body) { http(path, body); }
    // The variables of every request whose document names the operation.
    std::vector<Json> variablesOf(const std::string& operation) {
        std::vector<Json> out;
        for (const auto& r : Json::parse(http("/__requests", std::nullopt).toStdString())) {
            // The log holds each request body as text, so it is parsed a second time here.
            const Json body = Json::parse(r["body"].get<std::string>());
            // This is a case-sensitive search in the document's text, so a name that is part of a
            // longer one matches both. A request without variables still adds an empty object,
            // which keeps the result's size equal to the number of matching requests.
            if (body["query"].get<std::string>().find(operation) != std::string::npos)
                out.push_back(body.value("variables", Json::object()));
        }
        return out;
    }

    std::shared_ptr<MessageRepositoryImpl> repository() {
        return std::make_shared<MessageRepositoryImpl>(MessageRepositoryParts{
            .remote = remote,
            .local = w.local,
            .watermark = w.watermark,
            .contacts = nullptr,
            .clock = &w.clock,
            .sync = &w.sync,
        });
    }

    // The time is given in minutes from 2024-03-01T00:00: 2999 is day 1 + 2999 / 1440 = 3, hour 49
    // % 24 = 1, minute 59, hence 2024-03-03T01:59. Values from 44640 up would run past the 31st.
    // The paginationId is the cursor the paging test expects back as "before".
    static Json chat(const std::string& id, int minute, const std::string& text, bool read = true) {
        const int h = minute / 60 % 24, m = minute % 60;
        char date[40], time[20];
        std::snprintf(date, sizeof date, "2024-03-%02dT%02d:%02d:00.000Z", 1 + minute / 1440, h, m);
        std::snprintf(time, sizeof time, "%02d:%02d:00.000Z", h, m);
        return Json{{"messageId", id}, {"message", text},           {"date", date},
                    {"time", time},    {"paginationId", "p-" + id}, {"authorType", "CUSTOMER"},
                    {"isRead", read}};
    }

    // Three threads; "big" holds 3,000 messages, newest first.
    void loadFixture() {
        Json threads = Json::array();
        // The last digit of each number is the length of the id, so "big" gets +15550003, "gone"
        // +15550004 and "small" +15550005. A further id of one of these lengths would share a
        // number.
        for (const auto& [id, unread] :
             std::vector<std::pair<std::string, int>>{{"big", 2}, {"small", 0}, {"gone", 1}})
            threads.push_back(Json{{"id", id},
                                   {"name", "+1555000" + std::to_string(id.size())},
                                   {"phoneNumber", "+1555000" + std::to_string(id.size())},
                                   {"unreadCount", unread},
                                   {"updatedAt", "2024-03-04T10:00:00.000Z"},
                                   {"lastMessage", "last of " + id}});
        Json big = Json::array();
        for (int i = kBigConversation - 1; i >= 0; --i)
            big.push_back(
                chat("big-" + std::to_string(i), i, "message number " + std::to_string(i)));
        Json messages = {{"big", big},
                         {"small", Json::array({chat("small-1", 5, "hello there", false)})},
                         {"gone", Json::array()}};
        Json members = {
            {"big",
             {{"agent", {{"userId", "agent-1"}, {"name", "Agent"}}},
              {"recipient", {{"name", "Big Customer"}, {"phoneNumber", "+15550003"}}}}}};
        post("/__data", Json{{"threads", threads}, {"messages", messages}, {"members", members}});
    }
};

TEST_F(MessagesWorld, FullThenDeltaSyncAgainstTheService) {
    loadFixture();
    auto repo = repository();
    // A thread the service does not know: the count of three below shows that a full sync drops
    // it.
    w.local->saveThreads({toRThread(test::thread("stale", test::kNow))});
    auto answer = test::runTask(repo->syncAllThreads(), 30s);
    // No value stands for a full sync; a delta answers with the set of changed thread ids, as the
    // second run does.
    EXPECT_FALSE(answer.has_value());
    auto stored = w.local->getThreads();
    ASSERT_EQ(stored.size(), 3u);
    // Both "big" and "gone" have unread messages, so either may come first, but not "small".
    EXPECT_EQ(stored.front().unreadCount > 0, true);  // unread first
    ASSERT_TRUE(w.watermark->last);
    // The next run, past the debounce: a delta from the watermark.
    post("/__data",
         Json{{"channelStats", {{"updatedChannels", {"small"}}, {"deletedChannels", {"gone"}}}}});
    w.clock.advance(11s);
    answer = test::runTask(repo->syncAllThreads(), 30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::set<std::string>{"small"});
    EXPECT_FALSE(w.local->getThread("gone"));
    EXPECT_EQ(w.local->getMessages("small").size(), 1u);
    const auto stats = variablesOf("channelStats");
    // One request in two runs: the full sync did not ask for changes.
    ASSERT_EQ(stats.size(), 1u);
    // The expected date is one second past the threads' updatedAt: 10:00:00 on 4 March becomes
    // 10:00:01.
    EXPECT_EQ(stats[0]["input"]["afterDate"],
              MessageRepositoryImpl::formatChannelStatsAfterDate(
                  DateTime(std::chrono::sys_days(std::chrono::year{2024} / 3 / 4)) + 10h + 1s));
}

// Signed out, nothing is sent and the sync fails: the stored conversations stay as they were
// (an empty answer in its place read as a service without conversations, and every stored one
// was dropped).
TEST_F(MessagesWorld, ASyncWhileSignedOutKeepsTheStoredConversations) {
    loadFixture();
    auto repo = repository();
    w.local->saveThreads({toRThread(test::thread("kept", test::kNow))});
    ServiceClient::isLoggedIn = false;
    // The wrapper turns the exception into a value, so that the test can compare how the sync
    // ended.
    auto outcome =
        [](QCoro::Task<std::optional<std::set<std::string>>> sync) -> QCoro::Task<std::string> {
        try {
            co_await std::move(sync);
        } catch (const std::exception&) {
            co_return "failed";
        }
        co_return "synced";
    };
    EXPECT_EQ(test::runTask(outcome(repo->syncAllThreads()), 30s), "failed");
    EXPECT_TRUE(w.local->getThread("kept"));
    EXPECT_TRUE(variablesOf("listThreads").empty());
}

TEST_F(MessagesWorld, AConversationOfThousandsOpensStoredThenFirstPageThenWholeHistory) {
    loadFixture();
    auto repo = repository();
    test::runTask(repo->syncAllThreads(), 30s);
    // The holder keeps a pointer to this, so it is declared first and destroyed last.
    SubscriptionManager subs;
    SmsMessagesBloc bloc(SmsMessagesDeps{
        .repository = repo,
        .local = w.local,
        .subscriptions = &subs,
        .sync = &w.sync,
        .clock = &w.clock,
        .currentUserId = [] { return std::optional<std::string>("agent-1"); },
        .setClipboard = {},
    });
    // The sync above must have stored "big", or there is no thread to dereference here.
    bloc.add(InitMessagesEvent{.thread = *w.local->getThread("big")});
    ASSERT_TRUE(
        test::waitUntil([&] { return bloc.state().messages.size() == kBigConversation; }, 60s))
        << bloc.state().messages.size();
    // The state runs oldest first, the reverse of the service's order.
    EXPECT_EQ(bloc.state().messages.front().messageId, "big-0");
    EXPECT_EQ(bloc.state().recipientInfo->name, "Big Customer");
    EXPECT_EQ(w.local->getMessages("big").size(), static_cast<size_t>(kBigConversation));
    const auto pages = variablesOf("threadMessages");
    // 3000 messages at 100 a page need at least 30 requests; the bound leaves room for more.
    ASSERT_GE(pages.size(), 30u);
    EXPECT_FALSE(pages[0]["input"].contains("before"));
    EXPECT_EQ(pages[0]["input"]["limit"], 100);
    // The first page holds big-2999 down to big-2900, and the cursor for the next is that of its
    // oldest message.
    EXPECT_EQ(pages[1]["input"]["before"], "p-big-2900");

    // A send shows at once, then the service's message replaces it.
    bloc.add(SendMessageEvent{"on my way"});
    // Read before the event loop runs again, so no answer can have replaced the row yet.
    EXPECT_EQ(bloc.state().messages.back().sendStatus, MessageSendStatus::sending);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The text is checked along with the status, because the wait must end on this send
            // and not on an older row.
            const auto& last = bloc.state().messages.back();
            return last.sendStatus == MessageSendStatus::sent && last.message == "on my way";
        },
        10s));
    // Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(bloc.state().messages.back().messageId.rfind("sent-", 0), 0u);
    EXPECT_EQ(variablesOf("sendChannelMessage").back()["input"]["text"], "on my way");
    // The service's thread list has the send as the thread's newest message.
    const auto listed = test::runTask(remote->listThreads(0), 10s);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0].id, "big");
    EXPECT_EQ(listed[0].lastMessage, "on my way");

    // Deleting on the service, then locally.
    const std::string victim = "big-2999";
    bloc.add(DeleteMessagesEvent{{victim}});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::none_of(bloc.state().messages.begin(), bloc.state().messages.end(),
                                [&](const SmsMessage& m) { return m.messageId == victim; });
        },
        10s));
    EXPECT_EQ(variablesOf("deleteChannelMessages").back()["input"]["messageIds"][0], victim);
    bloc.close();
}

// The service side's own rules, against the documents graphql-js validates: ids that are empty
// are dropped, a number is looked up without its "+", a created channel answers with the
// channel's id, a refused delete becomes the mutation's exception, and a search that cannot
// reach the service answers nothing instead of failing.
TEST_F(MessagesWorld, TheServiceSideKeepsItsRules) {
    post("/__data",
         Json{{"threads",
               Json::array({Json{{"id", "a"}, {"name", "Ann"}, {"phoneNumber", "+15550001"}},
                            Json{{"id", ""}, {"name", "nobody"}}})},
              {"messages", {{"a", Json::array({chat("a-1", 1, "see you at noon")})}}}});
    auto threads = test::runTask(remote->listThreads(0), 10s);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].id, "a");

    auto found = test::runTask(remote->findThreadByNumber("+1555 0001"), 10s);
    EXPECT_FALSE(found);  // the inner blank stays, so this number is another one
    EXPECT_EQ(variablesOf("findthreadDetailsByNumber").back()["phoneNumber"], "1555 0001");
    found = test::runTask(remote->findThreadByNumber("+15550001"), 10s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "a");

    // A conversation's contact saved for its thread's id is the thread's in the service's next
    // list. Saved for its number (the contact form's), the number's channel is found first; a
    // number of no conversation sends no mapping.
    const auto contacts = makeGraphqlChannelContactService();
    ASSERT_TRUE(test::runTask(contacts->saveChannelContactMapping("a", "c-1", "Ann Lee"), 10s));
    threads = test::runTask(remote->listThreads(0), 10s);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].contactName, "Ann Lee");
    EXPECT_EQ(threads[0].contactId, "c-1");
    test::runTask(saveNumbersConversationContact("c-2", "Ann Moss", "+15550001"), 10s);
    EXPECT_EQ(variablesOf("saveChannelContactMapping").back()["input"]["channelId"], "a");
    threads = test::runTask(remote->listThreads(0), 10s);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].contactName, "Ann Moss");
    EXPECT_EQ(threads[0].contactId, "c-2");
    // Neither of the next two calls may add to this count: the first number has no conversation,
    // while the second has one but comes with an empty contact id.
    const size_t mappings = variablesOf("saveChannelContactMapping").size();
    test::runTask(saveNumbersConversationContact("c-3", "Nobody", "+15550077"), 10s);
    test::runTask(saveNumbersConversationContact("", "Nobody", "+15550001"), 10s);
    EXPECT_EQ(variablesOf("saveChannelContactMapping").size(), mappings);

    auto created =
        test::runTask(remote->createChannelMessage(std::nullopt, "hello", "+15550009"), 10s);
    ASSERT_TRUE(created);
    // The answer carries the new channel's id, which goes into threadId, and leaves no message id
    // to report.
    EXPECT_EQ(created->messageId, "");
    EXPECT_EQ(created->threadId.rfind("channel-", 0), 0u);
    EXPECT_EQ(created->userId, "agent-1");
    EXPECT_EQ(created->sendStatus, MessageSendStatus::sent);
    EXPECT_FALSE(variablesOf("createChannelMessage").back()["input"].contains("contactId"));

    EXPECT_EQ(failureOf(remote->deleteThread("unknown")),
              "MessageMutationException(deleteThread, code: ResultErrorCode.NOT_FOUND, message: "
              "Channel not found)");
    EXPECT_FALSE(failureOf(remote->deleteThread("a")));

    auto hits = test::runTask(remote->channelSearch("noon"), 10s);
    EXPECT_TRUE(hits.empty());  // "a" is gone with its thread
    // Offline: nothing listens on the endpoint.
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:1/graphql";
    // After the resets the steps of SetUp are repeated, so that the search runs signed in and the
    // dead endpoint is what stops it. The next test's SetUp writes the settings anew.
    ServiceClient::resetForTesting();
    graphql::resetClientBindingsForTesting();
    ServiceClient::setAccessTokenSource(&token);
    ServiceClient::isLoggedIn = true;
    ServiceClient::installAsOperationClient();
    EXPECT_TRUE(test::runTask(remote->channelSearch("noon"), 10s).empty());
}

}  // namespace
}  // namespace vennari
