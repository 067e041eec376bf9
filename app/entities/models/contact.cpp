#include "app/entities/models/contact.h"

namespace vennari {

using namespace json_fields;

NonCrmPhonesTypes NonCrmPhonesTypes::fromJson(const Json& m) {
    return {optText(m, "name"),       optText(m, "number"),         optText(m, "strippedNumber"),
            optText(m, "e164number"), optText(m, "nationalNumber"), optInt(m, "dialCountryCode")};
}

Json NonCrmPhonesTypes::toJson() const {
    Json m = Json::object();
    m["name"] = orNull(name);
    m["number"] = orNull(number);
    m["strippedNumber"] = orNull(strippedNumber);
    m["e164number"] = orNull(e164number);
    m["nationalNumber"] = orNull(nationalNumber);
    putIfSet(m, "dialCountryCode", dialCountryCode);
    return m;
}

NonCrmAddressType NonCrmAddressType::fromJson(const Json& m) {
    return {optText(m, "address1"), optText(m, "address2"), optText(m, "city"),
            optText(m, "zipCode")};
}

Json NonCrmAddressType::toJson() const {
    Json m = Json::object();
    m["address1"] = orNull(address1);
    m["address2"] = orNull(address2);
    m["city"] = orNull(city);
    m["zipCode"] = orNull(zipCode);
    return m;
}

Contact Contact::fromJson(const Json& m) {
    Contact c;
    c.id = textOr(m, "id", "");
    c.firstName = optText(m, "firstName");
    c.lastName = optText(m, "lastName");
    c.entity = optText(m, "entity");
    c.defaultContact = optFlag(m, "defaultContact");
    c.phoneNumbers = textList(m, "phoneNumbers");
    c.emails = textList(m, "emails");
    c.companyName = optText(m, "companyName");
    c.defaultSetByUserId = optText(m, "defaultSetByUserId");
    c.defaultSetByFullName = optText(m, "defaultSetByFullName");
    c.deeplinkUrl = optText(m, "deeplinkUrl");
    // A contact always has a change time: without a readable one it counts as changed now.
    c.updatedAt = optDateTime(m, "updatedAt").value_or(nowDateTime());
    c.isInContactGroup = optFlag(m, "isInContactGroup");
    c.lastSyncDate = optDateTime(m, "lastSyncDate");
    c.customerId = optText(m, "customerId");
    if (const Json* phones = find(m, "phones")) {
        if (!phones->is_array())
            throw JsonConversionError("\"phones\": expected a list");
        std::vector<std::optional<NonCrmPhonesTypes>> list;
        for (const auto& e : *phones) {
            if (e.is_null())
                list.emplace_back(std::nullopt);
            else
                list.emplace_back(NonCrmPhonesTypes::fromJson(e));
        }
        c.phones = std::move(list);
    }
    c.updatedOn = optText(m, "updatedOn");
    c.countryCode = optText(m, "countryCode");
    c.type = optText(m, "type");
    c.createdByUserId = optText(m, "createdByUserId");
    c.updatedByUserId = optText(m, "updatedByUserId");
    c.createdOn = optText(m, "createdOn");
    c.externalContactId = optText(m, "externalContactId");
    c.department = optText(m, "department");
    if (const Json* a = optMap(m, "address"))
        c.address = NonCrmAddressType::fromJson(*a);
    c.company = optText(m, "company");
    c.instanceId = optText(m, "instanceId");
    c.clientConnectorId = optText(m, "clientConnectorId");
    c.owner = optText(m, "owner");
    c.createdByUserName = optText(m, "createdByUserName");
    c.updatedByUserName = optText(m, "updatedByUserName");
    c.emailAddress = optText(m, "emailAddress");
    c.title = optText(m, "title");
    c.teamId = optText(m, "teamId");
    return c;
}

Json Contact::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    putIfSet(m, "firstName", firstName);
    putIfSet(m, "lastName", lastName);
    putIfSet(m, "entity", entity);
    putIfSet(m, "defaultContact", defaultContact);
    m["phoneNumbers"] = textArray(phoneNumbers);
    m["emails"] = textArray(emails);
    putIfSet(m, "companyName", companyName);
    putIfSet(m, "defaultSetByUserId", defaultSetByUserId);
    putIfSet(m, "defaultSetByFullName", defaultSetByFullName);
    putIfSet(m, "deeplinkUrl", deeplinkUrl);
    m["updatedAt"] = orNull(updatedAt);
    putIfSet(m, "isInContactGroup", isInContactGroup);
    putIfSet(m, "lastSyncDate", lastSyncDate);
    putIfSet(m, "customerId", customerId);
    if (phones) {
        Json list = Json::array();
        for (const auto& p : *phones)
            list.push_back(p ? p->toJson() : Json(nullptr));
        m["phones"] = std::move(list);
    }
    putIfSet(m, "updatedOn", updatedOn);
    putIfSet(m, "countryCode", countryCode);
    putIfSet(m, "type", type);
    putIfSet(m, "createdByUserId", createdByUserId);
    putIfSet(m, "updatedByUserId", updatedByUserId);
    putIfSet(m, "createdOn", createdOn);
    putIfSet(m, "externalContactId", externalContactId);
    putIfSet(m, "department", department);
    if (address)
        m["address"] = address->toJson();
    putIfSet(m, "company", company);
    putIfSet(m, "instanceId", instanceId);
    putIfSet(m, "clientConnectorId", clientConnectorId);
    putIfSet(m, "owner", owner);
    putIfSet(m, "createdByUserName", createdByUserName);
    putIfSet(m, "updatedByUserName", updatedByUserName);
    putIfSet(m, "emailAddress", emailAddress);
    putIfSet(m, "title", title);
    putIfSet(m, "teamId", teamId);
    return m;
}

Contact Contact::copyWith(std::vector<std::string> newPhoneNumbers) const {
    Contact c = *this;
    c.phoneNumbers = std::move(newPhoneNumbers);
    return c;
}

}  // namespace vennari

std::size_t std::hash<vennari::Contact>::operator()(const vennari::Contact& c) const noexcept {
    // Equal contacts write equal maps; hashing the map keeps the hash in step with equality.
    return std::hash<std::string>{}(c.toJson().dump());
}
