// The post-call rules the screen, Copy and the exports share: sentiment bands at their edges,
// an unknown sentiment kept unknown, the lists that count, a goal's status from its note, and
// the copied texts line by line.
#include "app/features/assistant/data/post_call_overview.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/features/assistant/data/insights_html_export.h"

namespace vennari {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// The sentiment section is present even when the score is not, so tests can tell a section without
// a score from a summary without the section.
graphql::CallSummaryAiInsightsResult withScore(std::optional<int64_t> score) {
    graphql::CallSummaryAiInsightsResult summary;
    summary.sentiment.emplace();
    summary.sentiment->score = score;
    return summary;
}

// getline gives no extra entry for a newline at the very end, so a trailing newline cannot be seen
// in the result and has to be checked on the text itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The cases sit on the band edges: 80 is strong positive while 79 is only mildly so, and 20 is
// negative while 19 is highly negative. Scores outside 0 to 100 are limited first, so 140 becomes
// 100 and -5 becomes 0. The short label merges the two positive and the two negative bands.
TEST(PostCallOverview, ScoresFallInTheirBandsAndAnAbsentScoreIsUnknown) {
    struct Case {
        std::optional<int64_t> score;
        std::optional<int> limited;
        const char* label;
        const char* shortLabel;
    };
    for (const Case& c :
         {Case{80, 80, "Strong positive", "Positive"}, Case{79, 79, "Mildly positive", "Positive"},
          Case{40, 40, "Neutral", "Neutral"}, Case{20, 20, "Negative", "Negative"},
          Case{19, 19, "Highly negative", "Negative"},
          Case{140, 100, "Strong positive", "Positive"},
          Case{-5, 0, "Highly negative", "Negative"}}) {
        const auto score = sentimentScoreOf(withScore(c.score));
        // Has to stop the test on a mismatch, because the next lines read the score without
        // checking that there is one.
        ASSERT_EQ(score, c.limited) << *c.score;
        EXPECT_STREQ(sentimentBand(*score).label, c.label) << *c.score;
        EXPECT_STREQ(sentimentBand(*score).shortLabel, c.shortLabel) << *c.score;
    }
    EXPECT_EQ(sentimentScoreOf(withScore(std::nullopt)), std::nullopt);
    EXPECT_EQ(sentimentScoreOf(graphql::CallSummaryAiInsightsResult{}), std::nullopt);
}

// Two filters with different rules: nonBlankTexts drops missing and blank entries, textEntries
// only the missing ones. Neither trims what it keeps, so " Call back " retains its spaces.
TEST(PostCallOverview, OnlyListEntriesThatSaySomething) {
    graphql::CallSummaryAiInsightsResult summary;
    summary.action_items = Texts{"Send the quote", "   ", std::nullopt, " Call back "};
    EXPECT_EQ(nonBlankTexts(summary.action_items),
              (std::vector<std::string>{"Send the quote", " Call back "}));
    EXPECT_EQ(textEntries(summary.action_items),
              (std::vector<std::string>{"Send the quote", "   ", " Call back "}));

    summary.key_insights.emplace();
    summary.key_insights->tags = Texts{" ", std::nullopt};
    graphql::CallSummaryAiInsightsInsightItem blank;
    blank.title = "  ";
    summary.key_insights->insights = {blank};
    EXPECT_FALSE(hasKeyInsights(summary)) << "blank tags and items hide the section";
    summary.key_insights->tags = Texts{"Pricing"};
    EXPECT_TRUE(hasKeyInsights(summary));
    // One real tag is enough to show the section, but tags yield no lines and the only insight has
    // a blank title, so the list of lines stays empty.
    EXPECT_TRUE(keyInsightLines(summary).empty());
}

// The note is trimmed and compared by its beginning, ignoring case, so "  MET  " and "metrics were
// shared" both count as covered. "Partially covered" and "Not covered" are decided by their first
// word, not by the "covered" that follows. A blank, missing or unrecognised note leaves the goal
// pending.
TEST(PostCallOverview, AGoalsStatusComesFromHowItsNoteStarts) {
    struct Case {
        std::optional<std::string> note;
        PlanLineStatus status;
    };
    for (const Case& c :
         {Case{"Partially covered: pricing only", PlanLineStatus::partial},
          Case{"Covered in full", PlanLineStatus::covered},
          Case{"  MET  ", PlanLineStatus::covered},
          Case{"metrics were shared", PlanLineStatus::covered},
          Case{"Not covered", PlanLineStatus::notmet},
          Case{"did not come up", PlanLineStatus::notmet}, Case{"Missed", PlanLineStatus::notmet},
          Case{"Skipped", PlanLineStatus::pending}, Case{"   ", PlanLineStatus::pending},
          Case{std::nullopt, PlanLineStatus::pending}}) {
        EXPECT_EQ(planLineStatus(c.note), c.status) << c.note.value_or("<none>");
    }
}

// The plan's own text decides whether a goal is listed; the result only adds the note. The blank
// learn is dropped, while the desired outcome stays without a note, which leaves two goals.
TEST(PostCallOverview, GoalsWithoutTextAreLeftOut) {
    graphql::CallAiInsights plan;
    plan.teach = "The new tier";
    plan.learn = "  ";
    plan.desired_outcome = "A demo";
    graphql::CallAiInsightsResultDetails result;
    result.teach = " Covered ";
    const auto goals = planGoals(plan, result);
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_STREQ(goals[0].label, "📣 TEACH");
    EXPECT_EQ(goals[0].note, "Covered");
    EXPECT_EQ(goals[0].status, PlanLineStatus::covered);
    EXPECT_STREQ(goals[1].label, "✅ DESIRED OUTCOME");
    EXPECT_EQ(goals[1].note, std::nullopt);
    // A result without a plan lists no goals, whatever notes it holds.
    EXPECT_TRUE(planGoals(std::nullopt, result).empty());
    EXPECT_EQ(planRecapTitle(std::string("   ")), "Your Plan");
}

TEST(PostCallOverview, TheOverviewCopyReadsLineByLine) {
    auto summary = withScore(72);
    summary.summary.emplace();
    summary.summary->content = " Dana asked for pricing. ";
    // The values are the contact's name, the length in seconds, the score and the next steps: 75 s
    // is printed as 01:15, and the empty list as 0. With no insights or steps, those two sections
    // are left out entirely.
    const auto plain = overviewPlainText({"Dana Reyes", 75, 72, {}}, summary);
    EXPECT_EQ(lines(plain),
              (std::vector<std::string>{"Call Overview · Dana Reyes", "", "CALL STATS",
                                        "  Duration: 01:15", "  Sentiment: 72", "  Next Steps: 0",
                                        "", "CONVERSATION SUMMARY", "  Dana asked for pricing.", "",
                                        "SENTIMENT ANALYSIS", "  Score: 72 · Mildly positive",
                                        "  The conversation tracked mildly positively — a good "
                                        "baseline to build on."}));
    EXPECT_NE(plain.back(), '\n');

    summary.key_insights.emplace();
    graphql::CallSummaryAiInsightsInsightItem titled;
    titled.title = "Budget";
    summary.key_insights->insights = {titled};
    // The next steps come from this list, not from the summary's action items, which are unset
    // here. One insight and one step are enough to bring both sections back.
    const auto withItems = overviewPlainText({"Dana Reyes", 75, 72, {"Send the quote"}}, summary);
    EXPECT_NE(withItems.find("KEY INSIGHTS\n  • Budget\n"), std::string::npos);
    EXPECT_NE(withItems.find("NEXT STEPS · 1 items\n  1. Send the quote"), std::string::npos);
}

// A missing score must not be treated as 0, which would fall in the "Highly negative" band; hence
// the checks that this label appears in neither output.
TEST(PostCallOverview, AnUnknownSentimentIsSaidToBeUnknownInTheCopyAndTheExport) {
    graphql::CallSummaryAiInsightsResult summary;
    const auto plain = overviewPlainText({"Dana", 10, std::nullopt, {}}, summary);
    EXPECT_NE(plain.find("  Sentiment: unknown\n"), std::string::npos);
    EXPECT_NE(plain.find("  Score: unknown\n  The sentiment of this call is not known."),
              std::string::npos);
    EXPECT_EQ(plain.find("Highly negative"), std::string::npos);
    const auto html = overviewHtml({}, "Dana", 10, std::nullopt, summary);
    EXPECT_NE(html.find("Score unknown"), std::string::npos);
    EXPECT_EQ(html.find("Highly negative"), std::string::npos);
}

// Covers the three ways a verdict can look: a covered goal gets a tick, a pending one with a note
// gets a dot, and a blank note leaves out the verdict line, so "Who signs" is followed directly by
// the empty line.
TEST(PostCallOverview, ThePlanCopyMarksEachVerdict) {
    graphql::CallAiInsights plan;
    plan.call_type = "Discovery";
    plan.teach = "The new tier";
    plan.learn = "Who signs";
    plan.desired_outcome = "A demo";
    graphql::CallAiInsightsResultDetails result;
    result.teach = "Covered";
    result.learn = "";
    result.desired_outcome = "Skipped";
    EXPECT_EQ(
        lines(planResultPlainText(plan, result, std::nullopt)),
        (std::vector<std::string>{"Your Plan (Discovery)",
                                  "Created pre-call · Final coverage assessed by Zaderarid", "",
                                  "📣 TEACH", "The new tier", "[✓] Covered", "", "💡 LEARN",
                                  "Who signs", "", "✅ DESIRED OUTCOME", "A demo", "[•] Skipped"}));
    // A given plan name is trimmed and replaces "Your Plan"; the call type still follows in
    // brackets.
    EXPECT_EQ(lines(planResultPlainText(plan, result, std::string(" Q1 Renewal ")))[0],
              "Q1 Renewal (Discovery)");
}

}  // namespace
}  // namespace vennari
