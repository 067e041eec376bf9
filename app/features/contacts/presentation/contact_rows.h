// The rows of the contact and colleague lists as the views draw them: names, initials, colours,
// the second lines, the presence and which actions a row offers, all decided here so that the
// QML delegates only bind to roles. Each row is a map from role name to value (the roles of
// history::RowListModel). Stateless.
#pragma once

#include <QString>
#include <QVariantHash>
#include <string>
#include <string_view>
#include <vector>

#include "app/entities/models/contact.h"
#include "app/features/contacts/teammates/domain/entities/teammate.h"

namespace vennari::contacts {

using Row = QVariantHash;

// The first character of each non-empty name, upper-cased ("" when both are empty).
QString initialsOf(std::string_view firstName, std::string_view lastName);
// "AGENT" -> "Agent": lower-cased, then the first letter upper-cased.
std::string roleText(std::string_view role);

// What the signed-in user may do from a contact row.
struct ContactRights {
    bool smsAllowed = false;
    bool assistantEnabled = false;
    bool canCall = false;  // the application has a way to place the call
};
// Roles: key, accessibleName, initials, tint, name, detail, callEnabled, messageEnabled,
// insightsEnabled, insightsMuted, insightsLabel.
Row contactRow(const Contact& contact, const ContactRights& rights);

// "available", "busy" or "offline" (an unknown presence draws as offline).
QString presenceCode(teammates::TeammatePresenceStatus status);
// "Available", "Busy" or "Offline".
QString presenceText(teammates::TeammatePresenceStatus status);

// Roles: key, initials, presence, presenceText, name, detail, hasDetail, showActions.
// `ownUserId` is the stored user's id (empty when none is stored: every row gets its actions);
// `canCall` tells whether the application has a way to place the call.
Row colleagueRow(const teammates::Teammate& teammate, const std::string& ownUserId, bool canCall);

// The contact details screen's texts.
// The full name with its title: "Dr. Ann Lee", "Dr. Ann Lee" for the title "Dr", trimmed at
// the ends only.
std::string titledName(const Contact& contact);
// "Lead | Ann Lee" for a private contact, "Local (Shared)" for a shared one, else the entity;
// empty without an entity.
std::string entityLine(const Contact& contact);
// "<left> | <right>", or the one that is not empty (after trimming) without the bar.
std::string joinedWithBar(const std::string& left, const std::string& right);
// "Company | Acme", or "Company | -" without a company name.
std::string companyLine(const Contact& contact);
// The e-mail addresses: `emails`, else the one `emailAddress`.
std::vector<std::string> emailsOf(const Contact& contact);
// The address lines joined by line breaks, or "-".
std::string addressText(const Contact& contact);
// One row per typed phone. Roles: key, number (formatted), label.
std::vector<Row> phoneRows(const Contact& contact);

// The colleagues list's empty message: "No colleagues found" or, for a search,
// "No colleagues found matching "<text>"".
QString noColleaguesText(const std::string& search);

// The colleague details screen's texts.
// The first character of each name (absent names as empty), trimmed and upper-cased.
QString detailInitials(const teammates::Teammate& teammate);
// First and last name, trimmed.
std::string teammateName(const teammates::Teammate& teammate);
// One row per listed number: "Main number" for the first, "Additional number" for the others.
// Roles: key, number (formatted), label.
std::vector<Row> teammateNumberRows(const teammates::Teammate& teammate);

}  // namespace vennari::contacts
