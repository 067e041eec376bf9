// The recording control's ports bound to the application: the call state holder's current call
// and its CallRecordingStartedEvent, and the signed-in user's recording rights.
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

}  // namespace vennari::dial
