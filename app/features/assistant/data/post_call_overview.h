// What the post-call pages make of a call's summary and its executed plan: the sentiment band of
// a score, the entries of the lists that count, a plan goal's status from its coverage note, and
// the plain texts that Copy puts on the clipboard. The screen, the copies and the HTML exports
// read the same rules from here. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/graphql/generated/schema_types.h"

namespace vennari {

struct SentimentBand {
    const char* label;       // "Strong positive" .. "Highly negative"
    const char* shortLabel;  // "Positive", "Neutral", "Negative"
    const char* tone;        // the assistant tone the screen draws it in
    const char* colour;      // the exports' colour
    const char* description;
};
// For a score limited to 0 .. 100.
SentimentBand sentimentBand(int score);

// The sentiment score limited to 0 .. 100; none when the summary carries no score, which is
// unknown rather than the lowest band.
std::optional<int> sentimentScoreOf(const graphql::CallSummaryAiInsightsResult& summary);

// The texts of a list that are not blank, as received; an absent list gives none.
std::vector<std::string> nonBlankTexts(
    const std::optional<std::vector<std::optional<std::string>>>& texts);
// Every text entry of a list, blank ones too, as received.
std::vector<std::string> textEntries(
    const std::optional<std::vector<std::optional<std::string>>>& texts);

struct KeyInsightLine {
    std::string title;   // trimmed
    std::string detail;  // trimmed
    friend bool operator==(const KeyInsightLine&, const KeyInsightLine&) = default;
};
// The insights whose title or detail is not blank, in order.
std::vector<KeyInsightLine> keyInsightLines(const graphql::CallSummaryAiInsightsResult& summary);
bool hasKeyInsights(const graphql::CallSummaryAiInsightsResult& summary);

inline constexpr const char* kNoSummaryText =
    "A conversation summary is not available for this call.";
inline constexpr const char* kUnknownSentimentText = "The sentiment of this call is not known.";

enum class PlanLineStatus { covered, partial, notmet, pending };
PlanLineStatus planLineStatus(const std::optional<std::string>& coverageNote);
// "✓", "~", "✕", "○" on screen; "[✓]", "[~]", "[✕]", "[•]" in a copy.
const char* planLineGlyph(PlanLineStatus status);

// The template name trimmed, or "Your Plan".
std::string planRecapTitle(const std::optional<std::string>& templateName);

struct PlanGoal {
    const char* label;  // "📣 TEACH", "💡 LEARN", "✅ DESIRED OUTCOME"
    const char* tone;
    std::string goal;                 // trimmed
    std::optional<std::string> note;  // trimmed; none when blank
    PlanLineStatus status;
};
// The goals of a plan whose text is not blank, in the order teach, learn, desired outcome.
std::vector<PlanGoal> planGoals(const std::optional<graphql::CallAiInsights>& callPlan,
                                const std::optional<graphql::CallAiInsightsResultDetails>& result);

struct OverviewText {
    std::string contactDisplayName;
    int64_t durationSeconds = 0;
    std::optional<int> sentimentScore;
    std::vector<std::string> actionItems;
};
std::string overviewPlainText(const OverviewText& call,
                              const graphql::CallSummaryAiInsightsResult& summary);
std::string planResultPlainText(const std::optional<graphql::CallAiInsights>& callPlan,
                                const std::optional<graphql::CallAiInsightsResultDetails>& result,
                                const std::optional<std::string>& templateName);

}  // namespace vennari
