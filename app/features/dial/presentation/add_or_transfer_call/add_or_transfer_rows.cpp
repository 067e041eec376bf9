#include "app/features/dial/presentation/add_or_transfer_call/add_or_transfer_rows.h"

#include <algorithm>

#include "app/features/contacts/presentation/contact_rows.h"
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

// The first whole character of each trimmed name, as the contact lists draw them.
QString partyInitials(std::string_view firstName, std::string_view lastName) {
    return contacts::initialsOf(ascii::trim(firstName), ascii::trim(lastName));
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

PartyListModel::PartyListModel(QObject* parent)
    : RowListModel({"accessibleName", "initials", "tint", "name", "detail", "canAct", "actionLabel",
                    "actionIcon"},
                   parent) {}

void PartyListModel::setRows(const std::vector<PartyRow>& rows) {
    std::vector<Row> shown;
    shown.reserve(rows.size());
    for (const auto& row : rows)
        shown.push_back({{"key", row.key},
                         {"accessibleName", row.accessibleName},
                         {"initials", row.initials},
                         {"tint", row.tint},
                         {"name", row.name},
                         {"detail", row.detail},
                         {"canAct", row.canAct},
                         {"actionLabel", row.actionLabel},
                         {"actionIcon", row.actionIcon}});
    RowListModel::setRows(std::move(shown));
}

}  // namespace vennari::dial
