#include "app/features/dial/presentation/blocs/call_recording/call_recording_bindings.h"

#include "app/bloc/call/call_bloc.h"
#include "app/bloc/user_bloc.h"

namespace vennari::dial {

std::optional<callbloc::CallInfo> CallBlocRecordingCalls::currentCall() const {
    return _calls.state().call;
}

std::optional<callbloc::CallInfo> CallBlocRecordingCalls::findCall(const std::string& id) const {
    const auto& s = _calls.state();
    if (s.call && s.call->id == id)
        return s.call;
    for (const auto& c : s.calls)
        if (c.id == id)
            return c;
    return std::nullopt;
}

void CallBlocRecordingCalls::recordingStarted(const std::string& id) {
    _calls.add(callbloc::CallRecordingStartedEvent{id});
}

bool UserBlocRecordingFacts::hasCallRecordingPermission() const {
    return _user.hasCallRecordingPermission();
}
bool UserBlocRecordingFacts::hasCompanyCallRecordingPermission() const {
    return _user.hasCompanyCallRecordingPermission();
}
bool UserBlocRecordingFacts::hasCompanyCallRecordingConsent() const {
    return _user.hasCompanyCallRecordingConsent();
}
bool UserBlocRecordingFacts::userAutoCallRecording() const {
    return _user.userAutoCallRecording();
}
bool UserBlocRecordingFacts::canPauseResume() const {
    return _user.canPauseResume();
}
std::string UserBlocRecordingFacts::companyCallRecordingConsentMessage() const {
    return _user.companyCallRecordingConsentMessage().value_or("");
}

}  // namespace vennari::dial
