// The contact card that the contact details screen and the call's contact sheet both draw: the
// avatar, the titled name, the entity and company lines, the numbers, the e-mail addresses and
// the address of one contact. A face holds one and reads its texts; without a contact (not yet
// loaded, or the call's party has none stored) every text is empty. UI thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/components/row_list_model.h"
#include "app/entities/models/contact.h"

namespace vennari::contacts {

class ContactCard {
public:
    ContactCard();

    // The contact the card shows from now on; its number rows follow it.
    void show(Contact contact);
    const std::optional<Contact>& contact() const { return _contact; }

    bool loaded() const { return _contact.has_value(); }
    QString initials() const;
    QString tint() const;
    QString name() const;
    bool isPrivate() const { return _contact && _contact->isPrivate(); }
    QString entityLine() const;
    QString companyLine() const;
    // Roles: key, number (formatted), label, flag.
    QAbstractListModel* numbers() { return &_numbers; }
    bool hasNumbers() const { return _numbers.count() > 0; }
    QStringList emails() const;
    QString address() const;
    // The formatted number of the number row `key`; none without that row.
    std::optional<QString> number(const QString& key) const;

private:
    std::optional<Contact> _contact;
    RowListModel _numbers;
};

}  // namespace vennari::contacts
