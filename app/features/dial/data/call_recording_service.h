// The service-side recording of a live call: start, stop, pause and resume through their
// mutations. The service records; nothing here holds audio.
// No state; UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/utils/message_result.h"

namespace vennari::dial {

// What a recording request answered; none (at the caller) when it could not be asked.
// Its text: the service's error messages, joined, when it gave any.
using CallRecordingDetails = MessageResult;

// The four requests the recording control makes, as a port so that tests can answer them.
class CallRecordingRequests {
public:
    enum class Kind { Start, Stop, Pause, Resume };
    virtual ~CallRecordingRequests() = default;
    // callId: the platform call id; sipCallId: the SIP Call-ID (empty when absent).
    virtual QCoro::Task<std::optional<CallRecordingDetails>> send(Kind kind, std::string callId,
                                                                  std::string sipCallId) = 0;
};

class CallRecordingService final : public CallRecordingRequests {
public:
    // A failed request is logged and answered as a result with success false.
    QCoro::Task<std::optional<CallRecordingDetails>> send(Kind kind, std::string callId,
                                                          std::string sipCallId) override;
};

}  // namespace vennari::dial
