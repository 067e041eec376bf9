#include "app/features/dial/presentation/call_contact_face.h"

#include <QQmlEngine>
#include <utility>

#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/presentation/call_face_support.h"

namespace vennari::dial {

using call_face_support::partyDeeplink;
using call_face_support::textEntry;

CallContactFace::CallContactFace(QObject* parent) : CallCrmBarFace(parent) {}

void CallContactFace::build(CallScope& scope) {
    _contacts = engineScope<ContactsScope>();
    const auto& state = scope.calls().state();
    if (!state.call || state.participants.empty())
        return;
    _party = state.participants.front();
    if (auto contact = scope.storedContact(_party))
        _card.show(std::move(*contact));
    followCall(scope);
}

void CallContactFace::followed(const callbloc::CallState&, bool changed) {
    if (changed)
        Q_EMIT stateChanged();
}

std::string CallContactFace::crmLink() const {
    // The contact's link first, then the party's; the first that is there ends the search.
    const auto& contact = _card.contact();
    const auto link =
        contact && contact->deeplinkUrl ? contact->deeplinkUrl : partyDeeplink(_party);
    return openableDeeplink(link).value_or("");
}

bool CallContactFace::openInCrmEnabled() const {
    return crmBarShown() && !restricted() && !crmLink().empty();
}

CrmRecord CallContactFace::crmRecord() const {
    const auto& contact = *_card.contact();
    const std::string entity =
        contact.entity ? *contact.entity : textEntry(_party, "entity").value_or("");
    return {crmLink(), entity, contact.firstName.value_or(""), contact.lastName.value_or("")};
}

void CallContactFace::copyNumber(const QString& key) {
    if (const auto number = _card.number(key); number && _contacts)
        _contacts->copyNumber(*number);
}

}  // namespace vennari::dial
