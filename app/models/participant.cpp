/*
 * Turns contacts and other JSON parties into Participant records and back, and builds the JSON map
 * a call is placed with. A record is filled by reachedAt and the factories on top of it, or read
 * from a map through participantTable, whose rows tie a JSON key to a field or to read and write
 * functions. The makeCallParticipant overloads first settle which number to dial, then hand it to
 * callParticipantMap, which lays out the map by hand instead of using the table.
 * Contact::fromParticipant goes the other way and makes a contact from a record.
 */
#include "app/models/participant.h"

#include <cstdio>
#include <random>

#include "app/entities/models/json_table.h"
#include "app/utils/ascii_text.h"
#include "app/utils/initial_util.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

using namespace json_fields;

// Random (version 4) UUID as lower-case text. The generator belongs to the thread, so concurrent
// calls share no state and need no lock.
std::string uuidV4() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> dist;
    std::uint64_t hi = dist(gen), lo = dist(gen);
    // The version digit opens the third group and the variant bits open the fourth: random groups
    // ffff and ffff become 4fff and bfff.
    hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", unsigned(hi >> 32),
                  unsigned((hi >> 16) & 0xFFFF), unsigned(hi & 0xFFFF), unsigned(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return buf;
}

using namespace field;

// Upper-casing first lets both spellings in use match: "Contact" as writeType puts it and
// "CONTACT" as callParticipantMap does. Unknown text reads as Anonymous.
void readType(const Json& m, const char* key, Participant& p) {
    const std::string type = ascii::upper(textOr(m, key, "anonymous"));
    p.participantType = type == "CONTACT"       ? ParticipantTypeEnum::Contact
                        : type == "TEAMMATE"    ? ParticipantTypeEnum::Teammate
                        : type == "VENNARIUSER" ? ParticipantTypeEnum::VennariUser
                                                : ParticipantTypeEnum::Anonymous;
}
void writeType(Json& m, const char* key, const Participant& p) {
    m[key] = participantTypeName(p.participantType);
}

// The shown form always follows the number read, whatever the map says.
void readFormatted(const Json& m, const char*, Participant& p) {
    p.formattedPhoneNumber = PhoneNumberFormatter::formatPhoneNumber(textOr(m, "number", ""));
}

// Paired with no reader in the table, so this key only carries a copy of number outwards.
void writeNumber(Json& m, const char* key, const Participant& p) {
    m[key] = p.number;
}

// Written from the data's own link (null without one), not from the field.
void writeDeeplink(Json& m, const char* key, const Participant& p) {
    // Starting from null keeps the key in the output when data is absent, is not an object or has
    // no such entry.
    Json link = nullptr;
    if (p.data && p.data->is_object()) {
        const auto it = p.data->find(key);
        if (it != p.data->end())
            link = *it;
    }
    m[key] = link;
}

const JsonTable<Participant>& participantTable() {
    using P = Participant;
    // Built on the first call and shared afterwards. readFormatted takes "number" from the map and
    // not from the record, so its row may stand before the one that fills number.
    static const JsonTable<P> t =
        JsonTable<P>()
            .add("formattedPhoneNumber", &P::formattedPhoneNumber, 0, readFormatted)
            .hook("participantType", readType, writeType)
            .add("number", &P::number)
            .hook("e164phoneOrExtension", nullptr, writeNumber)
            .add("firstName", &P::firstName)
            .add("lastName", &P::lastName)
            .add("id", &P::id)
            .add("imageUrl", &P::imageUrl, emptyIfAbsent)
            .add("deeplinkUrl", &P::deeplinkUrl, emptyIfAbsent, nullptr, writeDeeplink)
            .add("externalContactId", &P::externalContactId, emptyIfAbsent)
            .add("data", &P::data, omitAbsent)
            .add("entity", &P::entity, notWritten);
    return t;
}

}  // namespace

// The names arrive as Json so that a caller can choose null over empty text: the teammate overload
// goes through orNull, the contact overload passes "".
Json participant_detail::callParticipantMap(const std::string& dialled, ParticipantTypeEnum type,
                                            Json firstName, Json lastName,
                                            const std::string& externalContactId,
                                            const std::string& id, const OptText& entity,
                                            Json data) {
    const std::string cleaned =
        PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(dialled);
    // Counts characters of the cleaned text, not of the input: "1234" is shown as "Ext: 1234",
    // while seven characters or more go to the formatter. Participant::fromJson does not keep this
    // text but formats number again.
    const std::string formatted =
        cleaned.size() < 7 ? "Ext: " + cleaned : PhoneNumberFormatter::formatPhoneNumber(cleaned);
    Json m = Json::object();
    m["number"] = cleaned;
    m["e164phoneOrExtension"] = cleaned;
    m["formattedPhoneNumber"] = formatted;
    m["data"] = std::move(data);
    m["participantType"] = ascii::upper(participantTypeName(type));
    m["firstName"] = firstName;
    m["lastName"] = lastName;
    m["externalContactId"] = externalContactId;
    m["id"] = id;
    m["entity"] = orNull(entity);
    return m;
}

// Without a default label a compiler can warn about an enumerator that has no case; Anonymous
// shares the final return.
std::string participantTypeName(ParticipantTypeEnum t) {
    switch (t) {
        case ParticipantTypeEnum::Contact:
            return "Contact";
        case ParticipantTypeEnum::Teammate:
            return "Teammate";
        case ParticipantTypeEnum::VennariUser:
            return "VennariUser";
        case ParticipantTypeEnum::Anonymous:
            break;
    }
    return "Anonymous";
}

// Trimming drops the joining space when a name is missing: "" and "Lee" give "Lee".
std::string Participant::fullName() const {
    return ascii::trim(firstName + " " + lastName);
}

OptText Participant::initials() const {
    if (firstName.empty() || lastName.empty())
        return std::nullopt;
    return initialUtil(firstName, lastName);
}

// An anonymous party can carry an id too, such as the UUID makeCallParticipant invents, and that
// id belongs to no contact record.
OptText Participant::contactRecordId() const {
    if (participantType == ParticipantTypeEnum::Anonymous)
        return std::nullopt;
    return id;
}

// Carries over names, entity and link but neither id nor number, and gives nothing when no name
// can be found.
std::optional<Contact> Participant::asPlaceholderContact() const {
    std::string first = ascii::trim(firstName), last = ascii::trim(lastName);
    // The names in data count only when both own names are blank; with just a first name, the last
    // name stays empty even if data has one.
    if (first.empty() && last.empty() && data && data->is_object()) {
        // Null or non-string entries count as missing, since get<std::string> would throw on them.
        auto entry = [this](const char* key) {
            const auto it = data->find(key);
            return it != data->end() && it->is_string() ? ascii::trim(it->get<std::string>())
                                                        : std::string();
        };
        first = entry("firstName");
        last = entry("lastName");
    }
    if (first.empty() && last.empty())
        return std::nullopt;
    Contact c;
    c.firstName = first;
    c.lastName = last;
    c.entity = entity;
    c.deeplinkUrl = deeplinkUrl;
    return c;
}

Participant Participant::fromJson(const Json& m) {
    return participantTable().read(m);
}

Json Participant::toJson() const {
    return participantTable().write(*this);
}

Participant Participant::reachedAt(const std::string& dialled, const OptText& firstName,
                                   const OptText& lastName, std::string id,
                                   ParticipantTypeEnum type) {
    Participant p;
    p.number = PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(dialled);
    // Formats the cleaned number, as readFormatted does when the record comes back from JSON.
    p.formattedPhoneNumber = PhoneNumberFormatter::formatPhoneNumber(p.number);
    p.firstName = firstName.value_or("");
    p.lastName = lastName.value_or("");
    p.id = std::move(id);
    p.participantType = type;
    return p;
}

Participant Participant::fromContact(const Contact& contact,
                                     std::optional<std::string> remoteIdentify) {
    // Tested before remoteIdentify is looked at, so a contact without numbers throws even when
    // another number is given; it also makes front() below valid.
    if (contact.phoneNumbers.empty())
        throw ParticipantArgumentError("Contact must have at least one phone number");
    const std::string dialled =
        remoteIdentify && !remoteIdentify->empty() ? *remoteIdentify : contact.phoneNumbers.front();
    Participant p = reachedAt(dialled, contact.firstName, contact.lastName, contact.id,
                              ParticipantTypeEnum::Contact);
    p.entity = contact.entity;
    p.deeplinkUrl = contact.deeplinkUrl;
    p.externalContactId = contact.externalContactId;
    // toJson takes the deeplink from this copy, not from the field set above.
    p.data = contact.toJson();
    return p;
}

Json Participant::makeCallParticipant(const Contact& contact, std::string_view number) {
    std::string dialled(number);
    if (dialled.empty()) {
        // Only the first entry of phones is considered, its e164number before its number. If it is
        // null or has neither, phoneNumbers is next and later entries of phones are passed over.
        const NonCrmPhonesTypes* first =
            contact.phones && !contact.phones->empty() && contact.phones->front()
                ? &*contact.phones->front()
                : nullptr;
        if (first && first->e164number)
            dialled = *first->e164number;
        else if (first && first->number)
            dialled = *first->number;
        else if (!contact.phoneNumbers.empty())
            dialled = contact.phoneNumbers.front();
    }
    // Built through fromContact, so a contact without phone numbers fails here as there.
    Json data = fromContact(contact).toJson();
    // The nested data was built from the contact's first phone number, so its "number" can differ
    // from the dialled one in the outer map.
    return participant_detail::callParticipantMap(
        dialled, ParticipantTypeEnum::Contact, contact.firstName.value_or(""),
        contact.lastName.value_or(""), contact.externalContactId.value_or(""), contact.id,
        contact.entity, std::move(data));
}

Json Participant::makeCallParticipant(const Json& party, std::string_view number) {
    std::string dialled(number);
    if (dialled.empty() && party.is_object()) {
        const auto it = party.find("number");
        if (it != party.end() && it->is_string())
            dialled = it->get<std::string>();
    }
    // Names inside the party are not lifted out; they travel in data, where asPlaceholderContact
    // can find them. The id is new on each call, so it cannot be used to recognise the same party
    // twice.
    return participant_detail::callParticipantMap(dialled, ParticipantTypeEnum::Anonymous, "", "",
                                                  "", uuidV4(), std::nullopt, party);
}

// Beside Participant, so that the contact entity does not reach up to it.
Contact Contact::fromParticipant(const Participant& p) {
    Contact c;
    c.id = p.id.value_or("");
    c.firstName = p.firstName;
    c.lastName = p.lastName;
    // Fixed text, whatever entity the participant had.
    c.entity = "Contact";
    c.defaultContact = false;
    c.updatedAt = nowDateTime();
    // Both lists receive the number because makeCallParticipant looks at phones first and
    // fromContact at phoneNumbers.
    if (!p.number.empty()) {
        c.phoneNumbers = {p.number};
        NonCrmPhonesTypes primary;
        primary.name = "primary";
        primary.number = p.number;
        primary.e164number = p.number;
        c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{primary};
    }
    return c;
}

}  // namespace vennari
