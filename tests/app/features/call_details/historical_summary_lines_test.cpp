// The lines of one entry of a live call's historical-summary panel: date, time and agent, and
// the summary, for complete, partial and unreadable records. Local time is UTC+3 here, so a
// time that were shown in UTC would fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/features/call_details/presentation/historical_summary_face.h"

namespace vennari::call_details {
namespace {

class HistoricalSummaryLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "XST-3", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(HistoricalSummaryLinesTest, EachRecordGivesItsDateTimeAgentAndSummary) {
    struct Case {
        const char* name;
        std::string createdAt;
        std::optional<historical_summary::Contact> agent;
        OptText summary;
        HistoricalSummaryLines want;
    };
    const historical_summary::Contact alex{std::string("Alex"), std::string("Morgan")};
    const historical_summary::Contact firstOnly{std::string("Alex"), std::nullopt};
    const std::vector<Case> cases = {
        {"complete",
         "2025-12-01T15:30:00.000Z",
         alex,
         std::string("Agreed on a trial."),
         {"01 December 2025", "6:30 pm | Alex Morgan", "Agreed on a trial."}},
        {"no agent",
         "2025-12-01T09:05:00.000Z",
         std::nullopt,
         std::string("Pricing."),
         {"01 December 2025", "12:05 pm", "Pricing."}},
        {"agent without a last name",
         "2025-12-01T09:05:00.000Z",
         firstOnly,
         std::nullopt,
         {"01 December 2025", "12:05 pm | Alex", ""}},
        {"no date", "null", alex, std::string("Pricing."), {"", "| Alex Morgan", "Pricing."}},
        {"unreadable date",
         "yesterday",
         alex,
         std::string("Pricing."),
         {"", "| Alex Morgan", "Pricing."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoricalSummary summary;
        summary.createdAt = c.createdAt;
        summary.agent = c.agent;
        summary.summary = c.summary;
        const auto lines = historicalSummaryLines(summary);
        EXPECT_EQ(lines.date, c.want.date);
        EXPECT_EQ(lines.timeAndAgent, c.want.timeAndAgent);
        EXPECT_EQ(lines.summary, c.want.summary);
    }
}

}  // namespace
}  // namespace vennari::call_details
