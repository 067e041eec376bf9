/*
 * Turns one history row, be it a direct call, a queue call or a voicemail, into the values its
 * actions pass on. The functions keep no state and work from their arguments alone. The mapped
 * contact's id is read through one helper throughout, and an empty id stands for "no contact";
 * queue rows also share one name rule, so the conversation and the contact page start from the
 * same name.
 */
#include "app/features/history/presentation/history_actions.h"

#include <algorithm>

#include "app/entities/models/contact.h"
#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::history {
namespace {

// The mapping and the id inside it can each be absent; both cases give the empty string.
std::string mappedId(const std::optional<ContactMapping>& mapping) {
    return mapping ? mapping->contactId.value_or("") : std::string();
}

// Plain ASCII ranges, so the result does not depend on the locale and the bytes of a multi-byte
// UTF-8 character do not count as letters.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A queue call's contact name, and its first two words when it is a real name (not "unknown",
// with a Latin letter).
struct QueueNames {
    std::string name;
    std::string first;
    std::string last;
};
// The row's own contactName wins whenever it is set, even to an empty text; the mapping's name is
// read only when the row has none.
QueueNames queueNames(const QueueCall& call) {
    QueueNames out;
    out.name = ascii::trim(call.contactName      ? *call.contactName
                           : call.contactMapping ? call.contactMapping->contactName.value_or("")
                                                 : std::string());
    // Lowered for the comparison only; the name handed out keeps its case.
    std::string lowered = out.name;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The name is still returned here, with first and last left empty: "+1 555" has no letter, so
    // it stays a name but gives no name parts.
    if (out.name.empty() || lowered == "unknown" ||
        std::none_of(out.name.begin(), out.name.end(), isLetter))
        return out;
    std::vector<std::string> words;
    std::string word;
    // The added space closes the last word. "Ana Maria Lopez" gives first "Ana" and last "Maria",
    // the third word being dropped; repeated spaces make no empty words.
    for (char c : out.name + " ") {
        if (c != ' ') {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is emptied before the next word.
            word.clear();
        }
    }
    out.first = words.empty() ? "" : words[0];
    out.last = words.size() >= 2 ? words[1] : "";
    return out;
}

// Without an id the result is JSON null, not an empty map; an empty name part leaves its key out.
Json contactExtra(const std::string& id, const std::string& first, const std::string& last) {
    if (id.empty())
        return nullptr;
    Json contact{{"id", id}};
    if (!first.empty())
        contact["firstName"] = first;
    if (!last.empty())
        contact["lastName"] = last;
    return Json{{"contact-details", contact}};
}

}  // namespace

Json directCallParticipant(const Call& call, DateTime now) {
    const std::string callee = call.calleePhoneNumber.value_or("");
    if (call.isInternalCall()) {
        const NameParts names = call.parseTeammateName();
        teammates::Teammate colleague;
        colleague.firstName = names.firstName;
        colleague.lastName = names.lastName;
        colleague.email = "";
        colleague.role = "Unknown";
        colleague.extension =
            PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(callee);
        colleague.createdAt = now;
        colleague.updatedAt = now;
        colleague.presenceStatus = teammates::TeammatePresenceStatus::NONE;
        return Participant::makeCallParticipant(colleague);
    }
    Contact contact;
    contact.phoneNumbers = {callee};
    // The mapping itself decides here, not its id: a mapping without an id still uses the call's
    // contact name, with an empty contact id. Without a mapping an inbound call reads "Unknown
    // Caller" and an outbound one "Unknown".
    if (!call.contactMapping) {
        contact.firstName = "Unknown";
        contact.lastName = call.isInbound() ? "Caller" : "";
    } else {
        const NameParts names = call.getContactName();
        contact.id = mappedId(call.contactMapping);
        contact.firstName = names.firstName;
        contact.lastName = names.lastName;
    }
    return Participant::makeCallParticipant(contact);
}

Json queueCallParticipant(const QueueCall& call) {
    Contact contact;
    contact.phoneNumbers = {call.contactNumber};
    const std::string id = mappedId(call.contactMapping);
    // Unlike the direct row, a mapping without an id counts as unknown here. A non-empty id also
    // proves that the mapping exists, which the next lines rely on when they read through it.
    if (!id.empty()) {
        contact.id = id;
        contact.firstName = call.contactMapping->contactName.value_or("");
        return Participant::makeCallParticipant(contact, call.contactNumber);
    }
    contact.firstName = "Unknown";
    contact.lastName = "";
    return Participant::makeCallParticipant(contact);
}

std::optional<Json> voicemailParticipant(const Voicemail& voicemail, DateTime now) {
    const std::string number = voicemail.callerId.value_or("");
    if (number.empty())
        return std::nullopt;
    const NameParts names = voicemail.getContactName();
    if (voicemail.contactMapping) {
        Contact contact;
        contact.id = mappedId(voicemail.contactMapping);
        contact.firstName = names.firstName;
        contact.lastName = names.lastName;
        contact.phoneNumbers = {number};
        return Participant::makeCallParticipant(contact);
    }
    // The length is taken from the voicemail's number, while the number handed on is callerId. A
    // number of 8 characters is an outside party; one of 7, or none at all, falls through to the
    // colleague below.
    if (voicemail.number && voicemail.number->size() >= 8)
        return Participant::makeCallParticipant(
            Json{{"number", number}, {"firstName", names.firstName}, {"lastName", names.lastName}});
    teammates::Teammate colleague;
    colleague.firstName = names.firstName;
    colleague.lastName = names.lastName;
    colleague.email = "";
    colleague.role = "agent";
    colleague.extension = number;
    colleague.createdAt = now;
    colleague.updatedAt = now;
    colleague.presenceStatus = teammates::TeammatePresenceStatus::NONE;
    return Participant::makeCallParticipant(colleague);
}

ConversationOfRow voicemailConversation(const Voicemail& voicemail) {
    std::string name =
        ascii::trim(voicemail.contactMapping ? voicemail.contactMapping->contactName.value_or("")
                                             : std::string());
    // The caller id's name steps in when the mapped name is missing or only blanks; it is taken as
    // it is, without trimming.
    if (name.empty())
        name = voicemail.callerIdName.value_or("");
    return {voicemail.callerId.value_or(""), mappedId(voicemail.contactMapping), name};
}

// Trimming removes the joining space when a part is missing: "Ana" with no last name gives "Ana",
// not "Ana ".
ConversationOfRow directCallConversation(const Call& call) {
    const NameParts names = call.getContactName();
    return {call.calleePhoneNumber.value_or(""), mappedId(call.contactMapping),
            ascii::trim(names.firstName + " " + names.lastName)};
}

ConversationOfRow queueCallConversation(const QueueCall& call) {
    return {call.contactNumber, mappedId(call.contactMapping), queueNames(call).name};
}

Json directCallDetailsExtra(const Call& call) {
    return Json{{"id", call.id},
                {"isQueueCall", false},
                {"isFromCallActivity", true},
                {"call_data", call.toJson()}};
}

Json queueCallDetailsExtra(const QueueCall& call) {
    // A queue row is identified by its interaction id, where a direct row uses the call's own id.
    return Json{{"id", call.interactionId},
                {"isFromCallActivity", true},
                {"isQueueCall", true},
                {"call_data", call.toJson()}};
}

Json directCallContactExtra(const Call& call) {
    const NameParts names = call.getContactName();
    return contactExtra(mappedId(call.contactMapping), names.firstName, names.lastName);
}

// A name that yields no parts, such as "unknown", leaves a contact map with the id alone.
Json queueCallContactExtra(const QueueCall& call) {
    const QueueNames names = queueNames(call);
    return contactExtra(mappedId(call.contactMapping), names.first, names.last);
}

}  // namespace vennari::history
