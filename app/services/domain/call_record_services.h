// The service-side records of a call: participant events (CallParticipantService), the call's
// service identifiers and the failed-call report for the CRM plug-in (CallIdService), the
// recording-consent answer (CallConsentService) and a call placed on the desk phone
// (DeskPhoneService). No state; callers create instances freely. UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/call_context.h"
#include "app/services/domain/feed_stream.h"

namespace vennari {

class CallParticipantService {
public:
    struct Event {
        std::string callId;
        std::optional<bool> consentGranted;
        std::string eventType;
        std::string interactionId;
        std::string userId;
        std::string userCallDataId;
        std::optional<std::string> contactId;
        std::optional<bool> recorded;
    };
    // Never fails: none on any failure (traced).
    QCoro::Task<std::optional<graphql::CallParticipantResult>> createCallParticipant(
        Event event, bool recordingState = false);
    // The signed-in user's recording-state event; nothing without a user id.
    QCoro::Task<> createRecordingStateEvent(Event event);
    // The real-time feed of participants added to the user's calls.
    QCoro::Task<FeedStream<graphql::CallParticipantResult>> subscribeToCallParticipantCreated();
};

class CallIdService {
public:
    // None for a transfer or merge leg ("twc" in the SIP call id), without ids, or on failure.
    QCoro::Task<std::optional<graphql::CallIdFragment>> queryCallData(CallContext call);
    struct FailedCall {
        std::string callId, contactId, contactName, contactNumber, customerId;
        std::optional<std::string> fullName;
        std::string number, userCallDataId, userId;
    };
    // The result's success; none on failure (printed).
    QCoro::Task<std::optional<bool>> updateCallStateForPlugin(FailedCall call);
};

class CallConsentService {
public:
    struct Consent {
        std::string callId, userCallDataId;
        bool consentGranted = false;
        std::optional<std::string> contactId;
        std::string contactName, contactNumber, interactionId;
    };
    // Fails without a user or customer id; none on a failed request.
    QCoro::Task<std::optional<bool>> saveDeskphoneCallRecordingConsent(Consent consent);
};

class DeskPhoneService {
public:
    // The created call's id; none on failure.
    QCoro::Task<std::optional<std::string>> createDeskPhoneCall(std::string contactId,
                                                                std::string contactName,
                                                                std::string fromNumber,
                                                                std::string toNumber);
};

}  // namespace vennari
