// The teammate entity: a colleague of the signed-in user's company account, with the teammate's
// own phone-number type and the presence enumeration. Immutable values, compared by all fields.
// Its map form carries a teammate to the details route and into call participants.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vennari::teammates {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

enum class TeammatePresenceStatus { AVAILABLE, BUSY, OFFLINE, NONE };

// "AVAILABLE", "BUSY", "OFFLINE", "NONE".
std::string presenceStatusName(TeammatePresenceStatus status);

// A map form that does not fit the teammate (missing or mistyped field, bad date-time).
class TeammateFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PhoneNumber {
    std::string id;  // the number itself when the source gives no id
    bool active = false;
    std::optional<std::string> name;
    std::string number;
    std::string routingType;
    std::optional<std::string> routingData;
    std::optional<std::string> routingLocationName;
    Timestamp createdAt{};
    std::optional<Timestamp> updatedAt;

    nlohmann::ordered_json toJson() const;
    static PhoneNumber fromJson(const nlohmann::ordered_json& map);
    friend bool operator==(const PhoneNumber&, const PhoneNumber&) = default;
};

struct Teammate {
    std::string id;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<std::string> extension;
    std::optional<std::string> timezone;
    std::optional<std::string> emergencyAddress;
    std::optional<std::string> emergencyPhoneNumber;
    std::optional<std::string> imageUrl;
    std::optional<PhoneNumber> defaultPhoneNumber;
    std::optional<std::vector<PhoneNumber>> phoneNumbers;
    std::optional<std::string> presence;
    std::optional<Timestamp> createdAt;
    std::optional<Timestamp> updatedAt;
    std::optional<std::vector<std::string>> teamIds;
    std::optional<std::vector<std::string>> supervisedTeamIds;
    TeammatePresenceStatus presenceStatus = TeammatePresenceStatus::NONE;

    Teammate copyWith(std::optional<std::string> newPresence,
                      TeammatePresenceStatus newStatus) const;
    // Exactly the eighteen keys, in field order, null where absent.
    nlohmann::ordered_json toJson() const;
    // Throws TeammateFormatError for a map that does not fit.
    static Teammate fromJson(const nlohmann::ordered_json& map);
    friend bool operator==(const Teammate&, const Teammate&) = default;
};

}  // namespace vennari::teammates
