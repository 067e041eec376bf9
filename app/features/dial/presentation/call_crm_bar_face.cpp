#include "app/features/dial/presentation/call_crm_bar_face.h"

#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/presentation/call_face_support.h"

namespace vennari::dial {

bool CallCrmBarFace::restricted() const {
    return !_contacts || _contacts->crmRestricted();
}

bool CallCrmBarFace::crmBarShown() const {
    return hasSubject() && _contacts && !_contacts->crmPlanRestricted();
}

bool CallCrmBarFace::syncEnabled() const {
    return crmBarShown() && !restricted() && _answered;
}

void CallCrmBarFace::openInCrm() {
    if (crmBarShown())
        _contacts->openCallCrmRecord(restricted(), _answered, crmRecord());
}

void CallCrmBarFace::followCall(CallScope& scope) {
    const auto& state = scope.calls().state();
    _callId = state.call->id;
    takeCall(state);
    _calls = scope.calls().listen([this](const callbloc::CallState& next) {
        if (!next.call || next.call->id != _callId)
            return;
        const bool changed = takeCall(next);
        followed(next, changed);
    });
}

bool CallCrmBarFace::takeCall(const callbloc::CallState& state) {
    bool changed = false;
    if (!state.call->cdrCallId.empty() && state.call->cdrCallId != _cdrCallId) {
        _cdrCallId = state.call->cdrCallId;
        changed = true;
    }
    const bool answered = call_face_support::callAnswered(state);
    if (answered != _answered) {
        _answered = answered;
        changed = true;
    }
    return changed;
}

bool CallCrmBarFace::syncContact() {
    if (!crmBarShown())
        return false;
    return _contacts->syncCallContact(restricted(), _answered,
                                      call_face_support::syncRequestFor(_party, _cdrCallId));
}

}  // namespace vennari::dial
