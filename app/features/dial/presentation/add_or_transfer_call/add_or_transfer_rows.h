// The rows of the add-to-call and transfer lists as the views draw them, and the list model
// that carries them. A contact row can act only when the contact has a phone number; a
// colleague row when the colleague has an extension. Rows are decided here so that the QML
// delegates only bind to roles. UI thread (the model); the row builders are pure.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::dial {

// The action a list serves.
enum class CallNav { ADD_TO_CALL, TRANSFER_CALL };
// "CallNavEnum.ADD_TO_CALL", "CallNavEnum.TRANSFER_CALL".
std::string callNavText(CallNav nav);

struct PartyRow {
    QString key;             // the contact's or colleague's id
    QString accessibleName;  // "Contact list item <id>" / "Colleague list item <id>"
    QString initials;        // upper-cased, may be empty
    QColor tint;             // the avatar's fill
    QString name;
    QString detail;  // the formatted number, or role and extension
    bool canAct = false;
    QString actionLabel;  // "Add To call button" / "Transfer button"
    QString actionIcon;   // the kit icon name of the pill
    bool operator==(const PartyRow&) const = default;
};

// First character of the first name, then of the last name, each only when not empty (after
// trimming), upper-cased.
QString partyInitials(std::string_view firstName, std::string_view lastName);
// The first phone number, empty without one.
std::string firstPhoneNumber(const Contact& contact);

PartyRow contactPartyRow(const Contact& contact, CallNav nav);
PartyRow colleaguePartyRow(const teammates::Teammate& colleague, CallNav nav);
// Colleagues by first name, then last name (case-insensitive), ties in load order.
std::vector<teammates::Teammate> sortedColleagues(std::vector<teammates::Teammate> colleagues);

class PartyListModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KeyRole = RowListModel::KeyRole,
        AccessibleNameRole = FirstRole,
        InitialsRole,
        TintRole,
        NameRole,
        DetailRole,
        CanActRole,
        ActionLabelRole,
        ActionIconRole,
    };
    explicit PartyListModel(QObject* parent = nullptr);
    // Rows that keep their keys in order only change; a list that grows at its end inserts,
    // so the view keeps its scroll position through a load-more.
    void setRows(const std::vector<PartyRow>& rows);
};

}  // namespace vennari::dial
