// ServiceRecordingSignals: the recording-state signal as the service's call-participant event
// of the signed-in user (CallParticipantService), sent without waiting. UI thread.
#pragma once

#include "app/bloc/call/call_bloc_ports.h"

namespace vennari::callbloc {

class ServiceRecordingSignals final : public RecordingSignalSender {
public:
    void send(Signal signal) override;
};

}  // namespace vennari::callbloc
