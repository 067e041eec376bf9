#include "app/features/dial/presentation/call_contact_face.h"

#include <QQmlEngine>

#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/presentation/call_face_support.h"

namespace vennari::dial {

using call_face_support::partyDeeplink;
using call_face_support::q;
using call_face_support::textEntry;

CallContactFace::CallContactFace(QObject* parent)
    : CallCrmBarFace(parent), _numbers({"number", "label", "flag"}) {}

void CallContactFace::build(CallScope& scope) {
    _contacts = engineScope<ContactsScope>();
    const auto& state = scope.calls().state();
    if (!state.call || state.participants.empty())
        return;
    _party = state.participants.front();
    _contact = scope.storedContact(_party);
    if (_contact)
        _numbers.setRows(contacts::phoneRows(*_contact));
    followCall(scope);
}

void CallContactFace::followed(const callbloc::CallState&, bool changed) {
    if (changed)
        Q_EMIT stateChanged();
}

QString CallContactFace::initials() const {
    return _contact ? contacts::contactInitials(*_contact) : QString();
}

QString CallContactFace::tint() const {
    return _contact ? contacts::contactTint(*_contact) : QString();
}

QString CallContactFace::name() const {
    return _contact ? q(contacts::titledName(*_contact)) : QString();
}

QString CallContactFace::entityLine() const {
    return _contact ? q(contacts::entityLine(*_contact)) : QString();
}

QString CallContactFace::companyLine() const {
    return _contact ? q(contacts::companyLine(*_contact)) : QString();
}

QStringList CallContactFace::emails() const {
    return _contact ? contacts::emailList(*_contact) : QStringList();
}

QString CallContactFace::address() const {
    return _contact ? q(contacts::addressText(*_contact)) : QString();
}

std::string CallContactFace::crmLink() const {
    // The contact's link first, then the party's; the first that is there ends the search.
    const auto link =
        _contact && _contact->deeplinkUrl ? _contact->deeplinkUrl : partyDeeplink(_party);
    return openableDeeplink(link).value_or("");
}

bool CallContactFace::openInCrmEnabled() const {
    return crmBarShown() && !restricted() && !crmLink().empty();
}

CrmRecord CallContactFace::crmRecord() const {
    const std::string entity =
        _contact->entity ? *_contact->entity : textEntry(_party, "entity").value_or("");
    return {crmLink(), entity, _contact->firstName.value_or(""), _contact->lastName.value_or("")};
}

void CallContactFace::copyNumber(const QString& key) {
    if (const auto* row = _numbers.find(key); row && _contacts)
        _contacts->copyNumber(row->value(QStringLiteral("number")).toString());
}

}  // namespace vennari::dial
