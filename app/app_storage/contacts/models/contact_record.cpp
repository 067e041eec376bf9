// Contact's conversion to the contacts store's record, beside the record, so that the entities do
// not pull in the store.
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/entities/models/contact.h"

namespace vennari {
namespace {

using storage::RecordFields;

const RecordFields<NonCrmPhonesTypes, RNonCrmPhonesTypes>& phoneFields() {
    using P = NonCrmPhonesTypes;
    using R = RNonCrmPhonesTypes;
    static const RecordFields<P, R> f = RecordFields<P, R>()
                                            .add(&P::name, &R::name)
                                            .add(&P::number, &R::number)
                                            .add(&P::strippedNumber, &R::strippedNumber)
                                            .add(&P::e164number, &R::e164number)
                                            .add(&P::nationalNumber, &R::nationalNumber)
                                            .add(&P::dialCountryCode, &R::dialCountryCode);
    return f;
}

const RecordFields<NonCrmAddressType, RNonCrmAddressType>& addressFields() {
    using A = NonCrmAddressType;
    using R = RNonCrmAddressType;
    static const RecordFields<A, R> f = RecordFields<A, R>()
                                            .add(&A::address1, &R::address1)
                                            .add(&A::address2, &R::address2)
                                            .add(&A::city, &R::city)
                                            .add(&A::zipCode, &R::zipCode);
    return f;
}

// A null entry has nothing to store; the record keeps the others in order.
std::vector<RNonCrmPhonesTypes> storedPhones(
    const std::optional<std::vector<std::optional<NonCrmPhonesTypes>>>& phones) {
    std::vector<RNonCrmPhonesTypes> out;
    if (phones)
        for (const auto& p : *phones)
            if (p)
                out.push_back(phoneFields().toRecord(*p));
    return out;
}

std::optional<RNonCrmAddressType> storedAddress(const std::optional<NonCrmAddressType>& a) {
    if (!a)
        return std::nullopt;
    return addressFields().toRecord(*a);
}

const RecordFields<Contact, RContact>& contactFields() {
    using C = Contact;
    using R = RContact;
    static const RecordFields<C, R> f = RecordFields<C, R>()
                                            .add(&C::id, &R::id)
                                            .add(&C::firstName, &R::firstName)
                                            .add(&C::lastName, &R::lastName)
                                            .add(&C::entity, &R::entity)
                                            .add(&C::defaultContact, &R::defaultContact)
                                            .add(&C::phoneNumbers, &R::phoneNumbers)
                                            .add(&C::emails, &R::emails)
                                            .add(&C::companyName, &R::companyName)
                                            .add(&C::defaultSetByUserId, &R::defaultSetByUserId)
                                            .add(&C::defaultSetByFullName, &R::defaultSetByFullName)
                                            .add(&C::deeplinkUrl, &R::deeplinkUrl)
                                            .add(&C::updatedAt, &R::updatedAt)
                                            .add(&C::isInContactGroup, &R::isInContactGroup)
                                            .add(&C::lastSyncDate, &R::lastSyncDate)
                                            .add(&C::customerId, &R::customerId)
                                            .add(&C::phones, &R::phones, storedPhones, nullptr)
                                            .add(&C::updatedOn, &R::updatedOn)
                                            .add(&C::countryCode, &R::countryCode)
                                            .add(&C::type, &R::type)
                                            .add(&C::createdByUserId, &R::createdByUserId)
                                            .add(&C::updatedByUserId, &R::updatedByUserId)
                                            .add(&C::createdOn, &R::createdOn)
                                            .add(&C::externalContactId, &R::externalContactId)
                                            .add(&C::department, &R::department)
                                            .add(&C::address, &R::address, storedAddress, nullptr)
                                            .add(&C::company, &R::company)
                                            .add(&C::instanceId, &R::instanceId)
                                            .add(&C::clientConnectorId, &R::clientConnectorId)
                                            .add(&C::owner, &R::owner)
                                            .add(&C::createdByUserName, &R::createdByUserName)
                                            .add(&C::updatedByUserName, &R::updatedByUserName)
                                            .add(&C::emailAddress, &R::emailAddress)
                                            .add(&C::title, &R::title)
                                            .add(&C::teamId, &R::teamId);
    return f;
}

}  // namespace

RContact Contact::toRContact() const {
    return contactFields().toRecord(*this);
}

}  // namespace vennari
