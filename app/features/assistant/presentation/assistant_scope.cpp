/*
 * Builds the state holders behind one open panel, wires them to the app's call state and takes
 * them down in order. The constructor puts one shared data source under all of them, lets the
 * tracker catch up with the current call, subscribes it to later changes and only then starts the
 * first loads. The destructor cuts the subscriptions before it closes anything. AssistantScope
 * keeps the parts and makes a fresh set for each opened panel.
 */
#include "app/features/assistant/presentation/assistant_scope.h"

#include <QQmlEngine>
#include <stdexcept>

#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/dial/bloc/call/call_bloc.h"

namespace vennari {

AssistantPanelHolders::AssistantPanelHolders(const AssistantParts& parts, std::string contact,
                                             std::string phone)
    : contactId(std::move(contact)), phoneNumber(std::move(phone)) {
    if (!parts.clock)
        throw std::logic_error("AssistantPanelHolders: no clock");
    auto& clock = *parts.clock;
    // The factory may be unset or may return null; both cases end in a data source made here, so
    // the holders below never get a null one.
    dataSource = parts.dataSource ? parts.dataSource() : nullptr;
    if (!dataSource)
        dataSource = std::make_shared<AiInsightsGraphqlDataSource>(clock);
    prompts = std::make_unique<AiInsightsCubit>(contactId, phoneNumber, dataSource);
    history = std::make_unique<HistoricalSignalsCubit>(clock, contactId, dataSource, phoneNumber);
    callPlan = std::make_unique<CallPlanCubit>(contactId, dataSource, phoneNumber,
                                               std::make_unique<CallPlanRepositoryImpl>(clock));
    postCall = std::make_unique<PostCallSummaryCubit>(clock, dataSource, parts.planEvents);
    if (parts.calls) {
        InsightsPanelCallTracker::Dependencies deps;
        deps.clock = &clock;
        deps.calls = parts.liveCalls;
        // The tracker gets raw pointers to these holders. It is declared after them in the class,
        // so it is destroyed before them.
        deps.postCall = postCall.get();
        deps.callPlan = callPlan.get();
        deps.history = history.get();
        deps.dataSource = dataSource;
        deps.insightRecords = parts.insightRecords;
        deps.userId = parts.userId;
        tracker =
            std::make_unique<InsightsPanelCallTracker>(contactId, phoneNumber, std::move(deps));
        auto* calls = parts.calls;
        // The current state is applied before listening starts, so a panel opened in mid-call
        // knows of that call without waiting for a change.
        tracker->applyCallState(calls->state(), true);
        _callStates = calls->listen(
            [t = tracker.get()](const callbloc::CallState& next) { t->applyCallState(next); });
        _timer = calls->callTimerSeconds().listen(
            [t = tracker.get()](const int& seconds) { t->noteTimerSeconds(seconds); });
    }
    runDetached(callPlan->load());
    runDetached(history->refresh("mount"));
}

AssistantPanelHolders::~AssistantPanelHolders() {
    // Both listeners captured the tracker as a raw pointer, so they are cancelled before it closes
    // and is freed.
    _timer.cancel();
    _callStates.cancel();
    // The tracker drives the others: it stops first.
    if (tracker)
        tracker->close();
    postCall->close();
    callPlan->close();
    history->close();
    prompts->close();
}

AssistantScope::AssistantScope(AssistantParts parts) : _parts(std::move(parts)) {}

std::unique_ptr<AssistantPanelHolders> AssistantScope::openPanel(std::string contactId,
                                                                 std::string phoneNumber) const {
    return std::make_unique<AssistantPanelHolders>(_parts, std::move(contactId),
                                                   std::move(phoneNumber));
}

void AssistantScope::dismiss() const {
    if (_parts.dismiss)
        _parts.dismiss();
}

}  // namespace vennari
