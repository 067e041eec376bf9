#pragma once
// Thread: one SMS conversation. Immutable value; equality over all ten fields.
#include "app/entities/models/json_fields.h"
#include "app/utils/name_parser.h"

namespace vennari {

struct ThreadChanges {
    OptText contactId;
    OptText contactName;
    OptText lastMessage;
    OptText phoneNumber;
    std::optional<std::int64_t> unreadCount;
    std::optional<DateTime> updatedAt;
};

struct Thread {
    std::string id;
    std::string name;  // a person's name or a phone number, as the service gives it
    std::int64_t unreadCount = 0;
    std::optional<DateTime> updatedAt;
    OptText lastMessage;
    OptText contactId;
    OptText contactName;
    OptText messageId;
    OptText paginationId;
    OptText phoneNumber;

    bool operator==(const Thread&) const = default;
    Thread copyWith(const ThreadChanges& changes) const;
    // The trimmed name, or its formatted number when it is one (an optional "+", digits, blanks,
    // parentheses, dots and hyphens, with at least 7 digits).
    std::string nameFormatted() const;
    std::string displayName() const;
    NameParts getContactNameParts() const;
};

struct MemberInfo {
    OptText userId;  // the agent side only
    OptText contactId;
    OptText name;
    OptText phoneNumber;

    bool operator==(const MemberInfo&) const = default;
};

}  // namespace vennari
