#include "app/features/assistant/bloc/ai_insights_cubit.h"

#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using InsightKind = AiInsightsState::Kind;

AiInsightsCubit::AiInsightsCubit(std::string contactId, std::string phoneNumber,
                                 std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                                 Track track)
    : Cubit("AiInsightsCubit", AiInsightsState{}),
      _contactId(std::move(contactId)),
      _phoneNumber(std::move(phoneNumber)),
      _dataSource(std::move(dataSource)),
      _track(std::move(track)) {}

void AiInsightsCubit::emitTracked(AiInsightsState next) {
    const bool firstShown = next.kind == InsightKind::loaded && state().kind != InsightKind::loaded;
    const auto key = next.promptKey.value_or("custom");
    emit(std::move(next));
    if (firstShown) {
        KestraAnalytics::Fields fields;
        fields.extra = {{"prompt_key", key}};
        _track(_contactId, "Insight Prompt Answer", fields);
    }
}

QCoro::Task<> AiInsightsCubit::selectPrompt(std::string promptKey, std::string prompt) {
    if (state().kind == InsightKind::loading)
        co_return;
    co_await answer(std::move(promptKey), std::move(prompt), false);
}

QCoro::Task<> AiInsightsCubit::submitCustomQuery(std::string query) {
    if (state().kind == InsightKind::loading)
        co_return;
    auto trimmed = ascii::trim(query);
    if (trimmed.empty())
        co_return;
    co_await answer(std::nullopt, std::move(trimmed), true);
}

QCoro::Task<> AiInsightsCubit::answer(std::optional<std::string> promptKey, std::string prompt,
                                      bool custom) {
    const auto life = lifeToken();
    const unsigned asked = ++_asked;
    emit(AiInsightsState{InsightKind::loading, promptKey, prompt, std::nullopt, {}});
    auto dataSource = _dataSource;
    std::optional<AiInsight> insight;
    std::string message;
    try {
        // Two statements: g++ 12 mis-compiles co_await inside a conditional expression.
        if (custom)
            insight = co_await dataSource->runCustomQuery(_contactId, prompt);
        else
            insight = co_await dataSource->runPrompt(_contactId, prompt, *promptKey, prompt);
    } catch (const AiInsightsUnavailable& e) {
        message = e.what();
    } catch (...) {
        message = errorText(std::current_exception());
    }
    // A reset while the answer was on its way (the panel opened afresh) forgot the question.
    if (!life.alive() || asked != _asked)
        co_return;
    if (insight)
        emitTracked(AiInsightsState{InsightKind::loaded, promptKey, {}, std::move(insight), {}});
    else
        emit(AiInsightsState{InsightKind::error, promptKey, {}, std::nullopt, message});
}

void AiInsightsCubit::stagePrompt(std::optional<std::string> promptKey) {
    if (state().kind == InsightKind::loading || state().promptKey == promptKey)
        return;
    auto next = state();
    next.promptKey = std::move(promptKey);
    emit(std::move(next));
}

void AiInsightsCubit::reset() {
    ++_asked;
    emit(AiInsightsState{});
}

}  // namespace vennari
