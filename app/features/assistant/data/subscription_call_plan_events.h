// The assistant's call-plan events from the process's subscription manager: its call-plan
// event stream and whether its transcription-created feed is live. The manager outlives every
// user of this view. UI thread.
#pragma once

#include "app/features/assistant/data/call_plan_event_source.h"

namespace vennari {

class SubscriptionManager;

class SubscriptionCallPlanEvents final : public CallPlanEventSource {
public:
    explicit SubscriptionCallPlanEvents(SubscriptionManager& manager) : _manager(&manager) {}
    BroadcastStream<CallPlanEvent>& callPlanEvents() override;
    bool transcriptionEventsLive() const override;

private:
    SubscriptionManager* _manager;
};

}  // namespace vennari
