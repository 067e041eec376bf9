// The rows of the contact and colleague lists as the views draw them: names, initials, colours,
// the second lines, the presence and which actions a row offers, all decided here so that the
// QML delegates only bind to roles. Each row is a map from role name to value (the roles of
// RowListModel). Stateless.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/entities/models/contact.h"
#include "app/entities/models/json_fields.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::contacts {

using Row = QVariantHash;

// The first character of each non-empty name, upper-cased ("" when both are empty).
QString initialsOf(std::string_view firstName, std::string_view lastName);
// A contact's avatar, in its row, its details and the call's contact sheet: the initials of its
// first and last names, and its colour (by its CRM link and entity) as "#AARRGGBB".
QString contactInitials(const Contact& contact);
QString contactTint(const Contact& contact);
// "AGENT" -> "Agent": lower-cased, then the first letter upper-cased.
std::string roleText(std::string_view role);

// What the signed-in user may do from a contact row.
struct ContactRights {
    bool smsAllowed = false;
    bool assistantEnabled = false;
    bool canCall = false;      // the application has a way to place the call
    bool canMessage = false;   // ... to open a conversation
    bool canInsights = false;  // ... to open the assistant's panel
};
// Roles: key, accessibleName, initials, tint, name, detail, callEnabled, messageEnabled,
// insightsShown, insightsEnabled, insightsMuted, insightsLabel.
Row contactRow(const Contact& contact, const ContactRights& rights);

// The participant a contact row's Call places: none when the contact has no number, or its
// typed phones were emptied.
std::optional<Json> contactCallParty(const Contact& contact);

// Where a contact's Message goes: the conversation with the first typed phone's number, or,
// without a number, a new conversation addressed to the contact. Texts left empty are not given.
struct ConversationTarget {
    std::string number;
    std::string contactId;
    std::string contactName;
    bool operator==(const ConversationTarget&) const = default;
};
// None when the contact has no typed phones.
std::optional<ConversationTarget> contactConversation(const Contact& contact);

// A colleague's call (the extension) and voicemail call ("*" + the extension, named
// "<first> <last> (Voicemail)"); none without an extension.
std::optional<Json> colleagueCallParty(const teammates::Teammate& teammate);
std::optional<Json> colleagueVoicemailParty(const teammates::Teammate& teammate);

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
// The same as the view's list.
QStringList emailList(const Contact& contact);
// The address lines joined by line breaks, or "-".
std::string addressText(const Contact& contact);
// One row per typed phone. Roles: key (the entry's index), number (formatted), label, flag
// (the country flag of the phone avatar; empty: the call icon).
std::vector<Row> phoneRows(const Contact& contact);

// The contact details screen's actions. `index` names an entry of the typed phones.
// Call from the action bar: the chosen entry's E.164 number, else its number; without a choice
// (one number) the participant builder's own first number. None without typed phones.
std::optional<Json> detailsCallParty(const Contact& contact, std::optional<size_t> index);
// A phone row's tap: that entry's E.164 number, else its number.
std::optional<Json> phoneRowParty(const Contact& contact, size_t index);
// Message: the entry's number, else its E.164 number; the name is the trimmed first and last
// names, else the company. None for an index outside the typed phones.
std::optional<ConversationTarget> detailsConversation(const Contact& contact, size_t index);
// How many typed phones the contact has (the action bar's N).
size_t typedPhoneCount(const Contact& contact);

// Who may change a contact from its details screen. A CRM contact is changed in its CRM, so
// both are granted; the product's own contacts by their creator, an administrator, or (edit
// only, and for shared ones delete stays with the creator of a private one) a supervisor of
// the contact's team.
struct ContactChangeRights {
    bool edit = false;
    bool remove = false;
    bool operator==(const ContactChangeRights&) const = default;
};
struct ContactChanger {
    std::string userId;
    std::vector<std::string> supervisedTeamIds;
    bool admin = false;
};
ContactChangeRights contactChangeRights(const Contact& contact, const ContactChanger& user);

// The colleague details screen's actions. `own` tells the colleague is the signed-in user.
bool colleagueCallable(const teammates::Teammate& teammate, bool own);
bool colleagueVoicemailable(const teammates::Teammate& teammate, bool own);
// The bar's Call: the extension, else the default number, else the first listed number; none
// when there is none. The participant builder needs an extension and throws without one.
std::optional<Json> colleagueDetailsCallParty(const teammates::Teammate& teammate);
// A number line's call: that number.
Json colleagueNumberParty(const teammates::Teammate& teammate, const std::string& number);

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
