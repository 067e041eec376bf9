// Copy and Export of an answer's card: which labels act, the file-name slug, the copied text and
// the card's page, with the texts of the answer kept as text on it.
#include "app/features/assistant/data/insight_card_export.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

TEST(InsightCardExport, LabelsAndSlugs) {
    // Labels match after trimming and without regard to case; Export and Download lead to the same
    // action, and an unknown or empty label to none.
    const std::pair<const char*, InsightCardAction> labels[] = {
        {"Copy", InsightCardAction::copy},
        {"  COPY ", InsightCardAction::copy},
        {"Export", InsightCardAction::exportPage},
        {"Download", InsightCardAction::exportPage},
        {"download", InsightCardAction::exportPage},
        {"Share", InsightCardAction::none},
        {"", InsightCardAction::none},
    };
    for (const auto& [label, action] : labels)
        EXPECT_EQ(insightCardAction(label), action) << label;

    // A slug is lower case, with each run of other characters turned into one dash and none left
    // at the ends: ": " in "Last touch: 12 Mar" gives a single dash. Letters outside ASCII count
    // as such characters, so "Über café" loses its first and last letter. When nothing remains,
    // the slug is "card".
    const std::pair<const char*, const char*> slugs[] = {
        {"", "card"},
        {"!!!", "card"},
        {"Pricing & Renewal Risk!", "pricing-renewal-risk"},
        {"  Last touch: 12 Mar  ", "last-touch-12-mar"},
        {"Sentiment", "sentiment"},
        {"Über café", "ber-caf"},
    };
    for (const auto& [title, slug] : slugs)
        EXPECT_EQ(insightCardSlug(title), slug) << title;
}

TEST(InsightCardExport, CopyHoldsTheTitleAndTheBodyOnly) {
    AiInsightCard card;
    card.title = "Summary";
    card.detail = "They want <strong>12 seats</strong>.\nPricing <strong>next</strong> week.";
    // Insights, pills and meter are filled in to show that they stay out of the copied text.
    // Unlike the page, where insights replace the body, the copy keeps the body even when insights
    // exist.
    card.keyInsights = {{AiKeyInsightType::positive, "Budget", "approved"}};
    card.pills = {{"Renewal", AiInsightTone::green}};
    card.sentimentMeter = AiSentimentMeter{70, "Positive", "Warm"};
    EXPECT_EQ(insightCardCopyText(card), "Summary\nThey want 12 seats.\nPricing next week.");
}

// The page's blocks, in order, each only when the card has it; text of the answer escaped.
TEST(InsightCardExport, ThePageKeepsTheAnswersTextAsText) {
    AiInsightCard card;
    card.tone = AiInsightTone::amber;
    card.title = "Risk <script>alert(1)</script>";
    card.subtitle = "Mar \"12\"";
    // Only a closed pair of strong tags counts as formatting, even across a line break. The image
    // tag and the unclosed strong tag must come out as visible text.
    card.detail =
        "Plain <img src=x onerror=alert(1)> and <strong>bold\nacross</strong> & a lone "
        "<strong> tag";
    card.pills = {{"A&B", AiInsightTone::red}};
    const auto page = insightCardHtml(card);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the page begins with exactly this head, title escaped.
    EXPECT_EQ(page.rfind("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                         "<title>Risk &lt;script&gt;alert(1)&lt;/script&gt;</title>",
                         0),
              0u)
        << page;
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    EXPECT_NE(page.find("<div class=\"pin\">Kestra</div>"), std::string::npos);
    // The amber tone of the card shows up as this pair of colours.
    EXPECT_NE(page.find("background:#fffbeb;color:#d97706;"), std::string::npos) << page;
    EXPECT_NE(page.find("<span class=\"date\">Mar &quot;12&quot;</span>"), std::string::npos);
    // Bold across the line break, the lone tag as text, breaks as <br>.
    EXPECT_NE(page.find("Plain &lt;img src=x onerror=alert(1)&gt; and <b style=\"color:#111827;\">"
                        "bold<br>across</b> &amp; a lone &lt;strong&gt; tag"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("color:#dc2626;border:1px solid #fecaca;\">A&amp;B</span>"),
              std::string::npos)
        << page;
    // "Negative" is a fixed caption of the meter, present below even for a positive score, so its
    // absence means that no meter was drawn.
    EXPECT_EQ(page.find("Negative"), std::string::npos) << "no meter without one";

    // Key insights take the body's place; the meter is clamped and named "Positive" unnamed.
    card.keyInsights = {{AiKeyInsightType::action, "Next <b>", "call"},
                        {AiKeyInsightType::neutral, "Tone", "calm"}};
    // Both fallbacks at once: a score of 120 is drawn as 100% wide, and a label of only spaces is
    // replaced by "Positive". Further down, -5 is drawn as 0%.
    card.sentimentMeter = AiSentimentMeter{120, " ", ""};
    card.pills.clear();
    const auto withInsights = insightCardHtml(card);
    EXPECT_EQ(withInsights.find("Plain"), std::string::npos);
    EXPECT_NE(withInsights.find("<b style=\"color:#111827;\">Next &lt;b&gt;:</b> call"),
              std::string::npos)
        << withInsights;
    // The icon follows the type of the insight: an exclamation mark on amber for an action, an
    // arrow on blue for a neutral one.
    EXPECT_NE(withInsights.find("background:#fef3c7;color:#d97706;\">!</span>"), std::string::npos);
    EXPECT_NE(withInsights.find("background:#dbeafe;color:#2563eb;\">→</span>"), std::string::npos);
    EXPECT_NE(withInsights.find("width:100%;"), std::string::npos);
    EXPECT_NE(withInsights.find("color:#10b981;\">Positive</span>"), std::string::npos);
    // The meter stands above the list of insights.
    EXPECT_LT(withInsights.find("Negative"), withInsights.find("<ul"));
    card.sentimentMeter->score = -5;
    EXPECT_NE(insightCardHtml(card).find("width:0%;"), std::string::npos);
}

}  // namespace
}  // namespace vennari
