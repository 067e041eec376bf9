#pragma once
// Note: a call note as the call details show it. Immutable value; equality over its nine fields
// in the order sessionId, callCategory, notes, participantPhoneNumber, subject,
// interactionType, createdDateTime, vennariUser, contactId.
#include "app/entities/models/json_fields.h"

namespace vennari {

struct NoteChanges {
    OptText callCategory;
    OptText contactId;
    OptText createdDateTime;
    OptText notes;
    OptText participantPhoneNumber;
    OptText sessionId;
};

struct Note {
    std::string sessionId;
    OptText callCategory;
    OptText contactId;
    std::string notes;
    OptText participantPhoneNumber;
    OptText subject;
    std::string interactionType;  // "CallNotes", "Unknown", or empty
    std::string createdDateTime;  // ISO-8601 text
    OptText vennariUser;

    bool operator==(const Note&) const = default;
    // From the service's note record, taken as its JSON map: the interaction type's name (or the
    // empty text), the creation time as ISO-8601 text (now when the record has none).
    static Note fromGraphql(const Json& note);
    // The nine keys always, null when absent.
    Json toJson() const;
    Note copyWith(const NoteChanges& changes) const;
};

}  // namespace vennari
