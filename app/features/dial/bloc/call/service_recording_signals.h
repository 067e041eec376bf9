// ServiceRecordingSignals: the recording-state signal as the service's call-participant event
// of the signed-in user (CallParticipantService), and the merge legs' participant events, each
// sent without waiting; and the call's ids from the service's call-id query, which also hears
// of failed calls. UI thread.
#pragma once

#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/services/domain/call_context.h"

namespace vennari::callbloc {

class ServiceRecordingSignals final : public RecordingSignalSender {
public:
    void send(Signal signal) override;
    void sendParticipantEvent(ParticipantEvent event) override;
};

// What the call services read of a live call.
CallContext callContextOf(const CallInfo& call);

// The call's ids from the service's call-id query (CallIdService).
class ServiceCallIds final : public CallIdLookup {
public:
    QCoro::Task<std::optional<Ids>> queryCallData(CallInfo call) override;
    void reportFailedCall(FailedCall call) override;
};

}  // namespace vennari::callbloc
