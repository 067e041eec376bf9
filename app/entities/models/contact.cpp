#include "app/entities/models/contact.h"

#include "app/entities/models/json_table.h"

namespace vennari {

using namespace json_fields;

namespace {

using namespace field;

const JsonTable<NonCrmPhonesTypes>& phoneTypesTable() {
    using P = NonCrmPhonesTypes;
    static const JsonTable<P> t = JsonTable<P>()
                                      .add("name", &P::name)
                                      .add("number", &P::number)
                                      .add("strippedNumber", &P::strippedNumber)
                                      .add("e164number", &P::e164number)
                                      .add("nationalNumber", &P::nationalNumber)
                                      .add("dialCountryCode", &P::dialCountryCode, omitAbsent);
    return t;
}

const JsonTable<NonCrmAddressType>& addressTable() {
    using A = NonCrmAddressType;
    static const JsonTable<A> t = JsonTable<A>()
                                      .add("address1", &A::address1)
                                      .add("address2", &A::address2)
                                      .add("city", &A::city)
                                      .add("zipCode", &A::zipCode);
    return t;
}

// A contact always has a change time: without a readable one it counts as changed now.
void readUpdatedAt(const Json& m, const char* key, Contact& c) {
    c.updatedAt = optDateTime(m, key).value_or(nowDateTime());
}

const JsonTable<Contact>& contactTable() {
    using C = Contact;
    static const JsonTable<C> t =
        JsonTable<C>()
            .add("id", &C::id)
            .add("firstName", &C::firstName, omitAbsent)
            .add("lastName", &C::lastName, omitAbsent)
            .add("entity", &C::entity, omitAbsent)
            .add("defaultContact", &C::defaultContact, omitAbsent)
            .add("phoneNumbers", &C::phoneNumbers)
            .add("emails", &C::emails)
            .add("companyName", &C::companyName, omitAbsent)
            .add("defaultSetByUserId", &C::defaultSetByUserId, omitAbsent)
            .add("defaultSetByFullName", &C::defaultSetByFullName, omitAbsent)
            .add("deeplinkUrl", &C::deeplinkUrl, omitAbsent)
            .add("updatedAt", &C::updatedAt, 0, readUpdatedAt)
            .add("isInContactGroup", &C::isInContactGroup, omitAbsent)
            .add("lastSyncDate", &C::lastSyncDate, omitAbsent)
            .add("customerId", &C::customerId, omitAbsent)
            .add("phones", &C::phones, omitAbsent)
            .add("updatedOn", &C::updatedOn, omitAbsent)
            .add("countryCode", &C::countryCode, omitAbsent)
            .add("type", &C::type, omitAbsent)
            .add("createdByUserId", &C::createdByUserId, omitAbsent)
            .add("updatedByUserId", &C::updatedByUserId, omitAbsent)
            .add("createdOn", &C::createdOn, omitAbsent)
            .add("externalContactId", &C::externalContactId, omitAbsent)
            .add("department", &C::department, omitAbsent)
            .add("address", &C::address, omitAbsent)
            .add("company", &C::company, omitAbsent)
            .add("instanceId", &C::instanceId, omitAbsent)
            .add("clientConnectorId", &C::clientConnectorId, omitAbsent)
            .add("owner", &C::owner, omitAbsent)
            .add("createdByUserName", &C::createdByUserName, omitAbsent)
            .add("updatedByUserName", &C::updatedByUserName, omitAbsent)
            .add("emailAddress", &C::emailAddress, omitAbsent)
            .add("title", &C::title, omitAbsent)
            .add("teamId", &C::teamId, omitAbsent);
    return t;
}

}  // namespace

NonCrmPhonesTypes NonCrmPhonesTypes::fromJson(const Json& m) {
    return phoneTypesTable().read(m);
}

Json NonCrmPhonesTypes::toJson() const {
    return phoneTypesTable().write(*this);
}

NonCrmAddressType NonCrmAddressType::fromJson(const Json& m) {
    return addressTable().read(m);
}

Json NonCrmAddressType::toJson() const {
    return addressTable().write(*this);
}

Contact Contact::fromJson(const Json& m) {
    return contactTable().read(m);
}

Json Contact::toJson() const {
    return contactTable().write(*this);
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
