#include "app/bloc/call/service_recording_signals.h"

#include "app/services/domain/call_record_services.h"

namespace vennari::callbloc {

namespace {
// The service call owns its inputs; the task frees itself when it finishes.
QCoro::Task<> sendEvent(CallParticipantService::Event event) {
    CallParticipantService service;
    co_await service.createRecordingStateEvent(std::move(event));
}
}  // namespace

void ServiceRecordingSignals::send(Signal s) {
    CallParticipantService::Event e;
    e.callId = s.callId;
    e.consentGranted = s.consentGranted;
    e.eventType = s.word;
    e.interactionId = s.interactionId;
    e.userCallDataId = s.cdrCallId;
    if (!s.contactId.empty())
        e.contactId = s.contactId;
    e.recorded = s.recorded;
    QCoro::Task<> dropped = sendEvent(std::move(e));
}

}  // namespace vennari::callbloc
