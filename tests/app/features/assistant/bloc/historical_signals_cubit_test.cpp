// The history strip's holder against a stand-in for the two service reports, on the fake clock:
// the card texts, keeping the shown bundle, one fetch shared by panels of one contact, the 3 s
// reuse, and the analytics sent once per new bundle. Also the analytics read from the
// assistant's states.
#include "app/features/assistant/bloc/historical_signals_cubit.h"

#include <gtest/gtest.h>

#include "app/core/state/delay.h"
#include "app/features/assistant/bloc/kestra_state_analytics.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace historical_signals_test {

using namespace std::chrono_literals;
using Kind = HistoricalSignalsState::Kind;

class FakeReports final : public AiInsightsGraphqlDataSource {
public:
    explicit FakeReports(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}
    QCoro::Task<std::optional<ReportSentimentTotals>> fetchSentimentAndTotalCallsReport(
        std::string) override {
        ++requests;
        Clock* clock = _clock;
        auto answer = report;
        co_await delay(*clock, 100ms);
        co_return answer;
    }
    QCoro::Task<std::optional<CallLogsHistoricalSignalsResult>>
    fetchCallLogsHistoricalSignalsResult(std::string, int days, bool includeLastContact) override {
        ++requests;
        Clock* clock = _clock;
        auto answer = days == 90 ? recent : lifetime;
        if (answer && !includeLastContact)
            answer->lastContact.reset();
        co_await delay(*clock, 100ms);
        co_return answer;
    }
    int requests = 0;
    std::optional<ReportSentimentTotals> report;
    std::optional<CallLogsHistoricalSignalsResult> recent;
    std::optional<CallLogsHistoricalSignalsResult> lifetime;
};

struct Sent {
    std::string contactId;
    std::string event;
    KestraAnalytics::Fields fields;
};

class HistoricalSignalsTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        HistoricalSignalsCubit::resetSharedForTesting();
    }
    void TearDown() override {
        holders.clear();
        clock.runOutTimers();
        HistoricalSignalsCubit::resetSharedForTesting();
        LogFixture::TearDown();
    }
    HistoricalSignalsCubit& panel(std::string contactId = "c-1") {
        holders.push_back(std::make_unique<HistoricalSignalsCubit>(
            clock, std::move(contactId), service, "+15550100",
            [this](const std::string& id, const std::string& event,
                   const KestraAnalytics::Fields& fields) {
                sent.push_back({id, event, fields});
            }));
        return *holders.back();
    }
    std::shared_ptr<FakeReports> service = std::make_shared<FakeReports>(clock);
    std::vector<std::unique_ptr<HistoricalSignalsCubit>> holders;
    std::vector<Sent> sent;
};

TEST_F(HistoricalSignalsTest, TheFirstCardCountsTheLast90DaysElseTheReportElseThreeYears) {
    struct Case {
        const char* what;
        std::optional<CallLogsHistoricalSignalsResult> recent, lifetime;
        std::optional<ReportSentimentTotals> report;
        std::optional<std::string> callTotal, lifetimeCalls, lastContact, label;
    };
    const std::vector<Case> table = {
        {"one call in 90 days",
         {{1, {}}},
         {{4, "Yesterday"}},
         std::nullopt,
         "1 call · 3 months",
         "4 calls",
         "Yesterday",
         std::nullopt},
        {"none in 90 days, 7 in 3 years",
         {{0, {}}},
         {{7, "Jan 5"}},
         std::nullopt,
         "7 calls",
         "7 calls",
         "Jan 5",
         std::nullopt},
        {"the report alone",
         std::nullopt,
         std::nullopt,
         {{3, 0.8, "Positive"}},
         "3 calls · 3 months",
         std::nullopt,
         std::nullopt,
         "Positive"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        HistoricalSignalsCubit::resetSharedForTesting();
        service->recent = c.recent;
        service->lifetime = c.lifetime;
        service->report = c.report;
        auto& holder = panel();
        (void)holder.refresh("mount");
        clock.advance(200ms);
        ASSERT_EQ(holder.state().kind, Kind::loaded);
        ASSERT_TRUE(holder.state().history);
        const auto& s = *holder.state().history;
        EXPECT_EQ(s.callTotal, c.callTotal);
        EXPECT_EQ(s.lifetimeCalls, c.lifetimeCalls);
        EXPECT_EQ(s.lastContact, c.lastContact);
        EXPECT_EQ(s.sentimentLabel, c.label);
        EXPECT_EQ(s.fetchedAt, clock.now() - 100ms);
    }
}

TEST_F(HistoricalSignalsTest, NothingToShowKeepsTheBundleShownBeforeAndCountsAsRecent) {
    service->recent = CallLogsHistoricalSignalsResult{2, {}};
    auto& holder = panel();
    (void)holder.refresh("mount");
    clock.advance(5s);
    const auto shown = holder.state().history;
    ASSERT_TRUE(shown);

    service->recent = CallLogsHistoricalSignalsResult{0, {}};
    service->report = ReportSentimentTotals{0, std::nullopt, "  "};
    std::vector<HistoricalSignalsState> states;
    auto listening = holder.listen([&](const HistoricalSignalsState& s) { states.push_back(s); });
    (void)holder.refresh("ended");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.front(), (HistoricalSignalsState{Kind::loading, shown}));
    clock.advance(1s);
    EXPECT_EQ(holder.state(), (HistoricalSignalsState{Kind::loaded, shown}));
    // The empty answer is recent too: a refresh within 3 s asks nothing.
    const int before = service->requests;
    (void)holder.refresh("connected");
    EXPECT_EQ(service->requests, before);
    EXPECT_EQ(holder.state(), (HistoricalSignalsState{Kind::loaded, shown}));
}

TEST_F(HistoricalSignalsTest, PanelsOfOneContactShareAFetchAndReuseItForThreeSeconds) {
    service->recent = CallLogsHistoricalSignalsResult{1, {}};
    auto& first = panel();
    auto& second = panel();
    auto& other = panel("c-2");
    (void)first.refresh("mount");
    (void)second.refresh("mount");
    (void)first.refresh("connected");  // one instance runs one refresh at a time
    EXPECT_EQ(service->requests, 3);
    (void)other.refresh("mount");
    EXPECT_EQ(service->requests, 6);
    clock.advance(100ms);
    EXPECT_EQ(first.state().kind, Kind::loaded);
    EXPECT_EQ(first.state().history, second.state().history);
    EXPECT_EQ(second.state().kind, Kind::loaded);

    clock.advance(2s);
    (void)panel().refresh("mount");
    EXPECT_EQ(service->requests, 6);
    EXPECT_EQ(holders.back()->state().history, first.state().history);
    clock.advance(2s);
    (void)panel().refresh("mount");
    EXPECT_EQ(service->requests, 9);
}

TEST_F(HistoricalSignalsTest, AnEmptyContactIdDoesNothing) {
    auto& holder = panel("");
    (void)holder.refresh("mount");
    EXPECT_EQ(holder.state().kind, Kind::initial);
    EXPECT_EQ(service->requests, 0);
}

TEST_F(HistoricalSignalsTest, EqualSignalsLoadedTwiceAreReportedOnce) {
    service->report = ReportSentimentTotals{3, 72.0, "Positive"};
    auto& holder = panel();
    (void)holder.refresh("mount");
    clock.advance(5s);
    (void)holder.refresh("connected");
    clock.advance(5s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "Historical Signal Returned");
    EXPECT_EQ(sent[0].contactId, "c-1");
    EXPECT_EQ(sent[0].fields.sentimentValue, std::optional<double>(72.0));
    EXPECT_EQ(sent[0].fields.callTotal, std::optional<std::string>("3 calls · 3 months"));
}

TEST_F(HistoricalSignalsTest, AClosedHolderEmitsNothingMore) {
    service->recent = CallLogsHistoricalSignalsResult{1, {}};
    auto& holder = panel();
    (void)holder.refresh("mount");
    holder.close();
    clock.advance(1s);
    EXPECT_EQ(holder.state().kind, Kind::loading);
    EXPECT_TRUE(sent.empty());
}

PostCallSummaryState loadedWith(std::optional<int64_t> score) {
    PostCallSummaryState s;
    s.kind = PostCallSummaryState::Kind::loaded;
    s.summary.emplace();
    s.summary->sentiment.emplace();
    s.summary->sentiment->score = score;
    s.insights.emplace();
    s.insights->user_call_data_id = "cdr-9";
    s.insights->call_plan.emplace();
    s.insights->call_plan->call_type = " Sales Call ";
    s.templateName = "Discovery";
    return s;
}

TEST(KestraStateAnalyticsTest, ThePropertiesComeFromTheLoadedStateAndTheSignals) {
    HistoricalSignals positive;
    positive.sentimentLabel = "Positive";
    positive.sentimentValue = 0.9;
    positive.callTotal = "2 calls · 3 months";
    struct Case {
        const char* what;
        KestraStateInputs in;
        KestraAnalytics::Fields out;
    };
    PostCallSummaryState polling;
    polling.kind = PostCallSummaryState::Kind::polling;
    const CallPlanState savedPlan{CallPlanState::Kind::saved,
                                  CallPlanFormData{.key = "c-1", .callType = "interview"}, ""};
    const std::vector<Case> table = {
        {"score 59 without signals",
         {.postCall = loadedWith(59)},
         {.cdrCallId = "cdr-9",
          .sentimentValue = 59.0,
          .sentimentLabel = "Neutral",
          .templateName = "Discovery",
          .callCategory = "Sales Call"}},
        {"the signals' label wins, the score's value stays",
         {.history = positive, .postCall = loadedWith(59)},
         {.cdrCallId = "cdr-9",
          .sentimentValue = 59.0,
          .sentimentLabel = "Positive",
          .callTotal = "2 calls · 3 months",
          .templateName = "Discovery",
          .callCategory = "Sales Call"}},
        {"a state still working contributes nothing, the plan's type stands in",
         {.postCall = polling, .callPlan = savedPlan},
         {.callCategory = "interview"}},
        {"given values win",
         {.cdrCallId = " cdr-1 ",
          .postCall = loadedWith(10),
          .templateName = "Mine",
          .callCategory = "followup"},
         {.cdrCallId = "cdr-1",
          .sentimentValue = 10.0,
          .sentimentLabel = "Negative",
          .templateName = "Mine",
          .callCategory = "followup"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const auto f = KestraStateAnalytics::fieldsFromStates(c.in);
        EXPECT_EQ(f.cdrCallId, c.out.cdrCallId);
        EXPECT_EQ(f.sentimentValue, c.out.sentimentValue);
        EXPECT_EQ(f.sentimentLabel, c.out.sentimentLabel);
        EXPECT_EQ(f.callTotal, c.out.callTotal);
        EXPECT_EQ(f.templateName, c.out.templateName);
        EXPECT_EQ(f.callCategory, c.out.callCategory);
    }
}

}  // namespace historical_signals_test
}  // namespace vennari
