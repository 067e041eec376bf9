/*
 * Turns contacts and colleagues into what the list and details screens draw, and into the targets
 * their call and message actions use. Optional fields are flattened to plain strings, trimmed or
 * joined as UTF-8 std::string, and converted to QString when they enter a row. The call functions
 * check that a number or extension is present where they need one, then hand over to
 * Participant::makeCallParticipant; an empty optional means the action is not available. A row's
 * enabled flags and the matching target functions test the same fields separately, so a change to
 * one condition has to be made in both. Nothing is kept between calls.
 */
#include "app/features/contacts/presentation/contact_rows.h"

#include <QColor>
#include <algorithm>

#include "app/components/kit_typeface.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/initial_util.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::contacts {
namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Makes an absent value and an empty one look the same. Code that must tell them apart has to test
// the optional itself, as colleagueRow does for the role.
std::string orEmpty(const std::optional<std::string>& s) {
    return s.value_or(std::string());
}

// An empty string gives an empty result: the size test keeps at(0) from being reached, and left(1)
// of nothing is nothing.
QString firstCharacter(const QString& s) {
    // A character outside the basic plane is two UTF-16 units; keep it whole.
    const qsizetype n = s.size() > 1 && s.at(0).isHighSurrogate() ? 2 : 1;
    return s.left(n);
}

// The trim removes the blank left over when one name is missing: "" and "Lee" give "Lee", not "
// Lee". Blanks inside the result stay.
std::string fullName(const std::string& first, const std::string& last) {
    return ascii::trim(first + " " + last);
}

}  // namespace

// Trimming comes after joining, so a name that starts with a blank adds no visible initial: " Ann"
// and "Lee" give "L".
QString initialsOf(std::string_view firstName, std::string_view lastName) {
    QString out;
    if (!firstName.empty())
        out += firstCharacter(q(firstName));
    if (!lastName.empty())
        out += firstCharacter(q(lastName));
    return out.trimmed().toUpper();
}

// Only the very first letter is raised, so "TEAM LEAD" becomes "Team lead". The rest is cut by the
// size of the first character, which may be two UTF-16 units, rather than by a fixed 1.
std::string roleText(std::string_view role) {
    QString text = q(role).toLower();
    if (!text.isEmpty())
        text = firstCharacter(text).toUpper() + text.mid(firstCharacter(text).size());
    return text.toStdString();
}

// Both sides are trimmed before the test, so a side of blanks counts as empty and leaves no
// dangling bar. With both empty the result is empty.
std::string joinedWithBar(const std::string& left, const std::string& right) {
    const std::string a = ascii::trim(left);
    const std::string b = ascii::trim(right);
    if (a.empty() || b.empty())
        return a.empty() ? b : a;
    return a + " | " + b;
}

QString contactInitials(const Contact& contact) {
    return initialsOf(orEmpty(contact.firstName), orEmpty(contact.lastName));
}

// fromRgba keeps the alpha part of the colour, which the eight-digit HexArgb name then writes out.
QString contactTint(const Contact& contact) {
    return QColor::fromRgba(
               ContactColor::getContactColor(orEmpty(contact.deeplinkUrl), orEmpty(contact.entity)))
        .name(QColor::HexArgb);
}

// Call and message depend on different lists. A contact with an entry in phoneNumbers and no typed
// list can be called but not messaged; with an empty typed list it can be neither.
Row contactRow(const Contact& contact, const ContactRights& rights) {
    const std::string first = orEmpty(contact.firstName);
    const std::string last = orEmpty(contact.lastName);
    // An absent typed-phone list does not block a call; an empty one does.
    const bool hasPhones = contact.phones && !contact.phones->empty();
    const bool phonesNotEmptied = !contact.phones || !contact.phones->empty();
    // Steers the label alone. With the assistant off, a contact with typed phones still has
    // insightsEnabled set if the right is granted, but it is drawn muted and labelled "not
    // enabled".
    const bool insightsOn = rights.assistantEnabled && hasPhones;
    const std::string insights =
        (insightsOn ? "Zaderarid Insights for " : "Zaderarid Insights (not enabled) for ") + first +
        " " + last;

    Row row;
    row["key"] = q(contact.id);
    row["accessibleName"] = q("Contact list item " + contact.id);
    row["initials"] = contactInitials(contact);
    row["tint"] = contactTint(contact);
    row["name"] = q(fullName(first, last));
    row["detail"] = q(joinedWithBar(orEmpty(contact.type), orEmpty(contact.entity)));
    row["callEnabled"] = rights.canCall && !contact.phoneNumbers.empty() && phonesNotEmptied;
    row["messageEnabled"] = rights.canMessage && hasPhones && rights.smsAllowed;
    row["insightsShown"] = rights.canInsights;
    row["insightsEnabled"] = rights.canInsights && hasPhones;
    row["insightsMuted"] = !rights.assistantEnabled;
    // The trim drops the blanks that would end the label when the last name is missing.
    row["insightsLabel"] = q(ascii::trim(insights));
    return row;
}

// Repeats the data half of contactRow's callEnabled test, without the right to call, so an enabled
// button gets a participant.
std::optional<Json> contactCallParty(const Contact& contact) {
    if (contact.phoneNumbers.empty() || (contact.phones && contact.phones->empty()))
        return std::nullopt;
    return Participant::makeCallParticipant(contact);
}

std::optional<ConversationTarget> contactConversation(const Contact& contact) {
    if (!contact.phones || contact.phones->empty())
        return std::nullopt;
    ConversationTarget target;
    // The first entry may itself be null. The target is then still returned, with an empty number,
    // and stands for a new conversation.
    if (const auto& first = contact.phones->front()) {
        const std::string number = first->number.value_or("");
        // The plain number is preferred here and the E.164 one is the fallback, the reverse of
        // e164First, which serves calls.
        target.number = number.empty() ? first->e164number.value_or("") : number;
    }
    target.contactId = contact.id;
    target.contactName = fullName(orEmpty(contact.firstName), orEmpty(contact.lastName));
    return target;
}

std::optional<Json> colleagueCallParty(const teammates::Teammate& teammate) {
    if (teammate.extension.value_or("").empty())
        return std::nullopt;
    return Participant::makeCallParticipant(teammate);
}

// Starts from the ordinary call party and overwrites the number and the name. Extension "204"
// gives "*204" under both number keys, so neither still points at the colleague's own line.
std::optional<Json> colleagueVoicemailParty(const teammates::Teammate& teammate) {
    auto party = colleagueCallParty(teammate);
    if (!party)
        return std::nullopt;
    // The extension can be dereferenced because colleagueCallParty returns nothing when it is
    // absent or empty.
    const std::string box = "*" + *teammate.extension;
    (*party)["number"] = box;
    (*party)["e164phoneOrExtension"] = box;
    (*party)["displayName"] =
        orEmpty(teammate.firstName) + " " + orEmpty(teammate.lastName) + " (Voicemail)";
    return party;
}

size_t typedPhoneCount(const Contact& contact) {
    return contact.phones ? contact.phones->size() : 0;
}

namespace {
// Covers three cases with one null result: no list, an index past its end, and a null entry. The
// pointer refers into the contact, so it must not outlive the contact or a change to its list.
const NonCrmPhonesTypes* typedPhone(const Contact& contact, size_t index) {
    if (!contact.phones || index >= contact.phones->size() || !(*contact.phones)[index])
        return nullptr;
    return &*(*contact.phones)[index];
}
// An E.164 number that is present but empty falls through to the plain number, just like an absent
// one.
std::string e164First(const NonCrmPhonesTypes& phone) {
    const std::string e164 = phone.e164number.value_or("");
    return e164.empty() ? phone.number.value_or("") : e164;
}
}  // namespace

std::optional<Json> detailsCallParty(const Contact& contact, std::optional<size_t> index) {
    if (typedPhoneCount(contact) == 0)
        return std::nullopt;
    // No index means no choice was made, which differs from index 0: the builder then picks the
    // number, while an index goes through phoneRowParty and can yield none for a null or
    // numberless entry.
    if (!index)
        return Participant::makeCallParticipant(contact);
    return phoneRowParty(contact, *index);
}

std::optional<Json> phoneRowParty(const Contact& contact, size_t index) {
    const auto* phone = typedPhone(contact, index);
    if (!phone)
        return std::nullopt;
    const std::string number = e164First(*phone);
    if (number.empty())
        return std::nullopt;
    return Participant::makeCallParticipant(contact, number);
}

// A null entry at a valid index still gives a target, with an empty number, whereas phoneRowParty
// returns none for it.
std::optional<ConversationTarget> detailsConversation(const Contact& contact, size_t index) {
    if (!contact.phones || index >= contact.phones->size())
        return std::nullopt;
    ConversationTarget target;
    if (const auto* phone = typedPhone(contact, index)) {
        const std::string number = phone->number.value_or("");
        target.number = number.empty() ? phone->e164number.value_or("") : number;
    }
    target.contactId = contact.id;
    // Each name is trimmed before joining, so "Ann " and " Lee" give "Ann Lee" without the inner
    // blanks fullName would keep. The outer trim handles a missing name.
    target.contactName = ascii::trim(ascii::trim(orEmpty(contact.firstName)) + " " +
                                     ascii::trim(orEmpty(contact.lastName)));
    if (target.contactName.empty())
        target.contactName = ascii::trim(orEmpty(contact.companyName));
    return target;
}

bool colleagueCallable(const teammates::Teammate& teammate, bool own) {
    const bool hasDefault =
        teammate.defaultPhoneNumber && !teammate.defaultPhoneNumber->number.empty();
    const bool hasListed = teammate.phoneNumbers && !teammate.phoneNumbers->empty();
    return !own && (!orEmpty(teammate.extension).empty() || hasDefault || hasListed);
}

bool colleagueVoicemailable(const teammates::Teammate& teammate, bool own) {
    return !own && !orEmpty(teammate.extension).empty();
}

// Each source is tried only while the number is still empty. With no extension, an empty default
// and "5550100" listed first, the call goes to "5550100"; later listed numbers are not tried.
std::optional<Json> colleagueDetailsCallParty(const teammates::Teammate& teammate) {
    std::string number = orEmpty(teammate.extension);
    if (number.empty() && teammate.defaultPhoneNumber)
        number = teammate.defaultPhoneNumber->number;
    if (number.empty() && teammate.phoneNumbers && !teammate.phoneNumbers->empty())
        number = teammate.phoneNumbers->front().number;
    if (number.empty())
        return std::nullopt;
    return Participant::makeCallParticipant(teammate, number);
}

Json colleagueNumberParty(const teammates::Teammate& teammate, const std::string& number) {
    return Participant::makeCallParticipant(teammate, number);
}

QString presenceCode(teammates::TeammatePresenceStatus status) {
    using S = teammates::TeammatePresenceStatus;
    switch (status) {
        case S::AVAILABLE:
            return QStringLiteral("available");
        case S::BUSY:
            return QStringLiteral("busy");
        default:
            return QStringLiteral("offline");
    }
}

// Built from presenceCode, so a status added there gets its text here as well, as long as the code
// is the lower-case form of the text.
QString presenceText(teammates::TeammatePresenceStatus status) {
    const QString code = presenceCode(status);
    return code.left(1).toUpper() + code.mid(1);
}

Row colleagueRow(const teammates::Teammate& teammate, const std::string& ownUserId, bool canCall) {
    const std::string first = orEmpty(teammate.firstName);
    const std::string last = orEmpty(teammate.lastName);
    Row row;
    row["key"] = q(teammate.id);
    row["initials"] = q(initialUtil(teammate.firstName, teammate.lastName));
    row["presence"] = presenceCode(teammate.presenceStatus);
    row["presenceText"] = presenceText(teammate.presenceStatus);
    // Both names as stored, so a missing last name still leaves the blank.
    row["name"] = q(first + " " + last);
    // Follows whether a role is stored, not whether it has text. The detail string is filled in
    // either way.
    row["hasDetail"] = teammate.role.has_value();
    row["detail"] = q(roleText(orEmpty(teammate.role)) + " • Ext: " + orEmpty(teammate.extension));
    row["showActions"] = canCall && teammate.extension.has_value() &&
                         (ownUserId.empty() || teammate.id != ownUserId);
    return row;
}

QString noColleaguesText(const std::string& search) {
    if (search.empty())
        return QStringLiteral("No colleagues found");
    return QStringLiteral("No colleagues found matching \"%1\"").arg(q(search));
}

std::string titledName(const Contact& contact) {
    const std::string first = orEmpty(contact.firstName);
    const std::string last = orEmpty(contact.lastName);
    const std::string title = orEmpty(contact.title);
    if (title.empty())
        return ascii::trim(first + " " + last);
    // A period anywhere in the title counts as its own punctuation, so "Dr." takes a plain blank
    // and "Dr" takes ". ", and both give "Dr. Ann Lee".
    const char* joint = title.find('.') != std::string::npos ? " " : ". ";
    return ascii::trim(title + joint + first + " " + last);
}

std::string entityLine(const Contact& contact) {
    const std::string entity = orEmpty(contact.entity);
    if (entity.empty())
        return {};
    const std::string type = orEmpty(contact.type);
    // The type is compared exactly, including case. A private contact without a creator's name
    // shows just the entity, because joinedWithBar drops the bar.
    if (type == "Private")
        return joinedWithBar(entity, orEmpty(contact.createdByUserName));
    if (type == "Shared")
        return entity + " (" + type + ")";
    return entity;
}

std::string companyLine(const Contact& contact) {
    // No company: no line, rather than a label over a dash.
    const std::string company = ascii::trim(orEmpty(contact.companyName));
    return company.empty() ? std::string() : "Company | " + company;
}

// A non-empty list wins outright: the single address is not merged into it.
std::vector<std::string> emailsOf(const Contact& contact) {
    if (!contact.emails.empty())
        return contact.emails;
    const std::string one = orEmpty(contact.emailAddress);
    if (one.empty())
        return {};
    return {one};
}

QStringList emailList(const Contact& contact) {
    QStringList out;
    for (const auto& email : emailsOf(contact))
        out.push_back(q(email));
    return out;
}

std::string addressText(const Contact& contact) {
    std::string out;
    if (contact.address)
        for (const auto* part : {&contact.address->address1, &contact.address->address2,
                                 &contact.address->city, &contact.address->zipCode}) {
            const std::string text = orEmpty(*part);
            if (text.empty())
                continue;
            // The break goes before a part, and only once something has been written, so skipped
            // parts leave no blank lines: "1 Main St", "", "Springfield", "" give two lines.
            if (!out.empty())
                out += "\n";
            out += text;
        }
    return out.empty() ? std::string("-") : out;
}

std::vector<Row> phoneRows(const Contact& contact) {
    std::vector<Row> rows;
    if (!contact.phones)
        return rows;
    for (size_t i = 0; i < contact.phones->size(); ++i) {
        const auto& phone = (*contact.phones)[i];
        // Null entries get no row but still use up their index. For a list of number, null, number
        // the keys are "0" and "2", which keeps a key usable as the index phoneRowParty expects.
        if (!phone)
            continue;
        const std::string number = phone->e164number.value_or(phone->number.value_or(""));
        Row row;
        row["key"] = QString::number(i);  // the entry's place among the typed phones
        row["number"] = q(PhoneNumberFormatter::formatPhoneNumber(number));
        row["label"] = q(orEmpty(phone->name));
        // The flag is looked up from the number before formatting, not from the displayed text.
        row["flag"] = q(kitFlagOfNumber(number));
        rows.push_back(std::move(row));
    }
    return rows;
}

QString detailInitials(const teammates::Teammate& teammate) {
    return initialsOf(orEmpty(teammate.firstName), orEmpty(teammate.lastName));
}

std::string teammateName(const teammates::Teammate& teammate) {
    return fullName(orEmpty(teammate.firstName), orEmpty(teammate.lastName));
}

std::vector<Row> teammateNumberRows(const teammates::Teammate& teammate) {
    std::vector<Row> rows;
    if (!teammate.phoneNumbers)
        return rows;
    for (const auto& phone : *teammate.phoneNumbers) {
        Row row;
        // The size is read before the row is added, so keys run from 0; no entry is skipped here,
        // so they match the places in phoneNumbers.
        row["key"] = QString::number(rows.size());
        row["number"] = q(PhoneNumberFormatter::formatPhoneNumber(phone.number));
        row["label"] =
            rows.empty() ? QStringLiteral("Main number") : QStringLiteral("Additional number");
        rows.push_back(std::move(row));
    }
    return rows;
}

ContactChangeRights contactChangeRights(const Contact& contact, const ContactChanger& user) {
    if (contact.isCRM())
        return {true, true};
    // The empty-id test keeps a user without an id from counting as the creator of a contact whose
    // stored creator id is empty. The team test below excludes an empty team id for the same
    // reason.
    const bool creator = !user.userId.empty() && contact.createdByUserId == user.userId;
    const bool supervisor = contact.teamId && !contact.teamId->empty() &&
                            std::find(user.supervisedTeamIds.begin(), user.supervisedTeamIds.end(),
                                      *contact.teamId) != user.supervisedTeamIds.end();
    // The first value is edit, the second remove. The creator of a contact that is not private may
    // edit but not remove it, and a supervisor who is neither creator nor administrator gets edit
    // alone.
    return {user.admin || creator || supervisor, user.admin || (creator && contact.isPrivate())};
}

}  // namespace vennari::contacts
