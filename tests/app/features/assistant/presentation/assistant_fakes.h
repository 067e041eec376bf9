// The assistant's service as the panel's tests drive it: prompts answer after 300 ms on the
// test's clock with the answer set for them, or fail; the call plan, the history figures and
// the rest answer "nothing" at once, without a network.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/state/delay.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"

namespace vennari::test {

class FakeAssistant final : public AiInsightsGraphqlDataSource {
public:
    explicit FakeAssistant(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}

    QCoro::Task<AiInsight> runPrompt(std::string, std::string prompt, std::string key,
                                     std::string text) override {
        asked.push_back(key + "|" + text);
        auto reply = answer;
        auto fail = failWith;
        co_await delay(*_clock, std::chrono::milliseconds(300));
        if (fail || !reply)
            throw AiInsightsUnavailable(fail.value_or(kAssistantNoAnswerMessage));
        reply->promptKey = key;
        reply->prompt = prompt;
        co_return *reply;
    }
    QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string) override {
        co_return CallContactPlanFetch{contactPlan};
    }
    // Plan saves and deletes answer at once: accepted, or refused with deleteRefusal.
    QCoro::Task<SaveCallAiInsightsResult> saveCallContactAiInsights(
        CallPlanFormData plan, std::string contactId) override {
        savedPlans.push_back({plan, contactId});
        co_return SaveCallAiInsightsOk{};
    }
    QCoro::Task<DeleteContactCallAiInsightResult> deleteContactCallAiInsight(
        std::string contactId) override {
        deletedPlans.push_back(contactId);
        if (deleteRefusal)
            co_return DeleteContactCallAiInsightFailed{*deleteRefusal};
        co_return DeleteContactCallAiInsightOk{};
    }
    // The history figures come after 300 ms too, so the strip's loading can be seen.
    QCoro::Task<std::optional<CallLogsHistoricalSignalsResult>>
    fetchCallLogsHistoricalSignalsResult(std::string, int, bool) override {
        auto answer = history;
        co_await delay(*_clock, std::chrono::milliseconds(300));
        co_return answer;
    }
    QCoro::Task<std::optional<ReportSentimentTotals>> fetchSentimentAndTotalCallsReport(
        std::string) override {
        auto answer = report;
        co_await delay(*_clock, std::chrono::milliseconds(300));
        co_return answer;
    }

    // The post-call rows after 100 ms: found once set, else not there yet; the summary's edit
    // answers after 300 ms, accepted unless refuseEdit.
    QCoro::Task<CallAiInsightsFetch> fetchCallAiInsights(std::string,
                                                         std::optional<std::string>) override {
        auto row = insights;
        co_await delay(*_clock, std::chrono::milliseconds(100));
        co_return row ? CallAiInsightsFetch{CallAiInsightsFetch::Kind::found, row, ""}
                      : CallAiInsightsFetch{};
    }
    QCoro::Task<CallSummaryAiInsightsFetch> fetchCallSummaryAiInsights(
        std::string, std::optional<std::string>) override {
        auto row = summary;
        co_await delay(*_clock, std::chrono::milliseconds(100));
        co_return row ? CallSummaryAiInsightsFetch{CallSummaryAiInsightsFetch::Kind::found, row, ""}
                      : CallSummaryAiInsightsFetch{};
    }
    // A call's recording is there at once; its transcription stays as set (pending unless told).
    QCoro::Task<std::optional<std::string>> fetchCallRecordingUrl(std::string) override {
        co_return std::optional<std::string>("https://recordings.invalid/1");
    }
    QCoro::Task<TranscriptionStatus> checkTranscription(std::string cdrCallId) override {
        transcriptionAsked.push_back(cdrCallId);
        co_return transcription;
    }
    QCoro::Task<UpdateCallSummaryAiInsightResult> updateCallSummaryAiInsight(
        std::string cdrCallId, std::string content, std::optional<std::string>) override {
        edits.push_back(cdrCallId + "|" + content);
        const bool refuse = refuseEdit;
        co_await delay(*_clock, std::chrono::milliseconds(300));
        if (refuse)
            co_return UpdateCallSummaryAiInsightFailed{"refused"};
        co_return UpdateCallSummaryAiInsightOk{};
    }

    std::optional<CallPlanFormData> contactPlan;
    std::vector<std::pair<CallPlanFormData, std::string>> savedPlans;
    std::vector<std::string> deletedPlans;
    std::optional<std::string> deleteRefusal;
    std::optional<graphql::CallAiInsightsResult> insights;
    std::optional<graphql::CallSummaryAiInsightsResult> summary;
    bool refuseEdit = false;
    std::vector<std::string> edits;  // "cdrCallId|content"
    std::optional<AiInsight> answer;
    std::optional<std::string> failWith;
    std::optional<CallLogsHistoricalSignalsResult> history;
    std::optional<ReportSentimentTotals> report;
    std::vector<std::string> asked;  // "key|text"
    TranscriptionStatus transcription = TranscriptionStatus::pending;
    std::vector<std::string> transcriptionAsked;  // the calls whose transcription was checked
};

// An answer with every kind of reply card: a body with emphasis, pills and a time; a sentiment
// meter; key insights of each type; a call plan; and texts that look like markup.
inline AiInsight everyCardKind() {
    AiInsightCard summary{
        .icon = "summarize",
        .tone = AiInsightTone::purple,
        .title = "Conversation summary",
        .subtitle = "3 calls",
        .detail =
            "Dana wants <strong>per-seat pricing</strong> before "
            "<strong>Friday</strong>.\nA lone <strong> stays text.",
        .pills = {{"Pricing", AiInsightTone::blue}, {"Decision maker", AiInsightTone::green}},
        .timestampLabel = "Today 3:00pm"};
    AiInsightCard sentiment{
        .icon = "mood",
        .tone = AiInsightTone::green,
        .title = "Overall Sentiment",
        .subtitle = "Across 3 calls",
        .sentimentMeter = AiSentimentMeter{72, "Positive", "Warm and engaged throughout."}};
    AiInsightCard insights{
        .icon = "lightbulb",
        .tone = AiInsightTone::amber,
        .title = "Key insights",
        .keyInsights = {{AiKeyInsightType::positive, "Budget", "Approved for Q1"},
                        {AiKeyInsightType::action, "Follow up", "Send the contract"},
                        {AiKeyInsightType::neutral, "Timing", "Decision after the board meeting"}}};
    AiInsightCard markup{
        .icon = "warning",
        .tone = AiInsightTone::red,
        .title = "<b>Not bold</b> <img src=x>",
        .detail = "<a href=\"https://example.com\">no link</a> & <i>no italics</i>",
        .pills = {{"<u>plain</u>", AiInsightTone::red}}};
    AiCallPlan plan{
        .contactName = "Dana Reyes",
        .callType = "Sales Call",
        .items = {{"school", "Teach", 0xFF2563EB, "The new team plan", AiCallPlanStatus::covered,
                   AiCallPlanTag::covered, "Covered"},
                  {"search", "Learn", 0xFFD97706, "Who signs off", AiCallPlanStatus::partial,
                   AiCallPlanTag::partial, "Partially covered"},
                  {"flag", "Outcome", 0xFF16A34A, "A demo next week", AiCallPlanStatus::pending,
                   AiCallPlanTag::pending, "Not yet addressed"}},
        .coverage = 50};
    return AiInsight{"summary",
                     "Give me a complete summary of all conversations with this contact",
                     {AiInsightGroup{"Summary", {summary, sentiment}, std::nullopt},
                      AiInsightGroup{"Call plan", {insights}, plan},
                      AiInsightGroup{"Watch out", {markup}, std::nullopt}}};
}

}  // namespace vennari::test
