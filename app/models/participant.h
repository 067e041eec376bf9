#pragma once
// Participant: one party of a call, to place or on screen. A plain record built once; travels
// between views, the call state holder and the call layer as its JSON map.
#include <stdexcept>

#include "app/entities/models/contact.h"
// Complete, so that a JSON party never looks convertible to a teammate in overload resolution.
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari {

enum class ParticipantTypeEnum { Contact, Teammate, VennariUser, Anonymous };

std::string participantTypeName(ParticipantTypeEnum t);

// The factories' own failures ("Contact must have at least one phone number").
struct ParticipantArgumentError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

class Participant {
public:
    std::string firstName;
    std::string lastName;
    std::string number;  // cleaned for dialling
    ParticipantTypeEnum participantType = ParticipantTypeEnum::Anonymous;
    std::string formattedPhoneNumber;
    OptText id;
    OptText imageUrl;
    OptText entity;
    OptText deeplinkUrl;
    OptText externalContactId;
    std::optional<Json> data;  // the JSON of what the participant was made from

    std::string fullName() const;
    // Both first letters upper-cased when both names are non-empty.
    OptText initials() const;
    OptText contactRecordId() const;
    std::optional<Contact> asPlaceholderContact() const;

    static Participant fromJson(const Json& map);
    Json toJson() const;
    // The dialled value is remoteIdentify when given and non-empty, else the first phone number.
    static Participant fromContact(const Contact& contact,
                                   std::optional<std::string> remoteIdentify = std::nullopt);

    // The teammate factories live in participant_teammate.cpp. Fails without an extension
    // ("Teammate must have at least one phone number").
    static Participant fromTeammate(const teammates::Teammate& teammate);
    // Dials the extension, else the first listed number, else nothing; never fails.
    static Participant fromTeammateByNumber(const teammates::Teammate& teammate);

    // What the contact and teammate factories set alike: the party reached at `dialled` (cleaned
    // for dialling, formatted for showing), its names (empty when absent), id and type.
    static Participant reachedAt(const std::string& dialled, const OptText& firstName,
                                 const OptText& lastName, std::string id, ParticipantTypeEnum type);

    // Participant JSON for a call about to be placed or transferred.
    static Json makeCallParticipant(const Contact& contact, std::string_view number = {});
    static Json makeCallParticipant(const teammates::Teammate& teammate,
                                    std::string_view number = {});
    // Any other party: a map with a "number" entry (or anything else, which dials nothing).
    static Json makeCallParticipant(const Json& party, std::string_view number = {});
};

namespace participant_detail {
// The participant JSON of makeCallParticipant: the dialled value is cleaned for dialling and
// shown as "Ext: " and the number when shorter than 7 characters.
Json callParticipantMap(const std::string& dialled, ParticipantTypeEnum type, Json firstName,
                        Json lastName, const std::string& externalContactId, const std::string& id,
                        const OptText& entity, Json data);
}  // namespace participant_detail

}  // namespace vennari
