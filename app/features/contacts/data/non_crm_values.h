// NonCrmValues: what the service answers when product-stored contacts are created, updated or
// imported: the ids it saved, the stored contacts that duplicate a sent one (exactly or in
// part), the contacts it rejected and those it failed to save. A field is absent when the answer
// did not carry it (or carried null); an empty list stays an empty list. Plain values; UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/entities/models/contact.h"

namespace vennari {

struct DuplicateContacts {
    std::optional<std::vector<Contact>> contacts;

    bool operator==(const DuplicateContacts&) const = default;
    // Throws JsonConversionError for a value of the wrong kind.
    static DuplicateContacts fromJson(const Json& map);
    Json toJson() const;
};

// A rejected contact. The service always names the contact; an entry without one keeps its
// messages and leaves `contact` absent rather than losing them.
struct ValidationErrors {
    std::optional<int64_t> indexOfContact;  // position in the sent list
    std::optional<std::vector<std::string>> messages;
    std::optional<Contact> contact;

    bool operator==(const ValidationErrors&) const = default;
    static ValidationErrors fromJson(const Json& map);
    Json toJson() const;
};

// A contact the service failed to save; `contact` as in ValidationErrors.
struct FailedIds {
    std::optional<Contact> contact;
    std::optional<std::string> error;

    bool operator==(const FailedIds&) const = default;
    static FailedIds fromJson(const Json& map);
    Json toJson() const;
};

struct NonCrmValues {
    std::optional<std::vector<std::string>> successIds;
    std::optional<std::vector<DuplicateContacts>> exactDuplicateContacts;
    std::optional<std::vector<DuplicateContacts>> partialDuplicateContacts;
    std::optional<std::vector<ValidationErrors>> validationErrors;
    std::optional<std::vector<FailedIds>> failedIds;

    bool operator==(const NonCrmValues&) const = default;
    // Throws JsonConversionError for a value of the wrong kind.
    static NonCrmValues fromJson(const Json& map);
    // successIds and the two duplicate lists always (null when absent), the other two only
    // when present.
    Json toJson() const;
};

}  // namespace vennari
