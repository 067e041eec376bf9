#pragma once
// The typed phone entry and the postal address of a non-CRM contact, as Contact reads and writes
// them. They belong to the contacts feature, which extends them (stored forms and editing).
#include "app/entities/models/json_fields.h"

namespace vennari {

struct NonCrmPhonesTypes {
    OptText name;
    OptText number;
    OptText strippedNumber;
    OptText e164number;
    OptText nationalNumber;
    std::optional<std::int64_t> dialCountryCode;

    bool operator==(const NonCrmPhonesTypes&) const = default;
    static NonCrmPhonesTypes fromJson(const Json& map);
    // The five texts always (null when absent), "dialCountryCode" only when set.
    Json toJson() const;
};

struct NonCrmAddressType {
    OptText address1;
    OptText address2;
    OptText city;
    OptText zipCode;

    bool operator==(const NonCrmAddressType&) const = default;
    static NonCrmAddressType fromJson(const Json& map);
    Json toJson() const;
};

}  // namespace vennari
