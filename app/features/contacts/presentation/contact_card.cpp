/*
 * Holds one optional contact and turns it into display texts through the shared contact helpers.
 * show() stores the contact and rebuilds the number rows, while the other texts are worked out
 * afresh on each read.
 */
#include "app/features/contacts/presentation/contact_card.h"

#include <QVariant>
#include <utility>

#include "app/features/contacts/presentation/contact_rows.h"

namespace vennari::contacts {

ContactCard::ContactCard() : _numbers({"number", "label", "flag"}) {}

void ContactCard::show(Contact contact) {
    _contact = std::move(contact);
    // Reads the stored contact, since the parameter has been moved from by now.
    _numbers.setRows(phoneRows(*_contact));
}

QString ContactCard::initials() const {
    return _contact ? contactInitials(*_contact) : QString();
}

QString ContactCard::tint() const {
    return _contact ? contactTint(*_contact) : QString();
}

QString ContactCard::name() const {
    return _contact ? QString::fromStdString(titledName(*_contact)) : QString();
}

QString ContactCard::entityLine() const {
    // The namespace prefix is needed: inside the class the bare name finds this method, not the
    // free function that takes a contact.
    return _contact ? QString::fromStdString(contacts::entityLine(*_contact)) : QString();
}

QString ContactCard::companyLine() const {
    return _contact ? QString::fromStdString(contacts::companyLine(*_contact)) : QString();
}

QStringList ContactCard::emails() const {
    return _contact ? emailList(*_contact) : QStringList();
}

QString ContactCard::address() const {
    return _contact ? QString::fromStdString(addressText(*_contact)) : QString();
}

std::optional<QString> ContactCard::number(const QString& key) const {
    const auto* row = _numbers.find(key);
    // An unknown key gives no value, which callers can tell apart from an empty number.
    if (!row)
        return std::nullopt;
    return row->value(QStringLiteral("number")).toString();
}

}  // namespace vennari::contacts
