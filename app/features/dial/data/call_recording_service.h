// The service-side recording of a live call: start, stop, pause and resume through their
// mutations. The service records; nothing here holds audio.
// No state; UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari::dial {

// What a recording request answered; none (at the caller) when it could not be asked.
struct CallRecordingDetails {
    bool success = false;
    // The service's error messages, when it gave any.
    std::string error;
    bool operator==(const CallRecordingDetails&) const = default;
};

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
