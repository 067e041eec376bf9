#pragma once
// Contact: the one in-memory form of a CRM, private or shared contact. Immutable value;
// equality over all 34 fields in declaration order.
#include <vector>

#include "app/entities/models/non_crm_contact_types.h"

namespace vennari {

class Participant;

struct Contact {
    std::string id;  // empty when the source has none
    OptText firstName;
    OptText lastName;
    OptText entity;
    std::optional<bool> defaultContact;
    std::vector<std::string> phoneNumbers;
    std::vector<std::string> emails;
    OptText companyName;
    OptText defaultSetByUserId;
    OptText defaultSetByFullName;
    OptText deeplinkUrl;
    std::optional<DateTime> updatedAt;
    std::optional<bool> isInContactGroup;
    std::optional<DateTime> lastSyncDate;
    OptText customerId;
    std::optional<std::vector<std::optional<NonCrmPhonesTypes>>> phones;
    OptText updatedOn;
    OptText countryCode;
    OptText type;  // "CRM", "Private" or "Shared"
    OptText createdByUserId;
    OptText updatedByUserId;
    OptText createdOn;
    OptText externalContactId;
    OptText department;
    std::optional<NonCrmAddressType> address;
    OptText company;
    OptText instanceId;
    OptText clientConnectorId;
    OptText owner;
    OptText createdByUserName;
    OptText updatedByUserName;
    OptText emailAddress;
    OptText title;
    OptText teamId;

    bool operator==(const Contact&) const = default;

    bool isCRM() const { return type == "CRM"; }
    bool isPrivate() const { return type == "Private"; }
    bool isDeleted() const { return firstName && firstName->find("***") != std::string::npos; }

    // Throws JsonConversionError for a value of the wrong kind.
    static Contact fromJson(const Json& map);
    Json toJson() const;
    // Defined beside Participant (app/models/participant.cpp), which the entities do not include.
    static Contact fromParticipant(const Participant& participant);
    Contact copyWith(std::vector<std::string> newPhoneNumbers) const;
};

}  // namespace vennari

template <>
struct std::hash<vennari::Contact> {
    std::size_t operator()(const vennari::Contact& c) const noexcept;
};
