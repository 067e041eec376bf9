// The recording control's ports bound to the application: the call state holder's current call
// and its CallRecordingStartedEvent, the signed-in user's recording rights, and the service's
// consent store.
// UI thread; what each refers to outlives it.
#pragma once

#include "app/features/dial/presentation/blocs/call_recording/call_recording_bloc.h"

namespace vennari {
class UserBloc;
}
namespace vennari::callbloc {
class CallBloc;
}

namespace vennari::dial {

class CallBlocRecordingCalls final : public RecordingCalls {
public:
    explicit CallBlocRecordingCalls(callbloc::CallBloc& calls) : _calls(calls) {}
    std::optional<callbloc::CallInfo> currentCall() const override;
    // The current call or another live call of the current state.
    std::optional<callbloc::CallInfo> findCall(const std::string& id) const override;
    void recordingStarted(const std::string& id) override;

private:
    callbloc::CallBloc& _calls;
};

class UserBlocRecordingFacts final : public RecordingUserFacts {
public:
    explicit UserBlocRecordingFacts(const UserBloc& user) : _user(user) {}
    bool hasCallRecordingPermission() const override;
    bool hasCompanyCallRecordingPermission() const override;
    bool hasCompanyCallRecordingConsent() const override;
    bool userAutoCallRecording() const override;
    bool canPauseResume() const override;
    std::string companyCallRecordingConsentMessage() const override;

private:
    const UserBloc& _user;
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
