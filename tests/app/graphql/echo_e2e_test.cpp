// The operation methods against a real GraphQL engine: a graphql-js endpoint on loopback
// (scripts/world/graphql-echo) validates every document, coerces the variables by their declared
// types and echoes them as it received them. A small client over QNetworkAccessManager posts
// {query, variables}; it is this test's own, not the product's client.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <functional>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "app/graphql/call_mode.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "tests/support/qt_wait.h"

namespace vennari::graphql {
namespace {

// The process id gives each test process a directory of its own, so suites running side by side
// don't share one. The start and the stop call of one process still compute the same path: with
// the variable set to /b and process id 42, both get /b/tests/graphql-echo-42. Without the
// variable the directory goes under /tmp.
QString echoDir() {
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    return QString::fromLocal8Bit(bin ? bin : "/tmp") + "/tests/graphql-echo-" +
           QString::number(getpid());
}

// Runs the server script with the given arguments, blocks until it ends and returns what it
// printed. Standard error is merged in, so a failed start can show the script's own message in the
// assertion.
QString world(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(
        QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/graphql-echo",
        args);
    // The limit is in milliseconds. A script that hangs is killed after 15 seconds, and whatever
    // it printed until then is still returned, so the caller sees incomplete output instead of
    // blocking.
    if (!p.waitForFinished(15000))
        p.kill();
    return QString::fromUtf8(p.readAll());
}

// Carries a failure reported by the server or an answer that can't be read. It must stay unrelated
// to TypeError, because send() ignores a TypeError and reports other standard exceptions.
struct ServerErrors : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Posts each request and keeps what the server echoed; GraphQL errors in the answer become the
// operation's exception. A subscription is sent once, as one request, and yields its one answer.
class EchoClient : public GraphQLClient {
public:
    explicit EchoClient(QString url) : _url(std::move(url)) {}

    QCoro::Task<OperationResult> query(CustomQueryOptions options) override {
        co_return co_await post(options.document().text, options.variables());
    }
    QCoro::Task<OperationResult> mutate(CustomMutationOptions options) override {
        co_return co_await post(options.document().text, options.variables());
    }
    QCoro::AsyncGenerator<OperationResult> subscribe(SubscriptionOptions options) override {
        OperationResult result = co_await post(options.document.text, options.variables);
        co_yield result;
    }

    // What the latest readable answer held under "extensions"; the tests read the received
    // variables from its "variables" key. An answer that isn't a JSON object leaves the old value
    // in place.
    Json lastEcho;

private:
    // Both arguments are taken by value so that they live in the coroutine's frame and remain
    // valid across the wait for the reply. Failures are stored in the result's exception field,
    // not thrown from here.
    QCoro::Task<OperationResult> post(std::string document, Json variables) {
        QNetworkRequest request{QUrl(_url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const Json body = {{"query", document}, {"variables", variables}};
        std::unique_ptr<QNetworkReply> reply(
            co_await _network.post(request, QByteArray::fromStdString(body.dump())));
        const QByteArray bytes = reply->readAll();
        OperationResult result;
        auto answer = parseJson(std::string_view(bytes.constData(), bytes.size()));
        // A refused connection gives an empty body, which fails to parse and ends here; the
        // reply's error string then tells the reason.
        if (!answer || !answer->is_object()) {
            result.exception = std::make_exception_ptr(
                ServerErrors("not JSON: " + reply->errorString().toStdString()));
            co_return result;
        }
        lastEcho = answer->value("extensions", Json::object());
        // Errors and data are looked at separately because a GraphQL answer may hold both. The
        // whole error list is kept as text, so a failing test prints the server's complaint.
        if (answer->contains("errors"))
            result.exception = std::make_exception_ptr(ServerErrors((*answer)["errors"].dump()));
        // A null "data" is left out, so the result keeps its default there.
        if (answer->contains("data") && (*answer)["data"].is_object())
            result.data = (*answer)["data"];
        co_return result;
    }

    QString _url;
    QNetworkAccessManager _network;
};

// One server serves the whole suite, while the client is new for each test. The operations under
// test take no client argument; they reach this one through the initialiser that SetUp registers.
class GraphqlEcho : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = world({"start", echoDir()});
        const int at = out.indexOf("GRAPHQL_ECHO_PORT=");
        // The marker is 18 characters long, so at + 18 is the first character after the equals
        // sign. From "GRAPHQL_ECHO_PORT=4123" followed by a line break, the section up to that
        // break gives "4123". A missing marker gives an empty port, which the assertion below
        // turns into a failure that shows the script's output.
        port = at < 0 ? QString() : out.mid(at + 18).section('\n', 0, 0).trimmed();
        ASSERT_FALSE(port.isEmpty()) << out.toStdString();
    }
    static void TearDownTestSuite() { world({"stop", echoDir()}); }

    void SetUp() override {
        client = std::make_unique<EchoClient>("http://127.0.0.1:" + port + "/graphql");
        // Bindings left by earlier code in the same process are reset before the new initialiser
        // is set, so that the operations ask it for their client.
        resetClientBindingsForTesting();
        // The lambda holds this fixture and hands out a reference to its client, so it must not be
        // called once the fixture is gone. TearDown therefore removes it.
        setClientInitialiser([this]() -> GraphQLClient& { return *client; });
    }
    void TearDown() override {
        resetClientBindingsForTesting();
        setClientInitialiser(nullptr);
    }

    // Runs the call; a TypeError (a required root field that the null-answering server leaves
    // null) still means the request was accepted. Any other failure is the server's complaint.
    template <class T>
    std::string send(QCoro::Task<T> task) {
        // The text and the flag are shared with the coroutine, so they remain valid for it even
        // when send() gives up first and returns.
        auto failure = std::make_shared<std::string>();
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and receives everything as by-value parameters. Parameters
        // are stored in the coroutine's frame, whereas captures would belong to the closure object
        // and could be gone when the coroutine resumes.
        auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<std::string> failed,
                          std::shared_ptr<bool> finished) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (const TypeError&) {
            } catch (const std::exception& e) {
                *failed = e.what();
            }
            *finished = true;
        };
        auto running = wrapper(std::move(task), failure, done);
        // Waits for the flag for up to ten seconds. An empty string means that the request was
        // accepted, and the timeout has its own text, so a lost answer can't pass as success.
        if (!test::waitUntil([&] { return *done; }, std::chrono::seconds(10)))
            return "no answer in time";
        return *failure;
    }

    static inline QString port;
    std::unique_ptr<EchoClient> client;
};

// What the server receives: optionals that were not given are absent, nulls are null, enums
// travel as their names, input keys in the schema's order; every document validates.
TEST_F(GraphqlEcho, ServerReceivesTheVariablesAsDeclared) {
    const Json page = Json::parse(R"({"items":{"id":true,"presence":true},"totalCount":true})");
    struct Case {
        const char* name;
        std::function<std::string()> call;
        const char* received;
    };
    // Each case pairs a call with the exact variables the server should report. Values that appear
    // only in the expected text, such as "sort" in the first case, are defaults filled in by the
    // operation or its input type.
    const Case cases[] = {
        {"usersV2List",
         [&] {
             // The empty entry in the roles list is dropped, so the server gets ["ADMIN"] and not
             // a list with a null in it.
             return send(Query::usersV2List(
                 InputUsersV2FilterInput(
                     {.search = "ann", .roles = {{UserRole::ADMIN, std::nullopt}}}),
                 "cust", 0, 50, page));
         },
         R"({"filter":{"search":"ann","roles":["ADMIN"],"isActive":true,"isDeleted":false,)"
         R"("userType":"NORMAL"},"customerId":"cust","offset":0,"limit":50,"sort":"ASC","sortBy":"firstName"})"},
        {"campaigns",
         [&] {
             // The filter is passed as nullopt yet travels as an explicit null, as do field and
             // sort, which the call doesn't mention. The limit of 100 is a default.
             return send(
                 Query::campaigns(std::nullopt, 0, Json::parse(R"({"totalCount":true})"),
                                  CustomQueryOptions({.fetchPolicy = FetchPolicy::networkOnly})));
         },
         R"({"filter":null,"limit":100,"offset":0,"field":null,"sort":null})"},
        {"callSummary",
         [&] { return send(Query::callSummary("s1", std::nullopt, true, CustomQueryOptions())); },
         R"({"id":"s1","contactId":null,"checkStatus":true})"},
        {"myCallBySipOrLumoraCallId",
         [&] {
             return send(Query::myCallBySipOrLumoraCallId(
                 InputCallHeaderInput({.direction = CallDirection::OUTBOUND, .lumoraCallId = "l1"}),
                 Json::parse(R"({"callId":true,"sipCallId":true,"id":true})"),
                 CustomQueryOptions()));
         },
         R"({"input":{"direction":"OUTBOUND","lumoraCallId":"l1"}})"},
        {"liveCalls",
         [&] {
             // Only the offset is given; both statuses and the limit of 100 come from the input
             // type.
             return send(Query::liveCalls(InputLiveCallInput({.offset = 0}),
                                          Json::parse(R"({"totalCount":true})"),
                                          CustomQueryOptions()));
         },
         R"({"input":{"status":["pending","in_progress"],"limit":100,"offset":0}})"},
        {"contactsByPhoneNumber",
         [&] { return send(Query::contactsByPhoneNumber("+15550100", 0, CustomQueryOptions())); },
         R"({"phoneNumber":"+15550100","first":0})"},
        {"updateUserPresenceStatus",
         [&] {
             return send(Mutation::updateUserPresenceStatus(
                 {InputUpdateUserPresenceStatusInput(
                     {.id = "u1", .status = UserPresenceStatusEnum::offline})},
                 Json::parse(R"({"success":true,"value":{"id":true,"status":true}})"),
                 CustomMutationOptions()));
         },
         R"({"input":[{"id":"u1","status":"offline"}]})"},
        {"updateUserCallActivity",
         [&] {
             return send(Mutation::updateUserCallActivity(InputUpdateUserSettingsInput(
                 {.callSummary = InputUserPermissionSettingInput({.enabled = true}),
                  .c2cOutboundCallDevice = C2COutboundCallDeviceType::DESKPHONE})));
         },
         R"({"input":{"callSummary":{"enabled":true},"c2cOutboundCallDevice":"DESKPHONE"}})"},
        {"initiateMWB with a text that is no option",
         [&] {
             // "barge" in lower case isn't recognised as a label, and the expected mode shows the
             // fallback, MONITOR.
             return send(Mutation::initiateMWB(
                 InputMWBInput(
                     {.managerId = "m1", .destCallId = "d1", .mode = callModeFromLabel("barge")}),
                 Json::parse(R"({"success":true,"value":true})")));
         },
         R"({"input":{"managerId":"m1","destCallId":"d1","mode":"MONITOR"}})"},
        {"getUnreadVoicemailCount",
         [&] { return send(Query::getUnreadVoicemailCount(CustomQueryOptions())); }, R"({})"},
        {"generateSoftphoneLogsPresignedUrl",
         [&] {
             return send(Mutation::generateSoftphoneLogsPresignedUrl(
                 InputPresignedUrlInput({.userId = "u",
                                         .customerId = "c",
                                         .sipId = "1001",
                                         .fileName = "APP_2025_03_04_09"})));
         },
         R"({"input":{"userId":"u","customerId":"c","sipId":"1001","fileName":"APP_2025_03_04_09"}})"},
    };
    for (const Case& c : cases) {
        // Clearing the echo keeps the variables of the preceding case from being taken for this
        // one's.
        client->lastEcho = Json();
        EXPECT_EQ(c.call(), "") << c.name;
        // Comparing the dumped text makes key order count. The expected text is parsed and dumped
        // first so that spacing plays no part.
        EXPECT_EQ(client->lastEcho.value("variables", Json()).dump(),
                  Json::parse(c.received).dump())
            << c.name;
    }
}

// A subscription sends only the variables it declares in that call.
TEST_F(GraphqlEcho, SubscriptionSendsOnlyItsSetVariables) {
    // Takes only the first event of the stream. An error arrives inside the event instead of being
    // thrown, so it has to be rethrown here to get at its message.
    auto first = [](QCoro::AsyncGenerator<SubscriptionEvent<LiveCallResult>> stream,
                    std::shared_ptr<std::string> failed) -> QCoro::Task<bool> {
        auto it = co_await stream.begin();
        if (it != stream.end() && (*it).error) {
            try {
                std::rethrow_exception((*it).error);
            } catch (const std::exception& e) {
                *failed = e.what();
            }
        }
        co_return true;
    };
    auto failure = std::make_shared<std::string>();
    const Json selection = Json::parse(R"({"eventName":true,"callData":{"callId":true}})");
    test::runTask(
        first(Subscription::liveCallSubscription("cust", std::nullopt, selection), failure),
        std::chrono::seconds(10));
    EXPECT_EQ(*failure, "");
    // The user id that wasn't given is missing altogether, unlike the contactId of callSummary
    // above, which is sent as null. The second call gives it and so sends both keys.
    EXPECT_EQ(client->lastEcho.value("variables", Json()).dump(), R"({"customerId":"cust"})");
    test::runTask(first(Subscription::liveCallSubscription("cust", "agent", selection), failure),
                  std::chrono::seconds(10));
    EXPECT_EQ(*failure, "");
    EXPECT_EQ(client->lastEcho.value("variables", Json()).dump(),
              R"({"customerId":"cust","userId":"agent"})");
}

}  // namespace
}  // namespace vennari::graphql
