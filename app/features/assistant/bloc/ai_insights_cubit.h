// AiInsightsCubit: answers the prompts the panel's user picks or types about one contact. At
// most one question is in flight; the chosen prompt chip travels with every state. A failed or
// empty answer is the error state: the panel never shows made-up insights. Created by the panel
// over its data source; UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/kestra_analytics.h"

namespace vennari {

struct AiInsightsState {
    enum class Kind { idle, loading, loaded, error };
    Kind kind = Kind::idle;
    std::optional<std::string> promptKey;  // the chip shown as selected
    std::string prompt;                    // loading: the text being answered
    std::optional<AiInsight> insight;      // loaded
    std::string message;                   // error
    friend bool operator==(const AiInsightsState&, const AiInsightsState&) = default;
};

class AiInsightsCubit : public Cubit<AiInsightsState> {
public:
    using Track = KestraAnalytics::Track;

    AiInsightsCubit(std::string contactId, std::string phoneNumber,
                    std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                    Track track = &KestraAnalytics::trackRaw);

    QCoro::Task<> selectPrompt(std::string promptKey, std::string prompt);
    QCoro::Task<> submitCustomQuery(std::string query);
    // Marks a chip as selected without running it; none unstages.
    void stagePrompt(std::optional<std::string> promptKey);
    void reset();

private:
    QCoro::Task<> answer(std::optional<std::string> promptKey, std::string prompt, bool custom);
    void emitTracked(AiInsightsState next);

    std::string _contactId;
    std::string _phoneNumber;
    std::shared_ptr<AiInsightsGraphqlDataSource> _dataSource;
    Track _track;
    unsigned _asked = 0;  // the question being answered; a reset moves it on
};

}  // namespace vennari
