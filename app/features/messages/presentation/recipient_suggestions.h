// A new message's recipient suggestions and their contact resolution, worked out from the
// contacts a search found and the stored conversations: one suggestion per number of a contact
// (contacts without numbers or with a masked first name left out), ranked by how the query
// meets the name or the number, then default contacts, then the most recent conversation, then
// the name; and the contact a chosen number belongs to. A number belongs to a contact only when
// the two are the same full number (the holder's rule), never on a shared tail of digits: the
// tail of a number in one country is a whole other number in another. Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/entities/models/thread.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::messages {

struct RecipientChip {
    std::string id;        // the contact id; empty for a typed number
    std::string title;     // the name shown, else the formatted number
    std::string subtitle;  // the number as stored or typed
    std::string firstName, lastName, type, entity;
    std::vector<std::string> emails;
    // The non-empty of type and entity, joined with " | ".
    std::string typeEntityLabel() const;
    bool operator==(const RecipientChip&) const = default;
};

struct ContactPick {
    std::string id;
    std::string name;
    bool operator==(const ContactPick&) const = default;
};

struct Suggestions {
    std::vector<graphql::Contact> kept;  // the contacts the chips come from
    std::vector<RecipientChip> chips;    // in the order they are offered
};

// First and last name joined with a blank, trimmed.
std::string contactDisplayName(const graphql::Contact& contact);

Suggestions suggestionsOf(const std::vector<graphql::Contact>& found, const std::string& query,
                          const std::vector<Thread>& threads);

// At least 7 digits.
bool isCompleteNumber(const std::string& phone);

// The contacts of `cache` that have a display name and the number, in cache order.
std::vector<graphql::Contact> contactsWithNumber(const std::vector<graphql::Contact>& cache,
                                                 const std::string& phone);

// The contact the number belongs to among `cache`: the default one, else the one with the most
// recent conversation, else the first; none when the number is not complete or none has it.
std::optional<ContactPick> localContactFor(const std::vector<graphql::Contact>& cache,
                                           const std::vector<Thread>& threads,
                                           const std::string& phone);

// Whether the service is asked for the number's default contact: a number of 10 digits or
// more that no cached contact has as its default.
bool asksServiceFor(const std::vector<graphql::Contact>& cache, const std::string& phone);

}  // namespace vennari::messages
