#include "app/app_storage/generated/records/contacts.h"

#include "app/app_storage/object_db/database.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/json_table.h"

namespace vennari {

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

nlohmann::ordered_json RNonCrmPhonesTypes::toJson() const {
    return storedPhoneTypesTable().write(*this);
}

nlohmann::ordered_json RNonCrmAddressType::toJson() const {
    return storedAddressTable().write(*this);
}

nlohmann::ordered_json RContact::toJson() const {
    return storedContactTable().write(*this);
}

Contact RContact::toContact() const {
    return Contact::fromJson(toJson());
}

}  // namespace vennari
