/*
 * Turns a call's summary and plan result into display values and into two plain texts for copying.
 * Small readers first settle what counts: null entries drop out, percentages are limited, and
 * coverage notes become a status. overviewPlainText and planResultPlainText then build their
 * sections from those readers, so a rule changed in a reader changes the copied text too. Missing
 * optional data leads to a fallback text, a left-out section or an empty result.
 */
#include "app/features/assistant/data/post_call_overview.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "app/features/assistant/data/insights_html_export.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

// The separator goes in only once out holds something, so an empty first text would get none after
// it; callers pass texts that are not blank.
std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& text : texts)
        out += (out.empty() ? "" : separator) + text;
    return out;
}

int percentOf(const std::optional<int64_t>& value) {
    // Limits the 64-bit value before narrowing it, so a huge number cannot wrap in the int: 250
    // gives 100, -5 gives 0. A missing value counts as 0.
    return static_cast<int>(std::clamp<int64_t>(value.value_or(0), 0, 100));
}

// Lines each end in a line break; trailing blanks and breaks go at the end.
std::string finished(std::string text) {
    const auto last = text.find_last_not_of(" \n");
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace

// Tests the lower bounds from the top down, so the order of the ifs matters: 80 is "Strong
// positive", 79 "Mildly positive", 19 "Highly negative". The members point to string literals,
// which stay valid after the call.
SentimentBand sentimentBand(int score) {
    if (score >= 80)
        return {"Strong positive", "Positive", "green", "#15803d",
                "The conversation read as strongly positive from start to finish."};
    if (score >= 60)
        return {"Mildly positive", "Positive", "green", "#16a34a",
                "The conversation tracked mildly positively — a good baseline to build on."};
    if (score >= 40)
        return {"Neutral", "Neutral", "amber", "#d97706",
                "The conversation was cautiously balanced. Watch for follow-up cues."};
    if (score >= 20)
        return {"Negative", "Negative", "orange", "#ea580c",
                "The conversation skewed negative. Recommend a quick follow-up."};
    return {"Highly negative", "Negative", "red", "#dc2626",
            "The conversation read as highly negative. Schedule a recovery touch."};
}

std::optional<int> sentimentScoreOf(const graphql::CallSummaryAiInsightsResult& summary) {
    // percentOf would turn a missing score into 0, which sentimentBand reads as "Highly negative",
    // so a missing one has to leave here first.
    if (!summary.sentiment || !summary.sentiment->score)
        return std::nullopt;
    return percentOf(summary.sentiment->score);
}

std::vector<std::string> nonBlankTexts(
    const std::optional<std::vector<std::optional<std::string>>>& texts) {
    std::vector<std::string> out;
    if (texts)
        for (const auto& text : *texts)
            if (text && !ascii::trim(*text).empty())
                out.push_back(*text);
    return out;
}

std::vector<std::string> textEntries(
    const std::optional<std::vector<std::optional<std::string>>>& texts) {
    std::vector<std::string> out;
    if (texts)
        for (const auto& text : *texts)
            if (text)
                out.push_back(*text);
    return out;
}

std::vector<KeyInsightLine> keyInsightLines(const graphql::CallSummaryAiInsightsResult& summary) {
    std::vector<KeyInsightLine> out;
    if (!summary.key_insights || !summary.key_insights->insights)
        return out;
    for (const auto& item : *summary.key_insights->insights) {
        if (!item)
            continue;
        // Missing and blank fields both become empty strings here, so one test below covers both.
        // An insight with only a detail stays, with an empty title.
        KeyInsightLine line{ascii::trim(item->title.value_or("")),
                            ascii::trim(item->detail.value_or(""))};
        if (!line.title.empty() || !line.detail.empty())
            out.push_back(std::move(line));
    }
    return out;
}

// Tags alone are enough. A true result also means key_insights is set, which overviewPlainText
// relies on when it dereferences it.
bool hasKeyInsights(const graphql::CallSummaryAiInsightsResult& summary) {
    return summary.key_insights && (!nonBlankTexts(summary.key_insights->tags).empty() ||
                                    !keyInsightLines(summary).empty());
}

// Reads the status from how the note begins, ignoring case and outer spaces: "Partially covered"
// is partial, "Not met yet" is notmet. Later words have no effect, so "Goal was covered" stays
// pending, as does an empty note.
PlanLineStatus planLineStatus(const std::optional<std::string>& coverageNote) {
    const auto text = ascii::lower(ascii::trim(coverageNote.value_or("")));
    const auto starts = [&text](std::initializer_list<const char*> prefixes) {
        for (const char* prefix : prefixes)
            if (text.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    if (text.empty())
        return PlanLineStatus::pending;
    if (starts({"not covered", "not met", "missed", "did not"}))
        return PlanLineStatus::notmet;
    if (starts({"partial"}))
        return PlanLineStatus::partial;
    if (starts({"covered", "met"}))
        return PlanLineStatus::covered;
    return PlanLineStatus::pending;
}

const char* planLineGlyph(PlanLineStatus status) {
    switch (status) {
        case PlanLineStatus::covered:
            return "✓";
        case PlanLineStatus::partial:
            return "~";
        case PlanLineStatus::notmet:
            return "✕";
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators.
        case PlanLineStatus::pending:
            break;
    }
    return "○";
}

std::string planRecapTitle(const std::optional<std::string>& templateName) {
    auto title = ascii::trim(templateName.value_or(""));
    return title.empty() ? std::string("Your Plan") : title;
}

std::vector<PlanGoal> planGoals(const std::optional<graphql::CallAiInsights>& callPlan,
                                const std::optional<graphql::CallAiInsightsResultDetails>& result) {
    std::vector<PlanGoal> out;
    if (!callPlan)
        return out;
    const auto add = [&out](const char* label, const char* tone,
                            const std::optional<std::string>& goal,
                            const std::optional<std::string>& note) {
        auto text = ascii::trim(goal.value_or(""));
        if (text.empty())
            return;
        auto noteText = ascii::trim(note.value_or(""));
        // A blank note is stored as none and has status pending, so a pending goal that still has
        // a note is one whose wording planLineStatus did not recognise.
        out.push_back(PlanGoal{label, tone, std::move(text),
                               noteText.empty() ? std::nullopt : std::optional(noteText),
                               planLineStatus(note)});
    };
    using R = graphql::CallAiInsightsResultDetails;
    // Picks a note by pointer to member, so the three goals share one check on result; without a
    // result each goal is pending.
    const auto note = [&result](std::optional<std::string> R::*field) {
        return result ? (*result).*field : std::nullopt;
    };
    add("📣 TEACH", "blue", callPlan->teach, note(&R::teach));
    add("💡 LEARN", "amber", callPlan->learn, note(&R::learn));
    add("✅ DESIRED OUTCOME", "green", callPlan->desired_outcome, note(&R::desired_outcome));
    return out;
}

std::string overviewPlainText(const OverviewText& call,
                              const graphql::CallSummaryAiInsightsResult& summary) {
    std::string out = "Call Overview · " + call.contactDisplayName + "\n\n";
    const auto score = call.sentimentScore;
    out += "CALL STATS\n  Duration: " + formatCallDuration(call.durationSeconds) +
           "\n  Sentiment: " + (score ? std::to_string(*score) : std::string("unknown")) +
           "\n  Next Steps: " + std::to_string(call.actionItems.size()) + "\n\n";

    out += "CONVERSATION SUMMARY\n";
    if (summary.summary) {
        const auto tags = nonBlankTexts(summary.summary->tags);
        if (!tags.empty())
            out += "  " + joined(tags, " · ") + "\n";
    }
    const auto content =
        summary.summary ? ascii::trim(summary.summary->content.value_or("")) : std::string();
    out += "  " + (content.empty() ? std::string(kNoSummaryText) : content) + "\n\n";

    out += "SENTIMENT ANALYSIS\n";
    const auto sentimentText =
        summary.sentiment ? ascii::trim(summary.sentiment->summary.value_or("")) : "";
    // The summary's own sentiment text wins over the band's description; kUnknownSentimentText
    // stands in only when there is neither a score nor a text.
    if (score) {
        const auto band = sentimentBand(*score);
        out += "  Score: " + std::to_string(*score) + " · " + band.label + "\n";
        out +=
            "  " + (sentimentText.empty() ? std::string(band.description) : sentimentText) + "\n";
    } else {
        out += "  Score: unknown\n";
        out += "  " + (sentimentText.empty() ? std::string(kUnknownSentimentText) : sentimentText) +
               "\n";
    }
    if (summary.sentiment && summary.sentiment->distribution) {
        const auto& d = *summary.sentiment->distribution;
        // Each share is limited by itself and a missing one prints as 0%, so the three need not
        // add up to 100.
        out += "  Positive " + std::to_string(percentOf(d.positive)) + "% · Neutral " +
               std::to_string(percentOf(d.neutral)) + "% · Negative " +
               std::to_string(percentOf(d.negative)) + "%\n";
    }
    out += "\n";

    if (hasKeyInsights(summary)) {
        out += "KEY INSIGHTS\n";
        const auto tags = nonBlankTexts(summary.key_insights->tags);
        if (!tags.empty())
            out += "  " + joined(tags, " · ") + "\n";
        for (const auto& line : keyInsightLines(summary)) {
            std::string item = line.title;
            // The dash appears only between two filled parts: "Budget" with "Approved" gives
            // "Budget — Approved", a detail alone gives just "Approved".
            if (!line.detail.empty())
                item += (item.empty() ? "" : " — ") + line.detail;
            out += "  • " + item + "\n";
        }
        out += "\n";
    }

    if (!call.actionItems.empty()) {
        out += "NEXT STEPS · " + std::to_string(call.actionItems.size()) + " items\n";
        for (size_t i = 0; i < call.actionItems.size(); ++i)
            out += "  " + std::to_string(i + 1) + ". " + call.actionItems[i] + "\n";
        out += "\n";
    }
    // Each section ends with a blank line to part it from the next; finished removes the one after
    // whichever section came last.
    return finished(std::move(out));
}

std::string planResultPlainText(const std::optional<graphql::CallAiInsights>& callPlan,
                                const std::optional<graphql::CallAiInsightsResultDetails>& result,
                                const std::optional<std::string>& templateName) {
    std::string out = planRecapTitle(templateName);
    const auto callType = callPlan ? ascii::trim(callPlan->call_type.value_or("")) : std::string();
    if (!callType.empty())
        out += " (" + callType + ")";
    out += "\nCreated pre-call · Final coverage assessed by Zaderarid\n\n";
    for (const auto& goal : planGoals(callPlan, result)) {
        out += std::string(goal.label) + "\n" + goal.goal + "\n";
        if (goal.note) {
            // planLineGlyph gives "○" for pending, but a copy uses "•", so that status is handled
            // apart. A goal without a note gets no marker line at all.
            const std::string marker = goal.status == PlanLineStatus::pending
                                           ? std::string("[•]")
                                           : "[" + std::string(planLineGlyph(goal.status)) + "]";
            out += marker + " " + *goal.note + "\n";
        }
        out += "\n";
    }
    return finished(std::move(out));
}

}  // namespace vennari
