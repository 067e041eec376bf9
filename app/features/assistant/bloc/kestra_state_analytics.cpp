#include "app/features/assistant/bloc/kestra_state_analytics.h"

#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/utils/ascii_text.h"

namespace vennari {

std::optional<std::string> firstNonBlank(std::initializer_list<std::optional<std::string>> texts) {
    for (const auto& text : texts)
        if (text) {
            auto trimmed = ascii::trim(*text);
            if (!trimmed.empty())
                return trimmed;
        }
    return std::nullopt;
}

KestraAnalytics::Fields KestraStateAnalytics::fieldsFromStates(const KestraStateInputs& in) {
    // Only results count: a post-call state still working carries nothing worth reporting.
    const PostCallSummaryState* loaded =
        in.postCall && in.postCall->kind == PostCallSummaryState::Kind::loaded ? &*in.postCall
                                                                               : nullptr;
    std::optional<double> score;
    if (loaded && loaded->summary && loaded->summary->sentiment &&
        loaded->summary->sentiment->score)
        score = static_cast<double>(*loaded->summary->sentiment->score);
    const auto* insights = loaded && loaded->insights ? &*loaded->insights : nullptr;

    KestraAnalytics::Fields fields;
    fields.cdrCallId =
        firstNonBlank({in.cdrCallId, insights ? insights->user_call_data_id : std::nullopt});
    fields.sentimentValue =
        score ? score : (in.history ? in.history->sentimentValue : std::nullopt);
    fields.sentimentLabel = firstNonBlank(
        {in.history ? in.history->sentimentLabel : std::nullopt,
         score ? std::optional<std::string>(history_figures::scoreLabel(*score)) : std::nullopt});
    if (in.history) {
        fields.callTotal = in.history->callTotal;
        fields.lastContact = in.history->lastContact;
    }
    fields.templateName =
        firstNonBlank({in.templateName, loaded ? loaded->templateName : std::nullopt});
    std::optional<std::string> planCallType;
    if (in.callPlan && in.callPlan->carriesPlan())
        planCallType = in.callPlan->plan->callType;
    fields.callCategory = firstNonBlank(
        {in.callCategory,
         insights && insights->call_plan ? insights->call_plan->call_type : std::nullopt,
         planCallType});
    fields.pageSource = in.pageSource;
    fields.extra = in.extra;
    return fields;
}

void KestraStateAnalytics::trackFromStates(const std::string& contactId, const std::string& event,
                                           const KestraStateInputs& inputs, const Track& track) {
    track(contactId, event, fieldsFromStates(inputs));
}

void KestraStateAnalytics::track(const KestraHolders& holders, const std::string& event,
                                 const std::string& contactId, KestraStateInputs inputs,
                                 const Track& track) {
    std::optional<std::string> displayedCdr;
    if (holders.callBloc && holders.callBloc->state().call)
        displayedCdr = holders.callBloc->state().call->cdrCallId;
    inputs.cdrCallId = firstNonBlank({inputs.cdrCallId, displayedCdr});
    if (holders.history)
        inputs.history = holders.history->state().history;
    if (holders.postCall)
        inputs.postCall = holders.postCall->state();
    if (holders.callPlan)
        inputs.callPlan = holders.callPlan->state();
    trackFromStates(contactId, event, inputs, track);
}

}  // namespace vennari
