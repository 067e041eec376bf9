// The teammates file's record types: RTeammate (one colleague of the signed-in user) and its
// embedded RPhoneNumber, which has no key and lives and dies with the teammate holding it (the
// default number is a copy of its own, apart from the list's entries).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app_storage/object_db/schema.h"

namespace vennari::teammates {

struct Teammate;
enum class TeammatePresenceStatus;

struct RPhoneNumber {
    std::string id;
    std::string number;
    std::string routingType;
    storage::Timestamp createdAt{};
    bool active = true;
    std::optional<std::string> name;
    std::optional<std::string> routingData;
    std::optional<std::string> routingLocationName;
    std::optional<storage::Timestamp> updatedAt;
    std::optional<std::string> ownershipType;
    std::optional<std::string> carrier;
    std::optional<bool> isSms;
    std::optional<std::string> status;
    std::optional<std::string> accountName;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> country;

    static const storage::Schema<RPhoneNumber>& schema();
    friend bool operator==(const RPhoneNumber&, const RPhoneNumber&) = default;
};

struct RTeammate {
    std::string id;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<bool> active;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<std::string> status;
    std::optional<std::string> extension;
    std::optional<std::string> timezone;
    std::optional<std::string> emergencyAddress;
    std::optional<std::string> emergencyPhoneNumber;
    std::optional<std::string> imageUrl;
    std::optional<RPhoneNumber> defaultPhoneNumber;
    std::vector<RPhoneNumber> phoneNumbers;
    std::optional<std::string> presence;
    std::optional<std::string> presenceStatus;
    std::optional<storage::Timestamp> createdAt;
    std::optional<storage::Timestamp> updatedAt;
    std::vector<std::string> teamIds;
    std::vector<std::string> supervisedTeamIds;

    static const storage::Schema<RTeammate>& schema();
    Teammate toTeammate() const;
    friend bool operator==(const RTeammate&, const RTeammate&) = default;
};

// Absent gives NONE; otherwise "AVAILABLE", "BUSY" and "OFFLINE" in any letter case give their
// value, and any other text NONE.
TeammatePresenceStatus mapPresenceStatusFromString(const std::optional<std::string>& text);

}  // namespace vennari::teammates
