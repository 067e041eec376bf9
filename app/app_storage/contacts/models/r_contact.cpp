#include "app/app_storage/contacts/models/r_contact.h"

#include "app/app_storage/object_db/database.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/json_table.h"

namespace vennari {

using storage::Key;
using storage::Schema;

namespace {

using field::omitAbsent;

const JsonTable<RNonCrmPhonesTypes>& storedPhoneTypesTable() {
    using R = RNonCrmPhonesTypes;
    static const JsonTable<R> t = JsonTable<R>()
                                      .add("name", &R::name, omitAbsent)
                                      .add("number", &R::number, omitAbsent)
                                      .add("strippedNumber", &R::strippedNumber, omitAbsent)
                                      .add("e164number", &R::e164number, omitAbsent)
                                      .add("nationalNumber", &R::nationalNumber, omitAbsent)
                                      .add("dialCountryCode", &R::dialCountryCode, omitAbsent);
    return t;
}

const JsonTable<RNonCrmAddressType>& storedAddressTable() {
    using R = RNonCrmAddressType;
    static const JsonTable<R> t = JsonTable<R>()
                                      .add("address1", &R::address1, omitAbsent)
                                      .add("address2", &R::address2, omitAbsent)
                                      .add("city", &R::city, omitAbsent)
                                      .add("zipCode", &R::zipCode, omitAbsent);
    return t;
}

// The contact entity's keys, but the phone list is always written and the rest only when set.
const JsonTable<RContact>& storedContactTable() {
    using R = RContact;
    static const JsonTable<R> t =
        JsonTable<R>()
            .add("id", &R::id)
            .add("firstName", &R::firstName, omitAbsent)
            .add("lastName", &R::lastName, omitAbsent)
            .add("entity", &R::entity, omitAbsent)
            .add("defaultContact", &R::defaultContact, omitAbsent)
            .add("phoneNumbers", &R::phoneNumbers)
            .add("emails", &R::emails)
            .add("companyName", &R::companyName, omitAbsent)
            .add("defaultSetByUserId", &R::defaultSetByUserId, omitAbsent)
            .add("defaultSetByFullName", &R::defaultSetByFullName, omitAbsent)
            .add("deeplinkUrl", &R::deeplinkUrl, omitAbsent)
            .add("updatedAt", &R::updatedAt, omitAbsent)
            .add("isInContactGroup", &R::isInContactGroup, omitAbsent)
            .add("lastSyncDate", &R::lastSyncDate, omitAbsent)
            .add("customerId", &R::customerId, omitAbsent)
            .add("phones", &R::phones)
            .add("updatedOn", &R::updatedOn, omitAbsent)
            .add("countryCode", &R::countryCode, omitAbsent)
            .add("type", &R::type, omitAbsent)
            .add("createdByUserId", &R::createdByUserId, omitAbsent)
            .add("updatedByUserId", &R::updatedByUserId, omitAbsent)
            .add("createdOn", &R::createdOn, omitAbsent)
            .add("externalContactId", &R::externalContactId, omitAbsent)
            .add("department", &R::department, omitAbsent)
            .add("address", &R::address, omitAbsent)
            .add("company", &R::company, omitAbsent)
            .add("instanceId", &R::instanceId, omitAbsent)
            .add("clientConnectorId", &R::clientConnectorId, omitAbsent)
            .add("owner", &R::owner, omitAbsent)
            .add("createdByUserName", &R::createdByUserName, omitAbsent)
            .add("updatedByUserName", &R::updatedByUserName, omitAbsent)
            .add("emailAddress", &R::emailAddress, omitAbsent)
            .add("title", &R::title, omitAbsent)
            .add("teamId", &R::teamId, omitAbsent);
    return t;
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
    return storedPhoneTypesTable().write(*this);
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
    return storedAddressTable().write(*this);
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
    return storedContactTable().write(*this);
}

Contact RContact::toContact() const {
    return Contact::fromJson(toJson());
}

}  // namespace vennari
