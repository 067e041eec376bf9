#include "app/app_storage/contacts/models/r_contact.h"

#include "app/app_storage/object_db/database.h"
#include "app/entities/models/contact.h"
#include "app/utils/date_time_text.h"

namespace vennari {

using storage::Key;
using storage::Schema;

namespace {

template <class T>
void putIfSet(nlohmann::ordered_json& out, const char* key, const std::optional<T>& value) {
    if (value)
        out[key] = *value;
}

void putTimeIfSet(nlohmann::ordered_json& out, const char* key,
                  const std::optional<storage::Timestamp>& value) {
    if (value)
        out[key] = toIso8601String(*value);
}

}  // namespace

const Schema<RNonCrmPhonesTypes>& RNonCrmPhonesTypes::schema() {
    using R = RNonCrmPhonesTypes;
    static const Schema<R> s = Schema<R>("RNonCrmPhonesTypes")
                                   .add("name", &R::name)
                                   .add("number", &R::number)
                                   .add("strippedNumber", &R::strippedNumber)
                                   .add("e164number", &R::e164number)
                                   .add("nationalNumber", &R::nationalNumber)
                                   .add("dialCountryCode", &R::dialCountryCode);
    return s;
}

nlohmann::ordered_json RNonCrmPhonesTypes::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    putIfSet(out, "name", name);
    putIfSet(out, "number", number);
    putIfSet(out, "strippedNumber", strippedNumber);
    putIfSet(out, "e164number", e164number);
    putIfSet(out, "nationalNumber", nationalNumber);
    putIfSet(out, "dialCountryCode", dialCountryCode);
    return out;
}

const Schema<RNonCrmAddressType>& RNonCrmAddressType::schema() {
    using R = RNonCrmAddressType;
    static const Schema<R> s = Schema<R>("RNonCrmAddressType")
                                   .add("address1", &R::address1)
                                   .add("address2", &R::address2)
                                   .add("city", &R::city)
                                   .add("zipCode", &R::zipCode);
    return s;
}

nlohmann::ordered_json RNonCrmAddressType::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    putIfSet(out, "address1", address1);
    putIfSet(out, "address2", address2);
    putIfSet(out, "city", city);
    putIfSet(out, "zipCode", zipCode);
    return out;
}

const Schema<RContact>& RContact::schema() {
    using R = RContact;
    static const Schema<R> s = Schema<R>("RContact")
                                   .add("id", &R::id, Key::primary)
                                   .add("firstName", &R::firstName)
                                   .add("lastName", &R::lastName)
                                   .add("entity", &R::entity)
                                   .add("defaultContact", &R::defaultContact)
                                   .add("phoneNumbers", &R::phoneNumbers)
                                   .add("emails", &R::emails)
                                   .add("companyName", &R::companyName)
                                   .add("defaultSetByUserId", &R::defaultSetByUserId)
                                   .add("defaultSetByFullName", &R::defaultSetByFullName)
                                   .add("deeplinkUrl", &R::deeplinkUrl)
                                   .add("updatedAt", &R::updatedAt)
                                   .add("isInContactGroup", &R::isInContactGroup)
                                   .add("lastSyncDate", &R::lastSyncDate)
                                   .add("customerId", &R::customerId)
                                   .add("phones", &R::phones)
                                   .add("updatedOn", &R::updatedOn)
                                   .add("countryCode", &R::countryCode)
                                   .add("type", &R::type)
                                   .add("createdByUserId", &R::createdByUserId)
                                   .add("updatedByUserId", &R::updatedByUserId)
                                   .add("createdOn", &R::createdOn)
                                   .add("externalContactId", &R::externalContactId)
                                   .add("department", &R::department)
                                   .add("address", &R::address)
                                   .add("company", &R::company)
                                   .add("instanceId", &R::instanceId)
                                   .add("clientConnectorId", &R::clientConnectorId)
                                   .add("owner", &R::owner)
                                   .add("createdByUserName", &R::createdByUserName)
                                   .add("updatedByUserName", &R::updatedByUserName)
                                   .add("emailAddress", &R::emailAddress)
                                   .add("title", &R::title)
                                   .add("teamId", &R::teamId);
    return s;
}

nlohmann::ordered_json RContact::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id;
    putIfSet(out, "firstName", firstName);
    putIfSet(out, "lastName", lastName);
    putIfSet(out, "entity", entity);
    putIfSet(out, "defaultContact", defaultContact);
    out["phoneNumbers"] = phoneNumbers;
    out["emails"] = emails;
    putIfSet(out, "companyName", companyName);
    putIfSet(out, "defaultSetByUserId", defaultSetByUserId);
    putIfSet(out, "defaultSetByFullName", defaultSetByFullName);
    putIfSet(out, "deeplinkUrl", deeplinkUrl);
    putTimeIfSet(out, "updatedAt", updatedAt);
    putIfSet(out, "isInContactGroup", isInContactGroup);
    putTimeIfSet(out, "lastSyncDate", lastSyncDate);
    putIfSet(out, "customerId", customerId);
    nlohmann::ordered_json phoneList = nlohmann::ordered_json::array();
    for (const auto& phone : phones)
        phoneList.push_back(phone.toJson());
    out["phones"] = std::move(phoneList);
    putIfSet(out, "updatedOn", updatedOn);
    putIfSet(out, "countryCode", countryCode);
    putIfSet(out, "type", type);
    putIfSet(out, "createdByUserId", createdByUserId);
    putIfSet(out, "updatedByUserId", updatedByUserId);
    putIfSet(out, "createdOn", createdOn);
    putIfSet(out, "externalContactId", externalContactId);
    putIfSet(out, "department", department);
    if (address)
        out["address"] = address->toJson();
    putIfSet(out, "company", company);
    putIfSet(out, "instanceId", instanceId);
    putIfSet(out, "clientConnectorId", clientConnectorId);
    putIfSet(out, "owner", owner);
    putIfSet(out, "createdByUserName", createdByUserName);
    putIfSet(out, "updatedByUserName", updatedByUserName);
    putIfSet(out, "emailAddress", emailAddress);
    putIfSet(out, "title", title);
    putIfSet(out, "teamId", teamId);
    return out;
}

Contact RContact::toContact() const {
    return Contact::fromJson(toJson());
}

}  // namespace vennari
