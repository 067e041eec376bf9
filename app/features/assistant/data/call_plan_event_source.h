// What the assistant reads of the real-time call-plan notifications: the typed events and
// whether the transcription-created feed is established. The subscription manager's side is
// bound by the application; tests feed events directly.
#pragma once

#include "app/core/state/broadcast_stream.h"
#include "app/features/assistant/domain/entities/call_plan_event.h"

namespace vennari {

class CallPlanEventSource {
public:
    virtual ~CallPlanEventSource() = default;
    virtual BroadcastStream<CallPlanEvent>& callPlanEvents() = 0;
    // True while the "callTranscriptionCreated" subscription is established.
    virtual bool transcriptionEventsLive() const = 0;
};

}  // namespace vennari
