// The contacts file's record types: RContact (one contact), RNonCrmPhonesTypes (one typed phone
// entry of a product-stored contact) and RNonCrmAddressType (its postal address). The phone
// entries and the address have no key: they belong to the contact that links them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct Contact;

struct RNonCrmPhonesTypes {
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<std::string> strippedNumber;
    std::optional<std::string> e164number;
    std::optional<std::string> nationalNumber;
    std::optional<int64_t> dialCountryCode;

    static const storage::Schema<RNonCrmPhonesTypes>& schema();
    // Each key only when set.
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RNonCrmPhonesTypes&, const RNonCrmPhonesTypes&) = default;
};

struct RNonCrmAddressType {
    std::optional<std::string> address1;
    std::optional<std::string> address2;
    std::optional<std::string> city;
    std::optional<std::string> zipCode;

    static const storage::Schema<RNonCrmAddressType>& schema();
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RNonCrmAddressType&, const RNonCrmAddressType&) = default;
};

struct RContact {
    std::string id;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> entity;
    std::optional<bool> defaultContact;
    std::vector<std::string> phoneNumbers;
    std::vector<std::string> emails;
    std::optional<std::string> companyName;
    std::optional<std::string> defaultSetByUserId;
    std::optional<std::string> defaultSetByFullName;
    std::optional<std::string> deeplinkUrl;
    std::optional<storage::Timestamp> updatedAt;
    std::optional<bool> isInContactGroup;
    std::optional<storage::Timestamp> lastSyncDate;
    std::optional<std::string> customerId;
    std::vector<RNonCrmPhonesTypes> phones;
    std::optional<std::string> updatedOn;
    std::optional<std::string> countryCode;
    std::optional<std::string> type;
    std::optional<std::string> createdByUserId;
    std::optional<std::string> updatedByUserId;
    std::optional<std::string> createdOn;
    std::optional<std::string> externalContactId;
    std::optional<std::string> department;
    std::optional<RNonCrmAddressType> address;
    std::optional<std::string> company;
    std::optional<std::string> instanceId;
    std::optional<std::string> clientConnectorId;
    std::optional<std::string> owner;
    std::optional<std::string> createdByUserName;
    std::optional<std::string> updatedByUserName;
    std::optional<std::string> emailAddress;
    std::optional<std::string> title;
    std::optional<std::string> teamId;

    static const storage::Schema<RContact>& schema();
    // The contact's map in schema order: "id", "phoneNumbers", "emails" and "phones" always,
    // every other key only when set; timestamps as ISO-8601 UTC text.
    nlohmann::ordered_json toJson() const;
    // The contact entity read from toJson(); without updatedAt the entity's is the current time.
    Contact toContact() const;
    friend bool operator==(const RContact&, const RContact&) = default;
};

}  // namespace vennari
