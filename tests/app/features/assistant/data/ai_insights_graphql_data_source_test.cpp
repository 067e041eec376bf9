// The assistant's data source against a small HTTP server standing in for the GraphQL endpoint:
// what goes on the wire, how answers and failures map, and what never reaches the log.
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/services/client.h"
#include "app/services/domain/small_services.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Hands out one constant token, and its refresh does nothing, so the token stays the same for the
// whole suite whatever the service client asks for.
class Tokens final : public AccessTokenSource {
public:
    std::string accessToken() const override { return "token"; }
    void forceRefreshTokenInBackground() override {}
};

// The generated operations bind the service client once per process, so one endpoint stands in
// for the whole suite.
class DataSourceTest : public test::LogFixture {
protected:
    // The order matters. The peer has to exist before its base address can go into the settings,
    // and the client is installed for the operations last, once the endpoint, the token source and
    // the login flag are in place.
    static void SetUpTestSuite() {
        peerSlot = new test::FakeHttpPeer;
        ServiceClient::resetForTesting();
        ServiceClient::settings() = {peerSlot->base() + "graphql",
                                     "wss://api.example.test/realtime", "key"};
        ServiceClient::setAccessTokenSource(&tokens);
        ServiceClient::isLoggedIn = true;
        ServiceClient::installAsOperationClient();
    }
    static void TearDownTestSuite() {
        // The token source is withdrawn and the peer deleted once, after the last test. The suite
        // owns the peer through the raw pointer, so no test may delete it.
        ServiceClient::clearAccessTokenSource(&tokens);
        delete peerSlot;
        peerSlot = nullptr;
    }
    // The peer is shared by the suite, and the switches and the link cache are reset through
    // static calls because they outlive a test's own data source. Without these resets, a schema
    // error met in one test would shorten the queries of the next, and request indexes would not
    // start at 0.
    void SetUp() override {
        LogFixture::SetUp();
        peer.requests.clear();
        AiInsightsGraphqlDataSource::resetSwitchesForTesting();
        RecordingUrlCache::clearForTesting();
    }
    // The answers in turn, the last one repeated.
    void answers(std::vector<std::string> bodies) {
        // The index comes from the live request count, with the current request already recorded.
        // For two bodies, counts 1, 2 and 3 pick indexes 0, 1 and 1. The list must not be empty,
        // since the subtraction would wrap around. A new sequence of several bodies also needs the
        // recorded requests cleared, or it starts partway through.
        peer.answerBody([this, bodies](const test::RecordedRequest&) {
            const auto i = std::min(peer.requests.size(), bodies.size()) - 1;
            return QByteArray::fromStdString(bodies[i]);
        });
    }
    // Throws if there is no request with that index or its body is not JSON, which fails the test.
    // The ordered Json type keeps the keys as they were sent, so a dump shows their order on the
    // wire.
    Json sent(size_t i) { return Json::parse(peer.requests.at(i).body.toStdString()); }
    std::vector<std::string> lines() {
        drain();
        return consoleLines();
    }
    // Looks for the text inside a single line, so a message spread over two lines would not match.
    // Each call drains again through lines(), so it can follow a request directly.
    bool logged(const std::string& text) {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    static inline test::FakeHttpPeer* peerSlot = nullptr;
    static inline Tokens tokens;
    // Bound when the test object is built, which gtest does after SetUpTestSuite, so the pointer
    // is already set.
    test::FakeHttpPeer& peer = *peerSlot;
    // Real timers: the recording retries wait 200 ms each.
    AiInsightsGraphqlDataSource source{QtClock::instance()};
};

// The fields are chosen to show the mapping: the padded template id must go out as "t-7", the type
// "sales" as "Sales Call", and the empty learn text as an empty string rather than a missing key.
const CallPlanFormData kPlan{.key = "c-1",
                             .callType = "sales",
                             .teach = "pricing",
                             .learn = "",
                             .desiredOutcome = "demo",
                             .templateId = " t-7 "};

TEST_F(DataSourceTest, TheRecordingLinkNeverReachesTheLog) {
    const std::string link = "https://recordings.example.test/cdr-1.mp3?X-Amz-Signature=s3cr3t";
    const std::string error = R"({"errors":[{"message":"upstream busy"}],"data":null})";
    const std::string ok =
        R"({"data":{"getCallRecordingUrl":{"__typename":"CallRecordingUrl","url":")" + link +
        R"("}}})";
    // Five errors and then the link use up exactly the six tries allowed. The five waits between
    // them take about a second of real time, hence the explicit limit of 10 s on the call.
    answers({error, error, error, error, error, ok});
    EXPECT_EQ(test::runTask(source.fetchCallRecordingUrl("cdr-1"), 10s), link);
    EXPECT_EQ(peer.requests.size(), 6u);
    EXPECT_EQ(sent(0)["variables"], (Json{{"callId", "cdr-1"}}));
    EXPECT_TRUE(logged("[Recording] url cdrCallId=cdr-1 attempt=1/6 error="));
    // The failed first try is logged with its error, but a link that arrives on the last try must
    // leave no such line.
    EXPECT_TRUE(logged("[Recording] url cdrCallId=cdr-1 attempt=6/6") == false);
    // The signature and the host are looked for separately, so a line that cut off only the query
    // string would still fail here.
    for (const auto& line : lines()) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find("recordings.example.test"), std::string::npos) << line;
    }
    // Cached now: no further request.
    EXPECT_EQ(test::runTask(source.fetchCallRecordingUrl("cdr-1")), link);
    // The count is the real proof of the cache: a seventh request would have been answered with
    // the same last body, so the equal link alone would not show the difference.
    EXPECT_EQ(peer.requests.size(), 6u);

    // A first answer with a link says only that there was one.
    answers({R"({"data":{"getCallRecordingUrl":{"__typename":"CallRecordingUrl","url":")" + link +
             R"("}}})"});
    peer.requests.clear();
    // A new call id, because the link for cdr-1 is cached and would be returned without any
    // request or attempt to log.
    EXPECT_EQ(test::runTask(source.fetchCallRecordingUrl("cdr-2")), link);
    EXPECT_TRUE(logged("[Recording] url cdrCallId=cdr-2 attempt=1/6 result=<url>"));
    for (const auto& line : lines())
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

// A null link without any error is retried just like a failed request. After the sixth try the
// result is empty rather than an exception, and the log says result=null where a failure would say
// error=.
TEST_F(DataSourceTest, SixFailedTriesGiveNone) {
    answers({R"({"data":{"getCallRecordingUrl":null}})"});
    EXPECT_EQ(test::runTask(source.fetchCallRecordingUrl("cdr-3"), 10s), std::nullopt);
    EXPECT_EQ(peer.requests.size(), 6u);
    EXPECT_TRUE(logged("[Recording] url cdrCallId=cdr-3 attempt=1/6 result=null"));
}

TEST_F(DataSourceTest, TheCallSaveSendsLabelsAndDropsTheTemplateIdAfterASchemaError) {
    const std::string schemaError =
        R"({"errors":[{"message":"Validation error (FieldUndefined@[saveCallAiInsights/call_plan_template_id]) : Field 'call_plan_template_id' in type 'MutationSaveCallAiInsightsResult' is undefined"}],"data":null})";
    const std::string saved =
        R"({"data":{"saveCallAiInsights":{"success":true,"errors":null,"value":{"Message":"Saved"},"call_plan_template_name":" Discovery "}}})";
    answers({schemaError, saved});
    // The last two arguments are optional texts with padding. The blank one must leave no key in
    // the input, and " i-9 " must arrive as "i-9".
    const auto result = test::runTask(
        source.saveCallAiInsights(kPlan, "cdr-1", "u-1", std::string("  "), std::string(" i-9 ")));
    // The message comes from the value's "Message" key, and the template name is trimmed from "
    // Discovery ".
    EXPECT_EQ(result, SaveCallAiInsightsResult(SaveCallAiInsightsOk{"Saved", "Discovery"}));
    ASSERT_EQ(peer.requests.size(), 2u);
    const Json first = sent(0)["variables"]["input"];
    // Comparing the dumped text pins the key order and the absence of further keys, which separate
    // lookups would miss.
    EXPECT_EQ(first.dump(),
              R"({"interaction_id":"i-9","user_call_data_id":"cdr-1","vennari_user_id":"u-1",)"
              R"("call_plan":{"call_type":"Sales Call","teach":"pricing","learn":"",)"
              R"("desired_outcome":"demo"},"call_plan_template_id":"t-7"})");
    // The field has to go from both places, the input variables and the query's text. The schema
    // error was about selecting it in the result, so dropping only the variable would meet the
    // same refusal again.
    const Json retry = sent(1)["variables"]["input"];
    EXPECT_FALSE(retry.contains("call_plan_template_id"));
    EXPECT_EQ(sent(1)["query"].get<std::string>().find("call_plan_template_id"), std::string::npos);
    EXPECT_TRUE(
        logged("[CallAiInsightsSave] backend does not accept call_plan_template_id — "
               "retrying without it cdrCallId=cdr-1"));
    EXPECT_FALSE(source.includeTemplateId());
    // The switch stays off for the contact save too.
    answers(
        {R"({"data":{"saveCallContactAiInsights":{"success":false,"errors":[{"code":"BAD_REQUEST","message":"a"},{"code":"BAD_REQUEST","message":"b"}]}}})"});
    // Cleared so that sent(0) below is the contact save and not the first call save.
    peer.requests.clear();
    // An answer with success false is a refusal: it maps to Failed, with the messages of all its
    // errors joined by "; ".
    EXPECT_EQ(test::runTask(source.saveCallContactAiInsights(kPlan, "c-1")),
              SaveCallAiInsightsResult(SaveCallAiInsightsFailed{"a; b"}));
    EXPECT_FALSE(sent(0)["variables"]["input"].contains("call_plan_template_id"));
    // The line reports the plan's own template id, t-7, even though the request left it out. The
    // answer carries no template name, so the placeholder stands in its place.
    EXPECT_TRUE(
        logged("[CallContactAiInsightsSave] contactId=c-1 templateId=t-7 "
               "templateName=<not-resolved> callType=Sales Call success=false message=a; b"));
}

// A request that fails is an error, not a refusal, for the call's save and the contact's alike,
// and it is logged with the plan.
TEST_F(DataSourceTest, AFailedSaveRequestIsAnErrorForBothSaves) {
    answers({R"({"errors":[{"message":"boom"}],"data":null})"});
    // Both saves meet the same error body, and the braced list runs them in order, the call's
    // first.
    const SaveCallAiInsightsResult saves[] = {
        test::runTask(source.saveCallAiInsights(kPlan, "cdr-1", "u-1", std::nullopt, std::nullopt)),
        test::runTask(source.saveCallContactAiInsights(kPlan, "c-1"))};
    for (const auto& save : saves) {
        const auto* error = std::get_if<SaveCallAiInsightsError>(&save);
        ASSERT_TRUE(error);
        EXPECT_NE(error->error.find("boom"), std::string::npos) << error->error;
    }
    // Head and outcome are matched as two pieces of the same line, so the fields between them are
    // not pinned here.
    for (const char* head : {"[CallAiInsightsSave] cdrCallId=cdr-1 templateId=t-7",
                             "[CallContactAiInsightsSave] contactId=c-1 templateId=t-7"}) {
        bool found = false;
        for (const auto& line : lines())
            found |= line.find(head) != std::string::npos &&
                     line.find("success=error error=") != std::string::npos;
        EXPECT_TRUE(found) << head;
    }
}

TEST_F(DataSourceTest, AnOlderServiceIsAskedForTheSummaryWithoutItsFailureFieldsFromThenOn) {
    const std::string schemaError =
        R"({"errors":[{"message":"Validation error (FieldUndefined@[callSummaryAiInsights/error]) : Field 'error' in type 'CallSummaryAiInsightsResult' is undefined"}],"data":null})";
    const std::string row =
        R"({"data":{"callSummaryAiInsights":{"summary":{"tags":[],"keywords":[],"content":"Hi"},"sentiment":null,"key_insights":null,"action_items":null,"contact_id":null,"user_call_data_id":"cdr-1","interaction_id":null,"created_on":null}}})";
    const std::string legacyLine =
        "[CallSummaryAiInsightsFetch] backend does not expose error/status on "
        "CallSummaryAiInsightsResult (pre-1.85.0) — retrying with legacy selection "
        "cdrCallId=cdr-1";
    // The service names only the error field as unknown, yet the second query must lack status as
    // well: both failure fields are dropped together on the first refusal.
    answers({schemaError, row});
    const auto first = test::runTask(source.fetchCallSummaryAiInsights("cdr-1", std::nullopt));
    EXPECT_EQ(first.kind, CallSummaryAiInsightsFetch::Kind::found);
    ASSERT_EQ(peer.requests.size(), 2u);
    EXPECT_NE(sent(0)["query"].get<std::string>().find("status"), std::string::npos);
    EXPECT_EQ(sent(1)["query"].get<std::string>().find("status"), std::string::npos);
    EXPECT_TRUE(logged(legacyLine));
    EXPECT_FALSE(AiInsightsGraphqlDataSource::includeFailureFields());

    // Later reads ask the short way at once; a second refusal is an error, not another retry.
    answers({schemaError});
    peer.requests.clear();
    const auto second = test::runTask(source.fetchCallSummaryAiInsights("cdr-1", std::nullopt));
    EXPECT_EQ(second.kind, CallSummaryAiInsightsFetch::Kind::error);
    // The peer would repeat the schema error for any further request, so a count of one shows that
    // the shortened query is not retried.
    ASSERT_EQ(peer.requests.size(), 1u);
    EXPECT_EQ(sent(0)["query"].get<std::string>().find("status"), std::string::npos);
    // Taken once and counted over both reads: the notice belongs to the moment the switch flips,
    // so the second refusal must not write it again.
    const auto all = lines();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const std::string& line) {
                                return line.find(legacyLine) != std::string::npos;
                            }),
              1);
}

TEST_F(DataSourceTest, PostCallRowsMapToFoundNotYetOrError) {
    using K = CallSummaryAiInsightsFetch::Kind;
    struct Case {
        std::string body;
        K kind;
        std::string content;  // the summary text, or the error text's start
    };
    const std::string row = R"({"data":{"callSummaryAiInsights":)";
    // What decides is the content of the answer. A summary or an error text makes a row found,
    // while a row with only the call id, a null row and a NOT_FOUND error all mean not yet.
    // Another GraphQL error, such as "Model overloaded", is a real error.
    for (
        const Case& c : {
            Case{row + R"({"summary":{"content":"Agreed a demo."},"user_call_data_id":"cdr-1"}}})",
                 K::found, "Agreed a demo."},
            // A row with only the service's error text is there: the error is the answer.
            Case{row + R"({"error":"TRANSCRIPT_EMPTY","status":"failed"}}})", K::found, ""},
            Case{row + R"({"user_call_data_id":"cdr-1"}}})", K::notFound, ""},
            Case{row + "null}}", K::notFound, ""},
            Case{
                R"({"data":null,"errors":[{"message":"NOT_FOUND","path":["callSummaryAiInsights"]}]})",
                K::notFound, ""},
            Case{
                R"({"data":null,"errors":[{"message":"Model overloaded","path":["callSummaryAiInsights"]}]})",
                K::error, ""},
        }) {
        SCOPED_TRACE(c.body);
        answers({c.body});
        const auto fetch = test::runTask(source.fetchCallSummaryAiInsights("cdr-1", "i-1"));
        EXPECT_EQ(fetch.kind, c.kind);
        // The row that holds only an error text is found too, but has no summary to read. Its
        // empty content skips this check, which would otherwise follow an absent summary.
        if (c.kind == K::found && !c.content.empty()) {
            EXPECT_EQ(fetch.row->summary->content, c.content);
        }
        if (c.kind == K::error) {
            EXPECT_NE(fetch.error.find("Model overloaded"), std::string::npos) << fetch.error;
        }
    }
    // Requests pile up over the loop, so this is the one from the first case. Both ids travel
    // inside a single input object.
    EXPECT_EQ(sent(0)["variables"],
              (Json{{"input", {{"user_call_data_id", "cdr-1"}, {"interaction_id", "i-1"}}}}));

    answers(
        {R"({"data":{"callAiInsights":{"user_call_data_id":"cdr-1","plan_result":{"plan_coverage":70},"call_plan_template_name":"Discovery"}}})",
         R"({"data":{"callAiInsights":{"user_call_data_id":"cdr-1"}}})"});
    // Needed for the two answers to come in turn. With the loop's requests still counted, the
    // first fetch would already pick index min(7, 2) - 1 = 1 and get the row without a plan
    // result.
    peer.requests.clear();
    const auto ready = test::runTask(source.fetchCallAiInsights("cdr-1", std::nullopt));
    ASSERT_EQ(ready.kind, CallAiInsightsFetch::Kind::found);
    EXPECT_EQ(ready.row->plan_result->plan_coverage, 70);
    // Without a plan result the analysis has not written the row yet.
    EXPECT_EQ(test::runTask(source.fetchCallAiInsights("cdr-1", std::nullopt)).kind,
              CallAiInsightsFetch::Kind::notFound);
}

TEST_F(DataSourceTest, TranscriptionStates) {
    struct Case {
        std::string body;
        TranscriptionStatus status;
    };
    // The status is pasted in as raw JSON, so the callers bring their own quotes. That is what
    // lets one case pass a bare null.
    auto value = [](const std::string& status) {
        return R"({"data":{"transcribe":{"__typename":"MutationTranscriptionResult","success":true,"value":{"cid":"x","message":"m","status":)" +
               status + "}}}}";
    };
    // Padding and letter case do not matter, so " Completed " and "GENERATED" both count as
    // completed. A status still in progress, a null one and a body that is not JSON all give
    // pending, so an unreadable answer is not taken for a failed transcription.
    for (const Case& c : {Case{value(R"(" Completed ")"), TranscriptionStatus::completed},
                          Case{value(R"("GENERATED")"), TranscriptionStatus::completed},
                          Case{value(R"("error")"), TranscriptionStatus::failed},
                          Case{value(R"("IN_PROGRESS")"), TranscriptionStatus::pending},
                          Case{value("null"), TranscriptionStatus::pending},
                          Case{"not json", TranscriptionStatus::pending}}) {
        SCOPED_TRACE(c.body);
        answers({c.body});
        EXPECT_EQ(test::runTask(source.checkTranscription("cdr-1")), c.status);
    }
    EXPECT_EQ(sent(0)["variables"], (Json{{"callID", "cdr-1"}, {"checkStatus", true}}));
    // The caller cannot tell the unreadable body from a transcription still running, so the log is
    // where that failure has to show.
    EXPECT_TRUE(logged("AiInsightsGraphqlDataSource.checkTranscription failed: "));
}

TEST_F(DataSourceTest, ContactPlanRowsAndDeletes) {
    // Blank and null texts both read as empty: learn " ", a null desired outcome and template id "
    // " leave their fields at the defaults, while " sales " is trimmed to "sales".
    answers(
        {R"({"data":{"callContactAiInsights":{"contact_id":"c-1","status":"EXECUTED_OK","call_plan_template_id":" ","call_plan":{"call_type":" sales ","teach":"pricing","learn":" ","desired_outcome":null}}}})"});
    const auto fetch = test::runTask(source.fetchCallContactAiInsights(" c-1 "));
    ASSERT_TRUE(fetch.plan);
    EXPECT_EQ(*fetch.plan,
              (CallPlanFormData{.key = "c-1", .callType = "sales", .teach = "pricing"}));
    // An executed plan is still returned in plan, but it no longer counts as the effective one, so
    // callers that want a plan to act on get none.
    EXPECT_TRUE(fetch.executed);
    EXPECT_FALSE(fetch.effectivePlan());
    // The id was passed as " c-1 " and must be trimmed before it is sent, as it is for the plan's
    // key.
    EXPECT_EQ(sent(0)["variables"]["input"], (Json{{"contact_id", "c-1"}}));

    struct Case {
        std::string body;
        DeleteContactCallAiInsightResult result;
    };
    // A row that is already gone counts as deleted, whether the service says so in the result's
    // own errors or as a GraphQL error. A refusal with an empty error list still needs a text to
    // show, so it gets a fixed one.
    for (
        const Case& c : {
            Case{
                R"({"data":{"deleteContactCallAiInsight":{"success":true,"value":{"status":"deleted"}}}})",
                DeleteContactCallAiInsightOk{}},
            Case{
                R"({"data":{"deleteContactCallAiInsight":{"success":false,"errors":[{"code":"NOT_FOUND","message":"gone"}]}}})",
                DeleteContactCallAiInsightOk{}},
            Case{
                R"({"errors":[{"message":"NotFoundError: no row","path":["deleteContactCallAiInsight"]}],"data":null})",
                DeleteContactCallAiInsightOk{}},
            Case{R"({"data":{"deleteContactCallAiInsight":{"success":false,"errors":[]}}})",
                 DeleteContactCallAiInsightFailed{"Delete failed (no error message)"}},
        }) {
        SCOPED_TRACE(c.body);
        answers({c.body});
        EXPECT_EQ(test::runTask(source.deleteContactCallAiInsight("c-1")), c.result);
    }
    // Emptied first, so that the check below proves a blank contact id is refused before any
    // request goes out.
    peer.requests.clear();
    EXPECT_EQ(test::runTask(source.deleteContactCallAiInsight("  ")),
              DeleteContactCallAiInsightResult(DeleteContactCallAiInsightFailed{
                  "A contact is required to delete this call plan."}));
    EXPECT_TRUE(peer.requests.empty());
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

// The fixture's clock stands at 2025-03-04 09:59:58 local time (UTC+3).
class HistoryFigures : public test::LogFixture {};

TEST_F(HistoryFigures, CallLogDatesReadAsRelativeWordsByCalendarDate) {
    const auto now = clock.now();
    struct Case {
        const char* createdOn;
        std::optional<std::string> words;
    };
    // Whole calendar days are counted, not hours: 10:00:00 on 3 March is 23:59:58 before the
    // clock, yet reads as Yesterday. 23:30 at -05:00 on 3 March is 07:30 on 4 March here, but
    // keeps its own date. Weeks round down, so 24 February, 8 days back, gives 1 week and 12
    // February, 20 days back, gives 2. Text that is no date gives no words.
    for (const auto& c : std::vector<Case>{
             {"", std::nullopt},
             {"  not a date ", std::nullopt},
             {"2025-03-04T06:00:00Z", "Today"},
             {"2025-03-03 10:00:00", "Yesterday"},
             // The call's own date counts, not the date of that instant here.
             {"2025-03-03T23:30:00-05:00", "Yesterday"},
             {"2025-02-28T12:00:00.000Z", "4 days ago"},
             {"2025-02-24T12:00:00Z", "1 week ago"},
             {"2025-02-12T12:00:00Z", "2 weeks ago"},
             {"2024-11-24T12:00:00Z", "Nov 24"},
             {"2024-01-29T12:00:00Z", "2024-01-29"},
         }) {
        SCOPED_TRACE(c.createdOn);
        EXPECT_EQ(history_figures::relativeCallLogDate(c.createdOn, now), c.words);
    }
}

TEST_F(HistoryFigures, ReportRowsSumTheirCallsAndWeighTheirSentiment) {
    using history_figures::aggregateReport;
    struct Case {
        const char* what;
        Json rows;
        int64_t responseTotal;
        ReportSentimentTotals totals;
    };
    // Each average keeps the scale it came in, and the label follows that scale: 0.8 is Positive
    // while 55 is Neutral. Weighing by calls gives (3 * 80 + 1 * 40) / 4 = 70, where a plain mean
    // would give 60. The response's total of 5 is used only in the last case, whose rows add up to
    // no calls.
    for (const auto& c : std::vector<Case>{
             {"a count as text, a -1..1 average",
              Json::parse(R"([{"total_count":"3","avg_sentiment":0.8}])"),
              0,
              {3, 0.8, "Positive"}},
             {"a negative average on the -1..1 scale",
              Json::parse(R"([{"total_count":2,"avg_sentiment":-0.5}])"),
              0,
              {2, -0.5, "Negative"}},
             {"an average on the 0..100 scale",
              Json::parse(R"([{"total_count":1,"avg_sentiment":" 55 "}])"),
              0,
              {1, 55.0, "Neutral"}},
             {"weighed by calls",
              Json::parse(
                  R"([{"total_count":3,"avg_sentiment":80},{"total_count":1,"avg_sentiment":40}])"),
              0,
              {4, 70.0, "Positive"}},
             {"no counts: the response's total, no average",
              Json::parse(R"([{"avg_sentiment":""},{"total_count":0}])"),
              5,
              {5, std::nullopt, ""}},
         }) {
        SCOPED_TRACE(c.what);
        const auto totals = aggregateReport(c.rows.get<std::vector<Json>>(), c.responseTotal);
        EXPECT_EQ(totals.totalCalls, c.totals.totalCalls);
        EXPECT_EQ(totals.sentimentLabel, c.totals.sentimentLabel);
        // Stops the test when only one side has an average, so that both can be read below. The
        // comparison there allows a tiny difference because the weighed average is a
        // floating-point division.
        ASSERT_EQ(totals.avgSentiment.has_value(), c.totals.avgSentiment.has_value());
        if (totals.avgSentiment) {
            EXPECT_NEAR(*totals.avgSentiment, *c.totals.avgSentiment, 1e-9);
        }
    }
    // A number the service wrote as text that is no number fails the whole report.
    EXPECT_THROW(aggregateReport({Json::parse(R"({"total_count":"3 calls"})")}, 0),
                 std::invalid_argument);
}

TEST_F(HistoryFigures, ReportRangesRunFromMidnightToTheEndOfTodayLocally) {
    // Ninety days back from 4 March 2025 is 4 December 2024: 28 days to 4 February, 31 more to 4
    // January and 31 more to 4 December. The range ends at the day's last second although the
    // clock stands at 09:59:58, so calls later today fall inside it.
    const std::pair<std::string, std::string> expected{"2024-12-04 00:00:00",
                                                       "2025-03-04 23:59:59"};
    EXPECT_EQ(history_figures::reportDateRange(90, clock.now()), expected);
}

}  // namespace
}  // namespace vennari
