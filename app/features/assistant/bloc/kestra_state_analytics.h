// The assistant's analytics derived from its state holders' current states: the properties an
// event carries (call id, sentiment, history, template, category) read from the post-call state,
// the history signals and the call-plan state, then sent through KestraAnalytics. `track` takes
// the holders a place of the panel can reach; a missing holder leaves its properties out.
// Stateless; UI thread.
#pragma once

#include <optional>
#include <string>

#include "app/features/assistant/bloc/call_plan_cubit.h"
#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/bloc/post_call_summary_cubit.h"
#include "app/features/assistant/data/kestra_analytics.h"

namespace vennari {

namespace callbloc {
class CallBloc;
}

struct KestraStateInputs {
    std::optional<std::string> cdrCallId;
    std::optional<HistoricalSignals> history;
    std::optional<PostCallSummaryState> postCall;
    std::optional<CallPlanState> callPlan;
    std::optional<std::string> templateName;
    std::optional<std::string> callCategory;
    std::string pageSource = "kestraInsightsPanel";
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

// The state holders a place of the panel can reach; null for those it cannot.
struct KestraHolders {
    const callbloc::CallBloc* callBloc = nullptr;
    const HistoricalSignalsCubit* history = nullptr;
    const PostCallSummaryCubit* postCall = nullptr;
    const CallPlanCubit* callPlan = nullptr;
};

class KestraStateAnalytics {
public:
    using Track = CallPlanCubit::Track;

    static KestraAnalytics::Fields fieldsFromStates(const KestraStateInputs& inputs);
    static void trackFromStates(const std::string& contactId, const std::string& event,
                                const KestraStateInputs& inputs,
                                const Track& track = &KestraAnalytics::trackRaw);
    // The given call id wins, else the call on display in the call state holder.
    static void track(const KestraHolders& holders, const std::string& event,
                      const std::string& contactId, KestraStateInputs inputs,
                      const Track& track = &KestraAnalytics::trackRaw);
};

// The first text that is not blank once trimmed, trimmed; none when all are blank.
std::optional<std::string> firstNonBlank(std::initializer_list<std::optional<std::string>> texts);

}  // namespace vennari
