// UserBlocRecordingRights: the recording rights read from the user state holder, written once
// for every view of the user that carries them (the call state holder's and the recording
// control's). `Facts` is the view's interface, a RecordingRights; the adapter built on it adds
// the rest of that view's getters.
//
// UI thread; the user state holder outlives the adapter.
#pragma once

#include <string>
#include <type_traits>

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/recording_rights.h"

namespace vennari::callbloc {

template <class Facts>
class UserBlocRecordingRights : public Facts {
    static_assert(std::is_base_of_v<RecordingRights, Facts>);

public:
    explicit UserBlocRecordingRights(const UserBloc& user) : _user(user) {}
    bool hasCallRecordingPermission() const final { return _user.hasCallRecordingPermission(); }
    bool hasCompanyCallRecordingPermission() const final {
        return _user.hasCompanyCallRecordingPermission();
    }
    bool hasCompanyCallRecordingConsent() const final {
        return _user.hasCompanyCallRecordingConsent();
    }
    std::string companyCallRecordingConsentMessage() const final {
        return _user.companyCallRecordingConsentMessage().value_or("");
    }

protected:
    const UserBloc& _user;
};

}  // namespace vennari::callbloc
