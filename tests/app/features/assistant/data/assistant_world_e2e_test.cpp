// The assistant's data source and hang-up saver through the product's service client against
// the sandbox GraphQL endpoint (scripts/world/graphql, resolvers/assistant.js), which validates
// every document against the schema: a contact plan saved and read back, executed for a call by
// the saver once the transcription is done, then deleted twice; the history figures, the call's
// duration and the summary edit with the exact variables the server receives.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QFile>
#include <QProcess>
#include <set>

#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/post_call_insights_saver.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/graphql/graphql_client.h"
#include "app/services/client.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/features/assistant/data/memory_insight_records.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using test::MemoryMarkers;

using namespace std::chrono_literals;
using namespace test::graphql_sandbox;

constexpr const char* kKey = "assistant-e2e-key";
constexpr const char* kWorld = "assistant";

class AssistantWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = start(kWorld, kKey);
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { stop(kWorld); }

    void SetUp() override {
        control("/__reset");
        connectClient(kKey, tokens);
        AiInsightsGraphqlDataSource::resetSwitchesForTesting();
        ExecutedCallPlanRegistry::resetForTesting(&QtClock::instance());
    }
    void TearDown() override {
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        disconnectClient(tokens);
    }
    StaticToken tokens;
};

TEST_F(AssistantWorld, APlanIsSavedExecutedOnceAndDeleted) {
    control("/__data",
            {{"assistant",
              {{"transcriptions", {{"cdr-2", "IN_PROGRESS"}, {"cdr-1", " Completed "}}}}}});
    AiInsightsGraphqlDataSource source(QtClock::instance());
    const CallPlanFormData plan{.key = "c-1",
                                .callType = "sales",
                                .teach = "pricing",
                                .learn = "budget",
                                .desiredOutcome = "a demo",
                                .templateId = "t-1"};
    EXPECT_EQ(test::runTask(source.saveCallContactAiInsights(plan, "c-1"), 15s),
              SaveCallAiInsightsResult(SaveCallAiInsightsOk{"Saved", std::nullopt}));
    const auto row = test::runTask(source.fetchCallContactAiInsights("c-1"), 15s);
    ASSERT_TRUE(row.plan);
    EXPECT_FALSE(row.executed);
    EXPECT_EQ(row.plan->callType, std::optional<std::string>("Sales Call"));
    EXPECT_EQ(row.plan->templateId, std::optional<std::string>("t-1"));
    EXPECT_TRUE(callPlanContentEqual(*row.plan, plan));
    EXPECT_EQ(test::runTask(source.checkTranscription("cdr-2"), 15s), TranscriptionStatus::pending);
    EXPECT_EQ(test::runTask(source.checkTranscription("cdr-1"), 15s),
              TranscriptionStatus::completed);

    auto markers = std::make_unique<MemoryMarkers>();
    auto* markerLog = markers.get();
    PostCallInsightsSaver saver(
        {.clock = &QtClock::instance(),
         .dataSource = std::make_unique<AiInsightsGraphqlDataSource>(QtClock::instance()),
         .repository = std::make_unique<CallPlanRepositoryImpl>(QtClock::instance()),
         .markers = std::move(markers),
         .events = nullptr});
    test::runTask(saver.ensureSavedForEndedCall(true, "cdr-1", "user-1", "c-1",
                                                std::string("int-7"), "+1 555 0100"),
                  20s);
    EXPECT_TRUE(ExecutedCallPlanRegistry::instance().wasExecutedForCall("cdr-1"));
    ASSERT_EQ(markerLog->saved.size(), 1u);
    Json executed;
    for (const auto& body : requestBodies())
        if (body.value("query", std::string()).find("saveCallAiInsights") != std::string::npos)
            executed = body["variables"]["input"];
    EXPECT_EQ(executed.dump(),
              R"({"interaction_id":"int-7","user_call_data_id":"cdr-1","vennari_user_id":"user-1",)"
              R"("contact_id":"c-1","call_plan":{"call_type":"Sales Call","teach":"pricing",)"
              R"("learn":"budget","desired_outcome":"a demo"},"call_plan_template_id":"t-1"})");
    // The service now counts the contact's plan as consumed.
    EXPECT_TRUE(test::runTask(source.fetchCallContactAiInsights("c-1"), 15s).executed);
    // A second hang-up report for the same call sends nothing.
    const auto before = requestBodies().size();
    test::runTask(
        saver.ensureSavedForEndedCall(true, "cdr-1", "user-1", "c-1", std::nullopt, "+1 555 0100"),
        20s);
    EXPECT_EQ(requestBodies().size(), before);

    EXPECT_EQ(test::runTask(source.deleteContactCallAiInsight("c-1"), 15s),
              DeleteContactCallAiInsightResult(DeleteContactCallAiInsightOk{}));
    // Gone on the service already: still a success.
    EXPECT_EQ(test::runTask(source.deleteContactCallAiInsight("c-1"), 15s),
              DeleteContactCallAiInsightResult(DeleteContactCallAiInsightOk{}));
    // A contact without a row is not found, which is no plan.
    const auto none = test::runTask(source.fetchCallContactAiInsights("c-unknown"), 15s);
    EXPECT_FALSE(none.plan);
}

// The inputs of the requests for one root field, oldest first.
std::vector<Json> inputsOf(const std::string& field) {
    std::vector<Json> out;
    for (const auto& body : requestBodies())
        if (body.value("query", std::string()).find(field) != std::string::npos)
            out.push_back(body["variables"]["input"]);
    return out;
}

TEST_F(AssistantWorld, HistoryFiguresDurationAndSummaryEditTravelAsTheServiceExpects) {
    const Json callLogs = Json::array({{{"user_call_data_id", "cdr-1"},
                                        {"vennari_user_id", "user-1"},
                                        {"contact_id", "c-1"},
                                        {"duration", 95},
                                        {"created_on", "2020-01-02T10:00:00Z"}},
                                       {{"user_call_data_id", "cdr-0"},
                                        {"vennari_user_id", "user-1"},
                                        {"contact_id", "c-1"},
                                        {"duration", 30},
                                        {"created_on", "2019-12-30T10:00:00Z"}},
                                       {{"user_call_data_id", "cdr-x"},
                                        {"vennari_user_id", "user-2"},
                                        {"contact_id", "c-1"},
                                        {"duration", 12},
                                        {"created_on", "2020-01-01T10:00:00Z"}}});
    control(
        "/__data",
        {{"callLogs", callLogs},
         {"assistant",
          {{"reports",
            {{"c-1",
              {{"data", {{{"contact_id", "c-1"}, {"total_count", "2"}, {"avg_sentiment", 0.7}}}},
               {"totalCount", 1}}}}},
           {"summaries",
            {{"cdr-1",
              {{"user_call_data_id", "cdr-1"},
               {"interaction_id", "int-7"},
               {"summary", {{"content", "Old text"}}}}}}}}}});
    auto source = std::make_shared<AiInsightsGraphqlDataSource>(QtClock::instance());
    HistoricalSignalsCubit::resetSharedForTesting();
    HistoricalSignalsCubit history(
        QtClock::instance(), "c-1", source, "+15550100",
        [](const std::string&, const std::string&, const KestraAnalytics::Fields&) {});
    test::runTask(history.refresh("mount"), 20s);
    ASSERT_TRUE(history.state().history);
    const auto& shown = *history.state().history;
    // The other user's call is not counted.
    EXPECT_EQ(shown.callTotal, std::optional<std::string>("2 calls · 3 months"));
    EXPECT_EQ(shown.lifetimeCalls, std::optional<std::string>("2 calls"));
    EXPECT_EQ(shown.lastContact, std::optional<std::string>("2020-01-02"));
    EXPECT_EQ(shown.sentimentLabel, std::optional<std::string>("Positive"));

    const auto [from90, to] = history_figures::reportDateRange(90, QtClock::instance().now());
    const auto [from1095, to1095] =
        history_figures::reportDateRange(1095, QtClock::instance().now());
    const auto counts = inputsOf("callLogs");
    ASSERT_EQ(counts.size(), 2u);
    const Json userAndContact = {{"dimensionFilters",
                                  {{{"dimension", "vennari_user_id"}, {"values", {"user-1"}}},
                                   {{"dimension", "contact_id"}, {"values", {"c-1"}}}}}};
    std::set<std::string> sent = {counts[0].dump(), counts[1].dump()};
    EXPECT_EQ(sent, (std::set<std::string>{Json{{"type", "call"},
                                                {"from", from90},
                                                {"to", to},
                                                {"filter", userAndContact},
                                                {"pagination", {{"rows", 1}, {"pgnum", 1}}}}
                                               .dump(),
                                           Json{{"type", "call"},
                                                {"from", from1095},
                                                {"to", to1095},
                                                {"filter", userAndContact},
                                                {"pagination", {{"rows", 1}, {"pgnum", 1}}}}
                                               .dump()}));
    const auto reports = inputsOf("report(");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dump(),
              Json({{"type", "call"},
                    {"from", from90},
                    {"to", to},
                    {"dimensions", {"contact_id", "contact_name"}},
                    {"metrics", {"total_count", "avg_sentiment", "sentiment_count"}},
                    {"filter",
                     {{"dimensionFilters", {{{"dimension", "contact_id"}, {"values", {"c-1"}}}}}}}})
                  .dump());

    EXPECT_EQ(test::runTask(source->fetchCallDurationSeconds("cdr-1"), 15s),
              std::optional<int64_t>(95));
    EXPECT_EQ(inputsOf("callLogs").back().dump(),
              R"({"type":"call","filter":{"dimensionFilters":[{"dimension":"user_call_data_id",)"
              R"("values":["cdr-1"]}]},"pagination":{"rows":1,"pgnum":1}})");

    EXPECT_EQ(
        test::runTask(
            source->updateCallSummaryAiInsight("cdr-1", "New text", std::string(" int-7 ")), 15s),
        UpdateCallSummaryAiInsightResult(UpdateCallSummaryAiInsightOk{"Summary updated"}));
    EXPECT_EQ(inputsOf("updateCallSummaryAiInsight").back().dump(),
              R"({"interaction_id":"int-7","content":"New text"})");
    const auto row = test::runTask(source->fetchCallSummaryAiInsights("cdr-1", std::nullopt), 15s);
    ASSERT_TRUE(row.row && row.row->summary);
    EXPECT_EQ(row.row->summary->content, std::optional<std::string>("New text"));
    // Without an interaction the row is named by the call; the service's refusal is Failed.
    EXPECT_EQ(
        test::runTask(source->updateCallSummaryAiInsight("cdr-9", "x", std::nullopt), 15s),
        UpdateCallSummaryAiInsightResult(UpdateCallSummaryAiInsightFailed{"No summary for call"}));
    EXPECT_EQ(inputsOf("updateCallSummaryAiInsight").back().dump(),
              R"({"user_call_data_id":"cdr-9","content":"x"})");
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

// The sandbox's own assistant fixture, as scripts/world/sandbox loads it.
Json sandboxAssistantFixture() {
    QFile file(QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) +
               "/scripts/world/sandbox/fixtures/assistant.json");
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

std::vector<std::string> groupTitles(const AiInsight& insight) {
    std::vector<std::string> out;
    for (const auto& group : insight.groups)
        out.push_back(group.title);
    return out;
}

// What a question's failure says; "answered" when it did not fail.
QCoro::Task<std::string> failureOf(AiInsightsGraphqlDataSource& source, std::string prompt) {
    try {
        co_await source.runCustomQuery("demo-contact-1", prompt);
        co_return "answered";
    } catch (const AiInsightsUnavailable& e) {
        co_return e.what();
    }
}

TEST_F(AssistantWorld, TheSandboxAnswersEachPromptWithItsCardsAndFailsAsTold) {
    const auto fixture = sandboxAssistantFixture();
    ASSERT_TRUE(fixture.contains("assistant"));
    control("/__data", fixture);
    AiInsightsGraphqlDataSource source(QtClock::instance());
    struct Case {
        const char* key;
        const char* prompt;
        std::vector<std::string> groups;
    };
    const Case cases[] = {
        {"summary",
         "Give me a complete summary of all conversations with this contact",
         {"Conversation Summary", "Overall Sentiment", "Key Insights"}},
        {"sentiment",
         "Provide sentiment analysis across all interactions with this contact",
         {"Overall Sentiment"}},
        {"activity",
         "Show me the complete activity timeline for this contact",
         {"Recent Activity"}},
        {"lasttouch",
         "When was the last touchpoint with this contact and what was discussed?",
         {"Last Touchpoint"}},
        {"custom", "Build my call plan", {"Call Plan · Tracker"}},
        {"custom", "Any risks?", {"Open Items"}},
        {"custom", "Who else was on the calls?", {"Answer"}},
    };
    for (const auto& c : cases) {
        const auto insight =
            test::runTask(source.runPrompt("demo-contact-1", c.prompt, c.key, c.prompt), 15s);
        EXPECT_EQ(groupTitles(insight), c.groups) << c.prompt;
        EXPECT_EQ(insight.promptKey, c.key);
    }
    // The conversation continues: the session the first answer opened travels with the next.
    const auto asked = inputsOf("aiInsights");
    ASSERT_EQ(asked.size(), std::size(cases));
    EXPECT_TRUE(asked[0].value("sessionId", Json()).is_null()) << asked[0].dump();
    EXPECT_EQ(asked[1].value("sessionId", Json()), "session-demo-contact-1");

    const std::pair<const char*, const char*> failures[] = {
        {"This should fail", kAssistantFailedMessage},
        {"An empty answer please", kAssistantNoAnswerMessage}};
    for (const auto& [prompt, message] : failures)
        EXPECT_EQ(test::runTask(failureOf(source, prompt), 15s), message)
            << prompt << ": an error, never a made-up answer";
}

// A question about the plan is answered with the plan the contact has at the service: the saved
// call type and texts, under the contact's name, each point keeping the fixture's status and the
// reply its coverage; a contact with no saved plan gets the fixture's own.
TEST_F(AssistantWorld, APlanQuestionIsAnsweredWithTheContactsSavedPlan) {
    auto fixture = sandboxAssistantFixture();
    ASSERT_TRUE(fixture.contains("assistant"));
    fixture["contacts"] =
        Json::array({{{"id", "c-2"}, {"firstName", "Fara"}, {"lastName", "End"}}});
    control("/__data", fixture);
    AiInsightsGraphqlDataSource source(QtClock::instance());
    const CallPlanFormData saved{.key = "c-2",
                                 .callType = "general",
                                 .teach = "How onboarding works",
                                 .learn = "The tools they use",
                                 .desiredOutcome = "A second meeting"};
    ASSERT_EQ(test::runTask(source.saveCallContactAiInsights(saved, "c-2"), 15s),
              SaveCallAiInsightsResult(SaveCallAiInsightsOk{"Saved", std::nullopt}));

    const auto planOf = [&](const char* contact) {
        const auto insight = test::runTask(
            source.runPrompt(contact, "how is my call plan going?", "custom", "plan"), 15s);
        for (const auto& group : insight.groups)
            if (group.callPlan)
                return *group.callPlan;
        return AiCallPlan{};
    };
    const auto texts = [](const AiCallPlan& plan) {
        std::vector<std::pair<std::string, AiCallPlanStatus>> out;
        for (const auto& item : plan.items)
            out.emplace_back(item.text, item.status);
        return out;
    };
    const AiCallPlan tracked = planOf("c-2");
    EXPECT_EQ(tracked.contactName, "Fara End");
    EXPECT_EQ(tracked.callType, "General Call");
    EXPECT_EQ(tracked.coverage, 50);
    using Status = AiCallPlanStatus;
    EXPECT_EQ(texts(tracked), (std::vector<std::pair<std::string, Status>>{
                                  {"How onboarding works", Status::covered},
                                  {"The tools they use", Status::partial},
                                  {"A second meeting", Status::pending}}));

    const AiCallPlan fixtures = planOf("c-none");
    EXPECT_EQ(fixtures.contactName, "Dana Reyes");
    EXPECT_EQ(fixtures.callType, "Sales Call");
    ASSERT_EQ(fixtures.items.size(), 3u);
    EXPECT_EQ(fixtures.items[2].text, "A demo booked for next week");
}

}  // namespace
}  // namespace vennari
