// The post-call summary's server events: the plan events that report each stage and bring the
// insights, and the time-out after which the chain stops waiting for them.
#include "app/features/assistant/bloc/post_call_summary_cubit.h"

#include <string>

#include "app/features/assistant/bloc/post_call_summary_cubit_support.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

using namespace post_call_summary_detail;

}  // namespace

// Starts the wait for the next server event, replacing one already running. onEvent calls it again
// for each accepted event while the wait runs, so the 90 seconds count from the latest event: one
// that arrives at 60 s moves the end from 90 s to 150 s.
void PostCallSummaryCubit::armEventTimeout() {
    cancelTimer(_eventTimeoutTimer);
    auto life = lifeToken();
    const unsigned run = _run;
    _eventTimeoutTimer = _clock->startTimer(kEventTimeout, [this, life, run] {
        if (!life.alive())
            return;
        // Cleared before anything else because onEvent reads a non-zero id as a running wait; a
        // stale id would let an event re-arm the time-out after polling has taken over.
        _eventTimeoutTimer = 0;
        if (!currentRun(run) || state().kind == Kind::loaded)
            return;
        Log::d("[PostCallSummary] event-timeout cdrCallId=" + _cdrCallId + " after=" +
               std::to_string(kEventTimeout.count()) + "s — initiating polling fallback");
        // The flag tells which wait ran out. Without news of the transcript the recording and
        // transcription checks come first; otherwise only the insights are missing. Clearing it
        // before polling starts means a late completed event merely moves the stage and cannot
        // start onTranscriptionComplete a second time.
        if (_awaitingTranscriptionEvent) {
            _awaitingTranscriptionEvent = false;
            runDetached(runTranscriptionPolling(run));
        } else {
            // pollInsights increments before it reads the count, so zero makes its next run
            // attempt 1 and gives the fall-back the full 20 polls.
            _insightPolls = 0;
            runDetached(pollInsights(run));
        }
    });
}

// Cancelling first keeps at most one subscription, so one event is not handled twice after a
// second attach. With a null source the cubit stays without events.
void PostCallSummaryCubit::attachEventListener() {
    _eventSubscription.cancel();
    if (!_events)
        return;
    Log::d("[PostCallSummary] event-listener attached cdrCallId=" + _cdrCallId +
           " (transcriptionEventsLive=" + (_events->transcriptionEventsLive() ? "true" : "false") +
           ")");
    auto life = lifeToken();
    _eventSubscription = _events->callPlanEvents().listen([this, life](const CallPlanEvent& event) {
        if (life.alive())
            onEvent(event);
    });
}

// Relies on the enum's declaration order. In saving, for example, a queued event asks for
// transcribing, which lies behind, and is dropped; a target equal to the present stage is dropped
// too, so the stage is not entered twice.
void PostCallSummaryCubit::advanceStageForEvent(PostCallSummaryStage target) {
    if (!current() || state().kind != Kind::polling || state().stage >= target)
        return;
    Log::d(std::string("[PostCallSummary] event-stage-advance ") +
           postCallSummaryStageName(state().stage) + " → " + postCallSummaryStageName(target) +
           " cdrCallId=" + _cdrCallId);
    enterStage(target, false, state().simple);
}

// Filters the event, renews the time-out, then acts by kind. Nothing here requires a running
// chain, so the steps that need one test current() or _running themselves.
void PostCallSummaryCubit::onEvent(const CallPlanEvent& event) {
    if (isClosed())
        return;
    const std::string kind = event.kindName();
    // Dropped ahead of the re-arm below, so activity on another call cannot lengthen this call's
    // wait.
    if (event.cdrCallId != _cdrCallId) {
        Log::d("[PostCallSummary] event=" + kind + " ignored eventCdrId=" + event.cdrCallId +
               " activeCdrId=" + _cdrCallId + " reason=cdr-mismatch");
        return;
    }
    // This also covers a summary shown early while the chain still runs: from then on the polls,
    // not the events, bring the plan insights.
    if (state().kind == Kind::loaded) {
        Log::d("[PostCallSummary] event=" + kind + " ignored cdrCallId=" + event.cdrCallId +
               " reason=already-loaded");
        return;
    }
    Log::d("[PostCallSummary] event=" + kind + " cdrCallId=" + event.cdrCallId + " planScope=" +
           (event.scope ? (*event.scope == CallPlanScope::call ? "call" : "contact") : "-") +
           " transcription=" +
           (event.transcriptionStatus
                ? call_plan_transcription_status::name(*event.transcriptionStatus)
                : "-") +
           " running=" + (_running ? "true" : "false") + " stage=" +
           (state().kind == Kind::polling ? postCallSummaryStageName(state().stage)
                                          : state().typeName()));
    // Only a wait that is still running is renewed. Once it has fired the id is 0 and polling owns
    // the outcome.
    if (_eventTimeoutTimer)
        armEventTimeout();
    const unsigned run = _run;
    // Must precede the switch, where the same event would count as a normal execution and move the
    // stage to fetching. A message of blanks only counts as no message.
    if (event.isExecuted() && !ascii::trim(event.message.value_or("")).empty()) {
        // The analysis was rejected; the summary row alone decides.
        Log::d("[PostCallSummary] event=" + kind + " pipeline-error cdrCallId=" + event.cdrCallId +
               " \"" + ascii::trim(event.message.value_or("")) +
               "\" — terminal, no backup polling");
        _awaitingTranscriptionEvent = false;
        runDetached(failPipeline(ascii::trim(event.message.value_or(""))));
        return;
    }
    switch (event.kind) {
        case CallPlanEvent::Kind::executedWithSummary: {
            _awaitingTranscriptionEvent = false;
            // The error is tested before the payload, so an event carrying both ends as a failed
            // summary.
            if (event.hasSummaryError()) {
                failSummaryRow(*event.summaryError, "event", event.summaryStatus);
                return;
            }
            if (event.hasSummaryPayload()) {
                completeFromEvent(event);
                return;
            }
            Log::d("[PostCallSummary] event=callPlanExecutedWithSummary demoted cdrCallId=" +
                   event.cdrCallId + " reason=empty-summary-payload");
            // Without a payload the event is worth as much as a plain executed one: its plan data
            // is kept for later, and the summary row is requested at once instead of after the
            // time-out.
            _lastExecutedEvent = event;
            advanceStageForEvent(PostCallSummaryStage::fetching);
            if (current())
                runDetached(fetchSummaryEagerly(run));
            return;
        }
        case CallPlanEvent::Kind::executed:
            _awaitingTranscriptionEvent = false;
            // Kept because a later executedWithSummary event may lack plan data; completeFromEvent
            // then takes it from here. The chain itself goes on waiting for a summary.
            _lastExecutedEvent = event;
            advanceStageForEvent(PostCallSummaryStage::fetching);
            return;
        case CallPlanEvent::Kind::started:
            if (!event.transcriptionStatus)
                return;
            switch (*event.transcriptionStatus) {
                case CallPlanTranscriptionStatus::failed:
                    Log::d("[PostCallSummary] event=" + kind + " terminal-failure cdrCallId=" +
                           event.cdrCallId + " transcriptionError=-");
                    _awaitingTranscriptionEvent = false;
                    failTerminal(kTranscriptionFailedMessage);
                    return;
                case CallPlanTranscriptionStatus::completed:
                    // Only a chain waiting for the transcript goes on to the save. The flag is
                    // cleared before the launch, so a repeated completed event takes the other
                    // branch and does not save again.
                    if (_running && _awaitingTranscriptionEvent) {
                        _awaitingTranscriptionEvent = false;
                        runDetached(onTranscriptionComplete(run));
                    } else {
                        advanceStageForEvent(PostCallSummaryStage::fetching);
                    }
                    return;
                case CallPlanTranscriptionStatus::queued:
                case CallPlanTranscriptionStatus::inProgress:
                    advanceStageForEvent(PostCallSummaryStage::transcribing);
                    return;
            }
    }
}

// Builds the final result from the event alone, without another request. The summary is required,
// while the plan insights are optional and may be completed from the last executed event.
void PostCallSummaryCubit::completeFromEvent(const CallPlanEvent& event) {
    // A plan deleted for this call must not reappear, so its data is ignored even when the event
    // carries it.
    const bool deleted = registry().wasCallPlanDeletedForCall(event.cdrCallId);
    std::optional<graphql::CallAiInsightsResult> insights;
    if (!deleted) {
        auto planResult = event.planResult;
        auto callPlan = event.callPlan;
        // The two halves are filled separately: an event with a call plan but no plan result keeps
        // its own plan and borrows only the result.
        if (!planResult && _lastExecutedEvent)
            planResult = _lastExecutedEvent->planResult;
        if (!callPlan && _lastExecutedEvent)
            callPlan = _lastExecutedEvent->callPlan;
        if (planResult || callPlan) {
            nlohmann::ordered_json row = {{"user_call_data_id", event.cdrCallId}};
            if (event.interactionId)
                row["interaction_id"] = *event.interactionId;
            if (callPlan)
                row["call_plan"] = *callPlan;
            if (planResult)
                row["plan_result"] = *planResult;
            if (event.createdOn)
                row["created_on"] = *event.createdOn;
            // Unreadable plan data costs only the insights; the summary below is still shown.
            try {
                insights = graphql::CallAiInsightsResult::fromJson(row);
            } catch (const std::exception& error) {
                Log::d("[PostCallSummary] event plan data unreadable cdrCallId=" + event.cdrCallId +
                       " error=" + error.what());
            }
        }
    }
    std::optional<std::string> templateName;
    // A template name makes sense only beside plan insights. The event's own name wins unless it
    // is blank.
    if (insights) {
        templateName = nonEmpty(ascii::trim(event.templateName.value_or("")));
        if (!templateName)
            templateName = resolvedTemplateName();
    }
    nlohmann::ordered_json summaryJson = nlohmann::ordered_json::object();
    // Absent fields are left out of the object rather than written as null.
    if (event.summary)
        summaryJson["summary"] = *event.summary;
    if (event.sentiment)
        summaryJson["sentiment"] = *event.sentiment;
    if (event.keyInsights)
        summaryJson["key_insights"] = *event.keyInsights;
    if (event.actionItems)
        summaryJson["action_items"] = *event.actionItems;
    graphql::CallSummaryAiInsightsResult summary;
    // Without a readable summary nothing is published and the state stays as it was. A time-out
    // that is armed remains so and can still lead to polling.
    try {
        summary = graphql::CallSummaryAiInsightsResult::fromJson(summaryJson);
    } catch (const std::exception& error) {
        Log::d("[PostCallSummary] event summary unreadable cdrCallId=" + event.cdrCallId +
               " error=" + error.what());
        return;
    }
    auto yes = [](bool b) { return b ? std::string("true") : std::string("false"); };
    Log::d("[PostCallSummary] step=loaded cdrCallId=" + event.cdrCallId +
           " mode=event source=callPlanExecutedWithSummary planResult=" +
           yes(insights && insights->plan_result) + " summary=" + yes(event.summary.has_value()) +
           " sentiment=" + yes(event.sentiment.has_value()) + " keyInsights=" +
           yes(event.keyInsights.has_value()) + " templateName=" + templateName.value_or("<none>") +
           (deleted ? " plan-deleted=true" : ""));
    emitLoaded(std::move(insights), std::move(summary), std::move(templateName), false);
}

}  // namespace vennari
