// The service-side recording of a live call: start, stop, pause and resume through their
// mutations, and the remote party's consent answer. The service records; nothing here holds audio.
// No state; UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/bloc/call/call_info.h"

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

// Saves the remote party's consent answer for a call: the service's success flag, or none.
class RecordingConsentSaver {
public:
    virtual ~RecordingConsentSaver() = default;
    virtual QCoro::Task<std::optional<bool>> save(callbloc::CallInfo call, bool granted) = 0;
};

class CallRecordingService final : public CallRecordingRequests {
public:
    // A failed request is logged and answered as a result with success false.
    QCoro::Task<std::optional<CallRecordingDetails>> send(Kind kind, std::string callId,
                                                          std::string sipCallId) override;
};

// Saves a live call's consent answer through the service's consent mutation: the first party's
// name ("Unknown" when none), number and contact record, the call's platform and call-data ids
// (or the queue interaction id for a queue call). None when the user, the customer or the
// call-data id of a non-queue call is missing, or on a failed request.
class ServiceRecordingConsent final : public RecordingConsentSaver {
public:
    QCoro::Task<std::optional<bool>> save(callbloc::CallInfo call, bool granted) override;
};

}  // namespace vennari::dial
