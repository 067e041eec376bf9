// Replies of many shapes turned into what the conversation view shows.
#include "app/features/assistant/data/ai_insights_reply_mapper.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

using Json = AiInsightsReplyMapper::Json;

const QDateTime kNow(QDate(2026, 4, 8), QTime(12, 0));

std::optional<AiInsight> mapText(const std::string& reply,
                                 std::optional<std::string> type = std::nullopt) {
    return AiInsightsReplyMapper::map(Json::parse(reply), type, "summary", "Summarise", kNow);
}

std::vector<std::string> titles(const std::optional<AiInsight>& insight) {
    std::vector<std::string> out;
    if (insight)
        for (const auto& g : insight->groups)
            out.push_back(g.title);
    return out;
}

TEST(ReplyMapper, SectionsAndTheirAlternativeKeys) {
    using Titles = std::vector<std::string>;
    struct Case {
        const char* reply;
        Titles titles;
    };
    for (
        const Case& c : {
            Case{R"({"summary":"   "})", {}},
            Case{R"({})", {}},
            Case{R"({"conversation_summary":" ","summary":"Talked pricing"})",
                 {"Conversation Summary"}},
            Case{R"({"answer":["a",null," ","b"],"key_insights":[],"open_items":[5]})", {"Answer"}},
            Case{
                R"({"last_touch":"Call — went well","activity":[{"date":"Mar 20","time":"11:30 AM"}]})",
                {"Recent Activity", "Last Touchpoint"}},
            Case{R"({"plan":[5],"sentiment":{"score":0}})", {"Overall Sentiment"}},
        }) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(titles(mapText(c.reply)), c.titles);
    }
    const auto answer = mapText(R"({"answer":["a",null," ","b"]})");
    EXPECT_EQ(answer->groups[0].cards[0].detail, "a\n\nb");
    EXPECT_EQ(answer->groups[0].cards[0].actions, (std::vector<std::string>{"Copy", "Export"}));
    const auto activity = mapText(R"({"activity":[{"date":"Mar 20","time":"11:30 AM"}]})");
    const auto& card = activity->groups[0].cards[0];
    EXPECT_EQ(card.title, "Mar 20 11:30am");
    EXPECT_EQ(card.subtitle, "");
    EXPECT_TRUE(card.actions.empty());
    const auto touch = mapText(R"({"last_touch":"Call — went well"})");
    EXPECT_EQ(touch->groups[0].cards[0].title, "Call");
    EXPECT_EQ(touch->groups[0].cards[0].detail, "went well");
}

TEST(ReplyMapper, SentimentBandsAndKeyInsights) {
    const auto zero = mapText(R"({"sentiment":{"score":0}})")->groups[0].cards[0];
    EXPECT_EQ(zero.title, "Sentiment");
    EXPECT_EQ(zero.sentimentMeter, (AiSentimentMeter{0, "Mixed", ""}));
    const auto high = mapText(R"({"sentiment":{"score":150}})")->groups[0].cards[0];
    EXPECT_EQ(high.title, "Strong positive sentiment");
    EXPECT_EQ(high.tone, AiInsightTone::green);
    EXPECT_EQ(high.sentimentMeter->score, 150);

    const auto one = mapText(R"({"key_insights":[{"title":"Budget risk"}]})")->groups[0].cards[0];
    EXPECT_EQ(one.subtitle, "1 insight");
    ASSERT_EQ(one.keyInsights.size(), 1u);
    EXPECT_EQ(one.keyInsights[0].type, AiKeyInsightType::action);
    const auto tagged =
        mapText(
            R"({"key_insights":{"tags":["vip"," ",null],"insights":[{"detail":"x","type":"Success"}]}})")
            ->groups[0]
            .cards[0];
    EXPECT_EQ(tagged.pills, (std::vector<AiInsightPill>{{"vip", AiInsightTone::purple}}));
    EXPECT_EQ(tagged.keyInsights[0].title, "Insight");
    EXPECT_EQ(tagged.keyInsights[0].type, AiKeyInsightType::positive);
}

TEST(ReplyMapper, CallPlans) {
    const auto sections = mapText(
        R"({"plan":[],"contact_name":"Ann","talking_points":{"title":"Sales Call:","sections":{
            "Teach":[" pricing ",{"text":"seats","status":"Covered"}],"Learn":[{"detail":"budget","status":"Progressing"}]}}})");
    ASSERT_EQ(titles(sections), (std::vector<std::string>{"Call Plan · Tracker"}));
    const auto& plan = *sections->groups[0].callPlan;
    EXPECT_EQ(plan.callType, "Sales Call");
    EXPECT_EQ(plan.contactName, "Ann");
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].tagText, "Not yet addressed");
    EXPECT_EQ(plan.items[1].status, AiCallPlanStatus::covered);
    EXPECT_EQ(plan.items[2].status, AiCallPlanStatus::partial);
    EXPECT_EQ(plan.items[2].icon, "lightbulb_outline");
    EXPECT_EQ(plan.coverage, 50);

    const auto list = mapText(
        R"({"items":[{"label":"Teach","status":"covered"},{"label":"Goal","text":"x","status":"partial"}]})",
        std::string("CALL_PLAN"));
    EXPECT_EQ(list->groups[0].callPlan->coverage, 75);
    EXPECT_EQ(list->groups[0].callPlan->contactName, "this contact");
    EXPECT_EQ(list->groups[0].callPlan->items[1].color, 0xFF16A34Au);
}

TEST(ReplyMapper, Durations) {
    EXPECT_EQ(AiInsightsReplyMapper::formatDuration(45), "45s");
    EXPECT_EQ(AiInsightsReplyMapper::formatDuration(180), "3m");
    EXPECT_EQ(AiInsightsReplyMapper::formatDuration(200), "3m 20s");
}

}  // namespace
}  // namespace vennari
