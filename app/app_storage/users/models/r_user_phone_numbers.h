// The user-phone-numbers file's record types: RUserPhoneNumbers (the number list of one user, as
// the phone-numbers state holder last loaded it) and its RPhoneNumber, a type of its own that
// shares the name with the user file's and the teammates file's numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app_storage/object_db/schema.h"

namespace vennari::graphql {
struct PhoneNumber;
}

namespace vennari::user_phone_numbers {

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

    static const storage::Schema<RPhoneNumber>& schema();
    // Never fails: an unknown routing text gives NOT_ROUTED, an unknown ownership text Unknown.
    graphql::PhoneNumber toSchemaPhoneNumber() const;
    friend bool operator==(const RPhoneNumber&, const RPhoneNumber&) = default;
};

struct RUserPhoneNumbers {
    std::string userId;
    std::vector<RPhoneNumber> phoneNumbers;

    static const storage::Schema<RUserPhoneNumbers>& schema();
    friend bool operator==(const RUserPhoneNumbers&, const RUserPhoneNumbers&) = default;
};

}  // namespace vennari::user_phone_numbers
