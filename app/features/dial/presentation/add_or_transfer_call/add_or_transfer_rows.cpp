#include "app/features/dial/presentation/add_or_transfer_call/add_or_transfer_rows.h"

#include <algorithm>

#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial {

namespace {

std::string fullName(std::string_view first, std::string_view last) {
    return ascii::trim(std::string(first) + " " + std::string(last));
}

void setAction(PartyRow& row, CallNav nav) {
    const bool add = nav == CallNav::ADD_TO_CALL;
    row.actionLabel =
        add ? QStringLiteral("Add To call button") : QStringLiteral("Transfer button");
    row.actionIcon = add ? QStringLiteral("add") : QStringLiteral("transfer");
}

}  // namespace

std::string callNavText(CallNav nav) {
    return nav == CallNav::ADD_TO_CALL ? "CallNavEnum.ADD_TO_CALL" : "CallNavEnum.TRANSFER_CALL";
}

QString partyInitials(std::string_view firstName, std::string_view lastName) {
    std::string letters;
    for (auto name : {ascii::trim(firstName), ascii::trim(lastName)})
        if (!name.empty())
            letters += name.front();
    return QString::fromStdString(letters).toUpper();
}

std::string firstPhoneNumber(const Contact& contact) {
    return contact.phoneNumbers.empty() ? std::string() : contact.phoneNumbers.front();
}

PartyRow contactPartyRow(const Contact& contact, CallNav nav) {
    PartyRow row;
    row.key = QString::fromStdString(contact.id);
    row.accessibleName = QStringLiteral("Contact list item ") + QString::fromStdString(contact.id);
    const auto first = contact.firstName.value_or("");
    const auto last = contact.lastName.value_or("");
    row.initials = partyInitials(first, last);
    row.tint = QColor::fromRgb(ContactColor::getContactColor(contact.deeplinkUrl.value_or(""),
                                                             contact.entity.value_or("")));
    row.name = QString::fromStdString(fullName(first, last));
    const auto number = firstPhoneNumber(contact);
    row.detail = QString::fromStdString(PhoneNumberFormatter::formatPhoneNumber(number));
    row.canAct = !ascii::trim(number).empty();
    setAction(row, nav);
    return row;
}

PartyRow colleaguePartyRow(const teammates::Teammate& colleague, CallNav nav) {
    PartyRow row;
    row.key = QString::fromStdString(colleague.id);
    row.accessibleName =
        QStringLiteral("Colleague list item ") + QString::fromStdString(colleague.id);
    const auto first = colleague.firstName.value_or("");
    const auto last = colleague.lastName.value_or("");
    row.initials = partyInitials(first, last);
    row.tint = QColor::fromRgb(ContactColor::getContactColor("", ""));
    row.name = QString::fromStdString(fullName(first, last));
    const auto extension = ascii::trim(colleague.extension.value_or(""));
    QString detail;
    if (auto role = ascii::trim(colleague.role.value_or("")); !role.empty()) {
        // "AGENT" reads "Agent".
        detail = QString::fromStdString(role).toLower();
        detail[0] = detail[0].toUpper();
    }
    if (!extension.empty())
        detail += (detail.isEmpty() ? "" : " | ") + QStringLiteral("Ext: ") +
                  QString::fromStdString(extension);
    row.detail = detail;
    row.canAct = !extension.empty();
    setAction(row, nav);
    return row;
}

std::vector<teammates::Teammate> sortedColleagues(std::vector<teammates::Teammate> colleagues) {
    auto key = [](const teammates::Teammate& t) {
        return std::pair(QString::fromStdString(t.firstName.value_or("")).toLower(),
                         QString::fromStdString(t.lastName.value_or("")).toLower());
    };
    std::stable_sort(colleagues.begin(), colleagues.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return colleagues;
}

// ---- model ---------------------------------------------------------------------------------

int PartyListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant PartyListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size()))
        return {};
    const auto& row = _rows[size_t(index.row())];
    switch (role) {
        case KeyRole:
            return row.key;
        case AccessibleNameRole:
            return row.accessibleName;
        case InitialsRole:
            return row.initials;
        case TintRole:
            return row.tint;
        case NameRole:
            return row.name;
        case DetailRole:
            return row.detail;
        case CanActRole:
            return row.canAct;
        case ActionLabelRole:
            return row.actionLabel;
        case ActionIconRole:
            return row.actionIcon;
        default:
            return {};
    }
}

QHash<int, QByteArray> PartyListModel::roleNames() const {
    return {{KeyRole, "key"},
            {AccessibleNameRole, "accessibleName"},
            {InitialsRole, "initials"},
            {TintRole, "tint"},
            {NameRole, "name"},
            {DetailRole, "detail"},
            {CanActRole, "canAct"},
            {ActionLabelRole, "actionLabel"},
            {ActionIconRole, "actionIcon"}};
}

void PartyListModel::setRows(std::vector<PartyRow> rows) {
    const size_t old = _rows.size();
    const bool sameKeys = rows.size() >= old &&
                          std::equal(_rows.begin(), _rows.end(), rows.begin(),
                                     [](const auto& a, const auto& b) { return a.key == b.key; });
    if (!sameKeys) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        if (old != _rows.size())
            Q_EMIT countChanged();
        return;
    }
    for (size_t i = 0; i < old; ++i) {
        if (_rows[i] == rows[i])
            continue;
        _rows[i] = rows[i];
        const auto at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
    if (rows.size() > old) {
        beginInsertRows({}, int(old), int(rows.size()) - 1);
        _rows.insert(_rows.end(), std::make_move_iterator(rows.begin() + long(old)),
                     std::make_move_iterator(rows.end()));
        endInsertRows();
        Q_EMIT countChanged();
    }
}

}  // namespace vennari::dial
