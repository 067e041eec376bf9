// Prompt answering: a failed or empty answer is the error state, never made-up insights; one
// question at a time; the chip travels with every state.
#include "app/features/assistant/bloc/ai_insights_cubit.h"

#include <gtest/gtest.h>

#include "app/core/state/delay.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using InsightKind = AiInsightsState::Kind;

class FakePrompts final : public AiInsightsGraphqlDataSource {
public:
    explicit FakePrompts(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}
    QCoro::Task<AiInsight> runPrompt(std::string, std::string prompt, std::string key,
                                     std::string text) override {
        sent.push_back(text);
        auto fail = failWith;
        co_await delay(*_clock, 100ms);
        if (fail)
            throw AiInsightsUnavailable(*fail);
        co_return AiInsight{key, prompt, {AiInsightGroup{"Answer", {}, std::nullopt}}};
    }
    std::optional<std::string> failWith;
    std::vector<std::string> sent;
};

class AiInsightsCubitTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        service = std::make_shared<FakePrompts>(clock);
        cubit = std::make_unique<AiInsightsCubit>(
            "c-1", "+1555", service,
            [this](const std::string&, const std::string& event, const KestraAnalytics::Fields& f) {
                tracked.push_back(event + "|" + f.extra.value("prompt_key", std::string()));
            });
    }
    template <class Task>
    void finish(Task task) {
        auto running = std::move(task);
        advance(200ms);
    }
    std::shared_ptr<FakePrompts> service;
    std::unique_ptr<AiInsightsCubit> cubit;
    std::vector<std::string> tracked;
};

TEST_F(AiInsightsCubitTest, FailuresAreErrorsNotCannedAnswers) {
    for (const char* message : {kAssistantFailedMessage, kAssistantNoAnswerMessage}) {
        service->failWith = message;
        finish(cubit->selectPrompt("callplan", "Build my call plan"));
        EXPECT_EQ(cubit->state(),
                  (AiInsightsState{InsightKind::error, "callplan", "", std::nullopt, message}));
    }
    EXPECT_TRUE(tracked.empty());
}

TEST_F(AiInsightsCubitTest, AnswersOneQuestionAtATime) {
    auto first = cubit->selectPrompt("summary", "Summarise");
    EXPECT_EQ(cubit->state().kind, InsightKind::loading);
    auto second = cubit->selectPrompt("sentiment", "Sentiment?");
    auto third = cubit->submitCustomQuery("anything");
    cubit->stagePrompt(std::string("activity"));
    advance(200ms);
    EXPECT_EQ(service->sent, (std::vector<std::string>{"Summarise"}));
    EXPECT_EQ(cubit->state().kind, InsightKind::loaded);
    EXPECT_EQ(cubit->state().promptKey, std::optional<std::string>("summary"));

    // Staging keeps the answer; a typed question is trimmed, blank ones ignored.
    cubit->stagePrompt(std::string("activity"));
    EXPECT_EQ(cubit->state().kind, InsightKind::loaded);
    EXPECT_EQ(cubit->state().promptKey, std::optional<std::string>("activity"));
    finish(cubit->submitCustomQuery("   "));
    EXPECT_EQ(service->sent.size(), 1u);
    finish(cubit->submitCustomQuery("  who signs?  "));
    EXPECT_EQ(service->sent.back(), "who signs?");
    EXPECT_EQ(cubit->state().insight->promptKey, "custom");
    // Each answer shown is tracked once; the restaging (loaded to loaded) was not.
    EXPECT_EQ(tracked, (std::vector<std::string>{"Insight Prompt Answer|summary",
                                                 "Insight Prompt Answer|custom"}));
}

TEST_F(AiInsightsCubitTest, AnAnswerArrivingAfterAResetIsDropped) {
    // The panel opened afresh while the question was on its way: its answer is not shown, and a
    // new question asked meanwhile keeps its own loading state until its own answer comes.
    auto first = cubit->selectPrompt("summary", "Summarise");
    cubit->reset();
    EXPECT_EQ(cubit->state(), AiInsightsState{});
    advance(50ms);
    auto second = cubit->selectPrompt("sentiment", "Sentiment?");
    advance(60ms);
    EXPECT_EQ(cubit->state().kind, InsightKind::loading);
    EXPECT_EQ(cubit->state().prompt, "Sentiment?");
    advance(100ms);
    EXPECT_EQ(cubit->state().kind, InsightKind::loaded);
    EXPECT_EQ(cubit->state().insight->prompt, "Sentiment?");
    EXPECT_EQ(tracked, (std::vector<std::string>{"Insight Prompt Answer|sentiment"}));

    auto third = cubit->submitCustomQuery("who signs?");
    cubit->reset();
    advance(200ms);
    EXPECT_EQ(cubit->state(), AiInsightsState{});
    EXPECT_EQ(tracked.size(), 1u);
}

}  // namespace
}  // namespace vennari
