// The recording control's ports bound to the application: the call state holder's current call
// and its CallRecordingStartedEvent, the signed-in user's recording rights, and the service's
// consent store.
// UI thread; what each refers to outlives it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/features/dial/bloc/call/user_bloc_recording_rights.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/services/domain/call_record_services.h"
#include "platform/clock/clock.h"

namespace vennari::callbloc {
class CallBloc;
class CallLayer;
}  // namespace vennari::callbloc
namespace vennari::graphql {
struct CallParticipantResult;
}

namespace vennari::dial {

// A record of the service's call-participant feed as the recording control reads it.
CallParticipantCreatedEvent participantCreatedEventOf(const graphql::CallParticipantResult& r);

class CallBlocRecordingCalls final : public RecordingCalls {
public:
    // `layer` holds the calls' own consent answers and recording flags (it outlives this).
    CallBlocRecordingCalls(callbloc::CallBloc& calls, callbloc::CallLayer& layer)
        : _calls(calls), _layer(layer) {}
    // The state holder's call with the call layer's answer and flag as they are now (the
    // state's copy may not have heard of a write yet).
    std::optional<callbloc::CallInfo> currentCall() const override;
    // The current call or another live call of the current state.
    std::optional<callbloc::CallInfo> findCall(const std::string& id) const override;
    void recordingStarted(const std::string& id) override;
    void setRecordingConsent(const std::string& id, std::optional<bool> consent) override;
    void setRecorded(const std::string& id, bool recorded) override;
    bool lastCallOnHold() const override;

private:
    std::optional<callbloc::CallInfo> fresh(std::optional<callbloc::CallInfo> call) const;

    callbloc::CallBloc& _calls;
    callbloc::CallLayer& _layer;
};

class UserBlocRecordingFacts final : public callbloc::UserBlocRecordingRights<RecordingUserFacts> {
public:
    using UserBlocRecordingRights::UserBlocRecordingRights;
    bool userAutoCallRecording() const override;
    bool canPauseResume() const override;
};

// The record id of a call that is not a queue call: while it is empty, asked again of the live
// calls up to four times, half a second apart (an answer given in the call's first second
// still finds it). A queue call's, or one already known, at once; "" when it never comes.
QCoro::Task<std::string> awaitCallRecordId(
    callbloc::CallInfo call,
    std::function<std::optional<callbloc::CallInfo>(const std::string& id)> find, Clock& clock);

// Saves a live call's consent answer through the service's consent mutation: the first party's
// name ("Unknown" when none), number and contact record, the call's platform and call-data ids
// (or the queue interaction id for a queue call, one with an "X-Queue-Name"). The record id is
// waited for as awaitCallRecordId says when the live calls and a clock are given. None when the
// user, the customer or the call-data id of a non-queue call is missing, or on a failed
// request.
class ServiceRecordingConsent final : public RecordingConsentSaver {
public:
    ServiceRecordingConsent() = default;
    ServiceRecordingConsent(RecordingCalls& calls, Clock& clock) : _calls(&calls), _clock(&clock) {}
    QCoro::Task<std::optional<bool>> save(callbloc::CallInfo call, bool granted) override;

private:
    RecordingCalls* _calls = nullptr;
    Clock* _clock = nullptr;
    // Tells a save resumed after a wait whether this saver still exists.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The consent record of a live call's answer, as ServiceRecordingConsent saves it: the first
// party's name ("Unknown" when none), number and contact record (none for an anonymous party),
// the call's ids, and the queue interaction id of a queue call.
CallConsentService::Consent consentRecordOf(const callbloc::CallInfo& call, bool granted);

// Saves a desk-phone call's consent answer through the service's desk-phone consent mutation
// (absent ids as empty texts): the service's success flag, or none on a failed request.
QCoro::Task<std::optional<bool>> saveDeskPhoneConsent(StartDeskphoneCallRecordingEvent e);

}  // namespace vennari::dial
