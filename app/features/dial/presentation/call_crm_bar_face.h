// The CRM bar under the in-call contact sheet and the participants panel: OPEN IN CRM and CRM
// SYNC CONTACT for the call's first party, each telling by a notice why it cannot act yet. The
// bar reads the contacts scope for the CRM hand-over, the rights and the default-contact panel;
// each face says what it shows the bar for and how its link and record are found. UI thread;
// owned by the QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <string>

#include "app/features/contacts/presentation/crm_hand_over.h"
#include "app/features/dial/presentation/call_face.h"

namespace vennari {
class ContactsScope;
}

namespace vennari::dial {

class CallCrmBarFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_ANONYMOUS
    // The bar shows unless the plan restricts CRM contacts; its segments look enabled when they
    // can act, and take every tap.
    Q_PROPERTY(bool crmBarShown READ crmBarShown NOTIFY stateChanged)
    Q_PROPERTY(bool openInCrmEnabled READ openInCrmEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY stateChanged)
public:
    using ScopedFace::ScopedFace;

    bool crmBarShown() const;
    virtual bool openInCrmEnabled() const = 0;
    bool syncEnabled() const;

    // The CRM link OPEN IN CRM hands over; only a web address counts.
    virtual std::string crmLink() const = 0;

    Q_INVOKABLE void openInCrm();
    // True when the sheet or panel is to close (the default-contact panel opens instead).
    Q_INVOKABLE bool syncContact();

protected:
    // Whether the face has what the bar acts on: the stored contact, or the call.
    virtual bool hasSubject() const = 0;
    // The record OPEN IN CRM hands over: the link and the entity and names it opens; asked
    // only while the bar shows.
    virtual CrmRecord crmRecord() const = 0;
    // CRM is restricted by role or settings, or there is no contacts scope to ask.
    bool restricted() const;

    // Follows the call `scope` shows now (there must be one): its record id once known and
    // whether it was answered are taken now and from each of its later states, which then go
    // to followed(); `changed` says whether the record id or the answered flag moved.
    void followCall(CallScope& scope);
    virtual void followed(const callbloc::CallState& state, bool changed) = 0;

    ContactsScope* _contacts = nullptr;
    // The followed call's id, its first party, its record id once known, and whether it was
    // answered.
    std::string _callId;
    Json _party;
    std::string _cdrCallId;
    bool _answered = false;

private:
    bool takeCall(const callbloc::CallState& state);
    Subscription _calls;
};

}  // namespace vennari::dial
