#include "app/features/dial/presentation/call_crm_bar_face.h"

#include "app/features/contacts/presentation/contacts_scope.h"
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

bool CallCrmBarFace::syncContact() {
    if (!crmBarShown())
        return false;
    return _contacts->syncCallContact(restricted(), _answered,
                                      call_face_support::syncRequestFor(_party, _cdrCallId));
}

}  // namespace vennari::dial
