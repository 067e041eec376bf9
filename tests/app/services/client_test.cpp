// The service client's link chain against a small HTTP server standing in for the GraphQL
// endpoint: headers, the signed-out guard, failure classes, logging levels and token claims.
#include <gtest/gtest.h>

#include <set>

#include "app/graphql/operation_exception.h"
#include "app/graphql/paged_answer.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/variables_mask.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;
using graphql::OperationResult;
using Status = test::FakeHttpPeer::Status;

class FakeTokens final : public AccessTokenSource {
public:
    std::string accessToken() const override { return token; }
    void forceRefreshTokenInBackground() override { ++refreshes; }
    QCoro::Task<bool> renewRefusedToken(std::string) override {
        ++renewals;
        co_return false;
    }
    std::string token;
    int refreshes = 0;
    int renewals = 0;
};

std::string jwt(const Json& claims) {
    const auto part = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    return part(R"({"alg":"none"})") + "." + part(claims.dump()) + ".sig";
}

class LinkChain : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        ServiceClient::resetForTesting();
        ServiceClient::settings() = {peer.base() + "graphql",
                                     "wss://api.example.test/graphql/realtime", "the-api-key"};
        ServiceClient::setAccessTokenSource(&tokens);
        tokens.token = jwt({{"userId", "u-1"}, {"customerId", "c-1"}});
        peer.answerBody([](const test::RecordedRequest&) {
            return QByteArray(R"({"data":{"team":{"id":"7"}}})");
        });
    }
    void TearDown() override {
        ServiceClient::clearAccessTokenSource(&tokens);
        ServiceClient::resetForTesting();
        LogFixture::TearDown();
    }

    OperationResult query(const std::string& text, Json variables = Json::object()) {
        return test::runTask(
            ServiceClient::client().query(graphql::CustomQueryOptions(
                {.document = graphql::GraphQLDocument{text}, .variables = std::move(variables)})),
            10s);
    }
    OperationResult mutate(const std::string& text, Json variables = Json::object()) {
        return test::runTask(
            ServiceClient::client().mutate(graphql::CustomMutationOptions(
                {.document = graphql::GraphQLDocument{text}, .variables = std::move(variables)})),
            10s);
    }
    bool logged(const std::string& text) {
        drain();
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    int loggedCount(const std::string& text) {
        drain();
        int count = 0;
        for (const auto& line : consoleLines())
            count += line.find(text) != std::string::npos;
        return count;
    }

    test::FakeHttpPeer peer;
    FakeTokens tokens;
};

TEST_F(LinkChain, EveryRequestCarriesTheKeyAndTheBareToken) {
    ServiceClient::isLoggedIn = true;
    for (const std::string& token :
         {std::string("plain"), std::string("with+plus"), jwt({{"userId", "u"}})}) {
        tokens.token = token;
        EXPECT_FALSE(query("query { team(id: \"7\") { id } }").exception);
        EXPECT_FALSE(mutate("mutation { deleteVoicemail(id: \"v\") { success } }").exception);
    }
    ASSERT_EQ(peer.requests.size(), 6u);
    for (size_t i = 0; i < peer.requests.size(); ++i) {
        const auto& request = peer.requests[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/graphql");
        EXPECT_EQ(request.headers.at("x-api-key"), "the-api-key");
        EXPECT_EQ(request.headers.at("authorization"), "");
        const std::string expected = i < 2 ? "plain" : i < 4 ? "with+plus" : jwt({{"userId", "u"}});
        EXPECT_EQ(request.headers.at("x-access-token"), expected);
        const Json body = Json::parse(request.body.toStdString());
        EXPECT_TRUE(body.contains("query") && body.contains("variables"));
    }
}

// Signed out, nothing leaves the application. A query or mutation fails as a request that got
// no answer: an empty answer would read as the service's own (no rows, no record), which a
// caller keeping a store takes for an emptied list.
TEST_F(LinkChain, NothingIsSentWhileSignedOut) {
    ServiceClient::isLoggedIn = false;
    for (const char* document : {"query { team(id: \"7\") { id } }",
                                 "mutation { deleteVoicemail(id: \"v\") { success } }"}) {
        SCOPED_TRACE(document);
        const OperationResult result = query(document);
        ASSERT_TRUE(result.exception);
        EXPECT_FALSE(result.data);
        EXPECT_TRUE(graphql::isRequestFailure(result));
        EXPECT_EQ(tokens.renewals, 0);
    }
    // A subscription gets one empty response and ends.
    std::vector<OperationResult> events;
    auto collect = [](std::vector<OperationResult>* out) -> QCoro::Task<> {
        auto stream = ServiceClient::client().subscribe(
            {graphql::GraphQLDocument{"subscription { onVoicemail { id } }"}});
        QCORO_FOREACH(const OperationResult& event, stream) {
            out->push_back(event);
        }
    };
    test::runTask(collect(&events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].data, Json::object());
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_EQ(tokens.refreshes, 0);
}

TEST_F(LinkChain, FailedRequestsAreLoggedAsErrorsAndToldApartFromAnswers) {
    ServiceClient::isLoggedIn = true;
    struct Case {
        const char* name;
        Status status;
        QByteArray body;
        bool requestFailed;
    };
    const Case cases[] = {
        {"a server error", Status::InternalServerError, R"({"errors":[{"message":"boom"}]})", true},
        {"an answer that is not JSON", Status::Ok, "<html>", true},
        {"an answer without data or errors", Status::Ok, "{}", true},
        {"an UNAUTHORIZED status", Status::Unauthorized,
         R"({"errors":[{"message":"UNAUTHORIZED"}]})", true},
        {"errors inside an answer", Status::Ok,
         R"({"data":null,"errors":[{"message":"UNAUTHORIZED"}]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer([&](const test::RecordedRequest&) { return c.status; });
        peer.answerBody([&](const test::RecordedRequest&) { return c.body; });
        const int before = loggedCount("GraphQL Network error in request: ");
        const OperationResult result = query("query { team(id: \"7\") { id } }");
        ASSERT_TRUE(result.exception);
        EXPECT_FALSE(result.data);
        EXPECT_EQ(graphql::isRequestFailure(result), c.requestFailed);
        EXPECT_EQ(loggedCount("GraphQL Network error in request: "),
                  before + (c.requestFailed ? 1 : 0));
    }
    // Neither a status of 401 nor errors inside an answer are the link's to refresh for; the
    // client asks for a renewed token once, for the answer that names UNAUTHORIZED (a renewal
    // that brings no new token sends nothing again).
    EXPECT_EQ(tokens.refreshes, 0);
    EXPECT_EQ(tokens.renewals, 1);

    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:1/graphql";  // nothing listens
    const OperationResult unreachable = query("query { team(id: \"7\") { id } }");
    EXPECT_TRUE(graphql::isRequestFailure(unreachable));
    EXPECT_TRUE(logged("GraphQL Network error in request: ClientException: "));
}

// A service that answers a page with more rows than the request asked for has the page cut to
// the size asked for before anything decodes it (20,000 call rows for 500 held the window still
// for seconds while they were decoded and stored). Lists the request states no size for, and
// lists inside the page's rows, stay whole.
TEST_F(LinkChain, APageLargerThanTheRequestAskedForIsCutToIt) {
    ServiceClient::isLoggedIn = true;
    const auto rows = [](int count) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(Json{{"id", std::to_string(i)}, {"tags", Json::array({1, 2, 3})}});
        return list;
    };
    const Json logsInput = Json{{"input", {{"pagination", {{"rows", 5}, {"pgnum", 1}}}}}};
    struct Case {
        const char* name;
        Json variables;
        Json data;
        Json expected;  // the data the caller gets
        bool cut;
    };
    const Case cases[] = {
        {"a list of 20 where 5 were asked for", Json{{"limit", 5}}, Json{{"contacts", rows(20)}},
         Json{{"contacts", rows(5)}}, true},
        {"a log page of 20 where 5 were asked for", logsInput,
         Json{{"callLogs", {{"items", rows(20)}, {"totalCount", 20}}}},
         Json{{"callLogs", {{"items", rows(5)}, {"totalCount", 20}}}}, true},
        {"a page of the size asked for", Json{{"limit", 5}}, Json{{"contacts", rows(5)}},
         Json{{"contacts", rows(5)}}, false},
        {"a shorter page", logsInput, Json{{"callLogs", {{"items", rows(3)}}}},
         Json{{"callLogs", {{"items", rows(3)}}}}, false},
        {"no size asked for", Json{{"id", "7"}}, Json{{"contacts", rows(20)}},
         Json{{"contacts", rows(20)}}, false},
        {"a size that is no number", Json{{"limit", "5"}}, Json{{"contacts", rows(20)}},
         Json{{"contacts", rows(20)}}, false},
        {"the rows' own lists", Json{{"limit", 2}}, Json{{"contacts", rows(2)}},
         Json{{"contacts", rows(2)}}, false},
        {"a list of plain values", Json{{"limit", 2}}, Json{{"tags", {"a", "b", "c"}}},
         Json{{"tags", {"a", "b"}}}, true},
        {"a root field's other lists", Json{{"limit", 2}},
         Json{{"voicemails", {{"items", rows(3)}, {"pages", {1, 2, 3}}}}},
         Json{{"voicemails", {{"items", rows(2)}, {"pages", {1, 2, 3}}}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answerBody([&](const test::RecordedRequest&) {
            return QByteArray::fromStdString(Json{{"data", c.data}}.dump());
        });
        const int before = loggedCount(" rows where ");
        const OperationResult result = query("query Q { contacts { id } }", c.variables);
        ASSERT_FALSE(result.exception);
        ASSERT_TRUE(result.data);
        EXPECT_EQ(*result.data, c.expected);
        EXPECT_EQ(loggedCount(" rows where "), before + (c.cut ? 1 : 0));
    }
    EXPECT_TRUE(
        logged("GraphQL: the answer to contacts held 20 rows where 5 were asked for; "
               "cut to 5"));
}

// Every paged query of the table, given 20,000 rows for a page of 50, reaches its caller with 50,
// whatever the shape of its answer: the field's own list, its "items", a "…Result { data }", or
// a list of another name; the answer's other fields and the rows' own lists stay whole.
TEST_F(LinkChain, EveryPagedOperationsAnswerIsCutToItsPage) {
    ServiceClient::isLoggedIn = true;
    static constexpr size_t kAnswered = 20000, kAsked = 50;
    const auto rows = [](size_t count) {
        Json list = Json::array();
        for (size_t i = 0; i < count; ++i)
            list.push_back(Json{{"id", std::to_string(i)}, {"tags", Json::array({1, 2, 3})}});
        return list;
    };
    const Json answered = rows(kAnswered), kept = rows(kAsked);
    // The value of a field whose page sits at `path`, holding `page`, with a count beside it.
    const auto valueWith = [](const std::vector<std::string>& path, const Json& page) {
        Json value = page;
        for (auto step = path.rbegin(); step != path.rend(); ++step)
            value = Json{{*step, value}, {"totalCount", kAnswered}};
        return value;
    };
    std::set<std::string> shapes;
    ASSERT_FALSE(graphql::pagedAnswers().empty());
    for (const auto& [field, page] : graphql::pagedAnswers()) {
        SCOPED_TRACE(field);
        shapes.insert(page.list.empty() ? "" : page.list.back());
        Json variables = Json(kAsked);
        for (auto step = page.size.rbegin(); step != page.size.rend(); ++step)
            variables = Json{{*step, variables}};
        const std::string body = Json{{"data", {{field, valueWith(page.list, answered)}}}}.dump();
        peer.answerBody(
            [&](const test::RecordedRequest&) { return QByteArray::fromStdString(body); });
        const int before = loggedCount(" rows where ");
        const OperationResult result = query("query Q { " + field + " { id } }", variables);
        ASSERT_FALSE(result.exception);
        ASSERT_TRUE(result.data);
        EXPECT_EQ(*result.data, (Json{{field, valueWith(page.list, kept)}}));
        EXPECT_EQ(loggedCount(" rows where "), before + 1);
        EXPECT_TRUE(logged("GraphQL: the answer to " + field +
                           " held 20000 rows where 50 were "
                           "asked for; cut to 50"));
    }
    EXPECT_EQ(shapes, (std::set<std::string>{"", "items", "data", "contacts", "autonoteTemplates",
                                             "call_plan_templates"}));
}

// The table's path decides: a list elsewhere in a paged field's answer, even one named "items",
// stays whole, and the request's size variable is the one the table names.
TEST_F(LinkChain, APagedFieldIsCutOnlyWhereTheTableSays) {
    ServiceClient::isLoggedIn = true;
    const auto rows = [](int count) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(Json{{"id", std::to_string(i)}});
        return list;
    };
    struct Case {
        const char* name;
        Json variables, data, expected;
    };
    const Case cases[] = {
        {"another list of the result", Json{{"limit", 2}},
         Json{{"campaigns", {{"items", rows(5)}, {"data", rows(5)}}}},
         Json{{"campaigns", {{"items", rows(5)}, {"data", rows(2)}}}}},
        {"the field's value is not where its page is", Json{{"limit", 2}},
         Json{{"campaigns", rows(5)}}, Json{{"campaigns", rows(5)}}},
        {"a size under another name", Json{{"first", 2}}, Json{{"campaigns", {{"data", rows(5)}}}},
         Json{{"campaigns", {{"data", rows(5)}}}}},
        {"the size inside the input", Json{{"input", {{"limit", 2}}}, {"limit", 4}},
         Json{{"liveCalls", {{"items", rows(5)}}}}, Json{{"liveCalls", {{"items", rows(2)}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = Json{{"data", c.data}}.dump();
        peer.answerBody(
            [&](const test::RecordedRequest&) { return QByteArray::fromStdString(body); });
        const OperationResult result = query("query Q { x { id } }", c.variables);
        ASSERT_TRUE(result.data);
        EXPECT_EQ(*result.data, c.expected);
    }
}

// A link at the end of the chain that answers with one scripted error.
class ScriptedError final : public link::Link {
public:
    explicit ScriptedError(link::Error error) : _error(std::move(error)) {}
    link::Stream request(link::Request, link::Forward) override {
        link::Event event{std::nullopt, _error};
        co_yield event;
    }

private:
    link::Error _error;
};

TEST_F(LinkChain, OnlyAnAuthorisationErrorForcesARefreshAndReachesTheCaller) {
    using Kind = link::Error::Kind;
    struct Case {
        const char* name;
        link::Error error;
        bool passedOn;
        int refreshes;
    };
    const Case cases[] = {
        {"UNAUTHORIZED in an error text",
         {Kind::other, "Error: UNAUTHORIZED call", {}, false},
         true,
         1},
        {"unauthorized in lower case", {Kind::other, "unauthorized", {}, false}, false, 0},
        {"an HTTP client failure wrapped in a link exception",
         {Kind::link, "UNAUTHORIZED socket", {}, true},
         false,
         0},
        {"a link exception of another cause",
         {Kind::link, "UNAUTHORIZED parse", {}, false},
         true,
         1},
        {"a server exception", {Kind::server, "UNAUTHORIZED", 401, false}, false, 0},
        {"another error", {Kind::other, "socket closed", {}, false}, false, 0},
    };
    link::ErrorHandlingLink errors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokens.refreshes = 0;
        ScriptedError terminal(c.error);
        link::Forward toTerminal = [&terminal](link::Request request) {
            return terminal.request(std::move(request), {});
        };
        auto events = std::make_shared<std::vector<link::Event>>();
        auto collect = [](link::Stream stream,
                          std::shared_ptr<std::vector<link::Event>> out) -> QCoro::Task<> {
            QCORO_FOREACH(const link::Event& event, stream) {
                out->push_back(event);
            }
        };
        test::runTask(collect(errors.request({}, toTerminal), events));
        EXPECT_EQ(events->size(), c.passedOn ? 1u : 0u);
        EXPECT_EQ(tokens.refreshes, c.refreshes);
    }
    EXPECT_EQ(loggedCount(
                  "⚠️ Token Expired → Initiating forceRefreshToken() — App may log out if "
                  "refresh fails; user must re-login."),
              2);
    // A link that cannot even start its stream ends it without events.
    link::Forward failing = [](link::Request) -> link::Stream { throw std::runtime_error("no"); };
    ServiceClient::setLoggingEnabled(true, LoggingLevelEnum::ERROR);
    auto none = std::make_shared<int>(0);
    auto count = [](link::Stream stream, std::shared_ptr<int> out) -> QCoro::Task<> {
        QCORO_FOREACH(const link::Event& event, stream) {
            (void)event;
            ++*out;
        }
    };
    test::runTask(count(errors.request({}, failing), none));
    EXPECT_EQ(*none, 0);
    EXPECT_TRUE(logged("GraphQL Unexpected error in equest: no"));
}

// A subscription's errors all reach its subscriber: the subscription manager tells a lost socket
// from a harmless error by their text, and a dropped one would leave a dead feed unnoticed.
TEST_F(LinkChain, EveryErrorOfASubscriptionReachesItsSubscriber) {
    using Kind = link::Error::Kind;
    const link::Error errors[] = {
        {Kind::other, "WebSocketException: connection reset", {}, false},
        {Kind::other, "connection_error: {}", {}, false},
        {Kind::httpClient, "refused", {}, false},
        {Kind::server, "no data", 500, false},
    };
    link::ErrorHandlingLink handling;
    for (const link::Error& error : errors) {
        SCOPED_TRACE(error.message);
        ScriptedError terminal(error);
        link::Forward toTerminal = [&terminal](link::Request request) {
            return terminal.request(std::move(request), {});
        };
        auto events = std::make_shared<std::vector<link::Event>>();
        auto collect = [](link::Stream stream,
                          std::shared_ptr<std::vector<link::Event>> out) -> QCoro::Task<> {
            QCORO_FOREACH(const link::Event& event, stream) {
                out->push_back(event);
            }
        };
        link::Request request;
        request.document = "subscription ddiUpdate { ddiUpdate { id } }";
        test::runTask(collect(handling.request(request, toTerminal), events));
        ASSERT_EQ(events->size(), 1u);
        EXPECT_EQ(events->front().error->message, error.message);
    }
    EXPECT_EQ(tokens.refreshes, 0);
}

TEST_F(LinkChain, LogsOperationsAsTheLevelSays) {
    ServiceClient::isLoggedIn = true;
    const std::string mutation =
        "mutation Drop($s: String) {\n    deleteVoicemail(id: $s) {\n"
        "        success\n    }\n}\n";
    const std::string flatMutation =
        "mutation Drop($s: String) { deleteVoicemail(id: $s) { success } }";
    const std::string queryText = "query {\n  team(id: \"7\") { id }\n}";
    const std::string flatQuery = "query { team(id: \"7\") { id } }";
    struct Case {
        bool enabled;
        LoggingLevelEnum level;
        bool queryLine;     // "GraphQL Query: " for both operations
        bool mutationLine;  // "GraphQL Mutation: " for the mutation only
        bool errorLines;    // "GraphQL error caught: "
        LogLevel fileLevel;
    };
    const Case cases[] = {
        {true, LoggingLevelEnum::INFO, true, false, true, LogLevel::all},
        {true, LoggingLevelEnum::WARN, false, true, false, LogLevel::warning},
        {true, LoggingLevelEnum::ERROR, false, false, true, LogLevel::error},
        {true, LoggingLevelEnum::NONE, false, false, false, LogLevel::error},
        {false, LoggingLevelEnum::INFO, false, false, false, LogLevel::all},
        {false, LoggingLevelEnum::WARN, false, false, false, LogLevel::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level) * 2 + c.enabled);
        ServiceClient::setLoggingEnabled(c.enabled, c.level);
        EXPECT_EQ(Log::minFileLevel(), c.fileLevel);
        const std::string texts[] = {
            "GraphQL Query: " + flatMutation + " | Variables: {\"s\":\"<text:3>\"}",
            "GraphQL Query: " + flatQuery + " | Variables: {}",
            "GraphQL Query: ",
            "GraphQL Mutation: " + flatMutation + " | Variables: {\"s\":\"<text:3>\"}",
            "GraphQL Mutation: ",
            "GraphQL error caught: ",
        };
        int before[6];
        for (int i = 0; i < 6; ++i)
            before[i] = loggedCount(texts[i]);
        peer.answer([](const test::RecordedRequest&) { return Status::Ok; });
        mutate(mutation, Json{{"s", "b c"}});
        query(queryText);
        peer.answer([](const test::RecordedRequest&) { return Status::BadGateway; });
        query(queryText);
        const int expected[6] = {c.queryLine ? 1 : 0,    c.queryLine ? 2 : 0,
                                 c.queryLine ? 3 : 0,    c.mutationLine ? 1 : 0,
                                 c.mutationLine ? 1 : 0, c.errorLines ? 1 : 0};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(loggedCount(texts[i]) - before[i], expected[i]) << texts[i];
    }
}

TEST_F(LinkChain, ClaimsComeFromTheAccessToken) {
    EXPECT_EQ(test::runTask(ServiceClient::userId()), "u-1");
    EXPECT_EQ(test::runTask(ServiceClient::customerId()), "c-1");
    // Unreadable now: the last user id stays, the customer id fails.
    tokens.token = "";
    EXPECT_EQ(test::runTask(ServiceClient::userId()), "u-1");
    auto customerIdFails = []() -> QCoro::Task<bool> {
        try {
            co_await ServiceClient::customerId();
        } catch (const std::invalid_argument& e) {
            co_return std::string(e.what()) == "Invalid token";
        }
        co_return false;
    };
    EXPECT_TRUE(test::runTask(customerIdFails()));
    ServiceClient::resetCachedUserId();
    EXPECT_EQ(test::runTask(ServiceClient::userId()), std::nullopt);
    tokens.token = jwt({{"customerId", "c-2"}});
    EXPECT_EQ(test::runTask(ServiceClient::userId()), std::nullopt);

    struct Case {
        std::optional<std::string> token;
        std::optional<Json> claims;  // none: throws
    };
    // Payloads of 1, 2 and 3 bytes past a multiple of three need two, one and no padding.
    const Case cases[] = {
        {std::nullopt, Json::object()},      {jwt({{"a", 1}}), Json{{"a", 1}}},
        {jwt({{"ab", 1}}), Json{{"ab", 1}}}, {jwt({{"abc", 1}}), Json{{"abc", 1}}},
        {"one.dot", std::nullopt},           {"", std::nullopt},
        {"a.b.c.d", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.value_or("(none)"));
        if (c.claims)
            EXPECT_EQ(ServiceClient::parseJwt(c.token), *c.claims);
        else
            EXPECT_THROW(ServiceClient::parseJwt(c.token), std::invalid_argument);
    }
}

TEST_F(LinkChain, SplitsByTheFirstOperation) {
    const std::pair<const char*, bool> cases[] = {
        {"subscription S { onVoicemail { id } }", true},
        {"  # comment\n subscription { a }", true},
        {"fragment F on T { a { b } } subscription S { ...F }", true},
        {"query Q { a }", false},
        {"{ a }", false},
        {"mutation M { a }", false},
        {"query Q { a } subscription S { b }", false},
        {"", false},
    };
    for (const auto& [document, subscription] : cases)
        EXPECT_EQ(link::isSubscription(document), subscription) << document;
}

TEST_F(LinkChain, RealtimeAddressAndCleanDisposal) {
    EXPECT_EQ(ServiceClient::realtimeApiUrl(),
              "wss://api.example.test/graphql/realtime?header=" +
                  QByteArray(R"({"host":"api.example.test","x-api-key":"the-api-key"})")
                      .toBase64()
                      .toStdString() +
                  "&payload=e30=");
    EXPECT_EQ(ServiceClient::activeAppSyncOperations(), "link=null");
    test::runTask(ServiceClient::disposeSubscriptions());
    EXPECT_TRUE(logged("AppSyncWS: disposeSubscriptions — no link (already clean)"));
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

// What an operation's log line keeps of its variables: what support follows a request by, and
// nothing a person wrote or sent.
TEST(VariablesMask, KeepsIdsNumbersEnumsAndTimesAndMasksEveryOtherText) {
    using Json = nlohmann::ordered_json;
    struct Case {
        const char* name;
        Json variables;
        Json expected;
    };
    const std::string picture(57584, 'A');
    for (const auto& c : std::vector<Case>{
             {"an SMS sent",
              Json{{"input", {{"threadId", "t-1"}, {"text", "see you at 5"}, {"to", "+15550101"}}}},
              Json{{"input", {{"threadId", "t-1"}, {"text", "<text:12>"}, {"to", "<text:9>"}}}}},
             {"a greeting uploaded inline",
              Json{{"userId", "u-9"}, {"file", picture}, {"sizeBytes", 43188}},
              Json{{"userId", "u-9"}, {"file", "<text:57584>"}, {"sizeBytes", 43188}}},
             {"a profile form",
              Json{{"input",
                    {{"id", "u-9"},
                     {"firstName", "Ana"},
                     {"lastName", "O'Neil"},
                     {"locale", "en_US"},
                     {"active", true}}}},
              Json{{"input",
                    {{"id", "u-9"},
                     {"firstName", "<text:3>"},
                     {"lastName", "<text:6>"},
                     {"locale", "<text:5>"},
                     {"active", true}}}}},
             {"a page of calls",
              Json{{"filter",
                    {{"direction", "INBOUND"},
                     {"from", "2026-12-27T20:37:00.000Z"},
                     {"day", "2026-12-27"},
                     {"teamIds", {"a", "b"}}}},
                   {"limit", 50},
                   {"nextToken", nullptr}},
              Json{{"filter",
                    {{"direction", "INBOUND"},
                     {"from", "2026-12-27T20:37:00.000Z"},
                     {"day", "2026-12-27"},
                     {"teamIds", {"a", "b"}}}},
                   {"limit", 50},
                   {"nextToken", nullptr}}},
             {"a search", Json{{"query", "Alice Archer"}, {"tags", {"VIP", "friend"}}},
              Json{{"query", "<text:12>"}, {"tags", {"<text:3>", "<text:6>"}}}},
             {"capitals under a free-text key", Json{{"text", "OK"}, {"callType", "queue call"}},
              Json{{"text", "<text:2>"}, {"callType", "<text:10>"}}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maskedVariables(c.variables).dump(), c.expected.dump());
    }
}

}  // namespace
}  // namespace vennari
