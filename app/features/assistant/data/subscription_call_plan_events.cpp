/*
 * Forwards both calls to the subscription manager; the stream goes out by reference, so
 * subscribers attach to the manager's own.
 */
#include "app/features/assistant/data/subscription_call_plan_events.h"

#include "app/managers/subscription_manager.h"

namespace vennari {

BroadcastStream<CallPlanEvent>& SubscriptionCallPlanEvents::callPlanEvents() {
    return _manager->callPlanEvents;
}

bool SubscriptionCallPlanEvents::transcriptionEventsLive() const {
    return _manager->transcriptionEventsLive();
}

}  // namespace vennari
