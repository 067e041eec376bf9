#pragma once
// The contact's JSON keys, in their order, for the entity and for its stored row alike: the two
// tables differ only in the rules of a few keys. Include this only from .cpp files, as the table
// header it builds on.
#include "app/entities/models/json_table.h"

namespace vennari::contact_keys {

// `rules` for every key; the country code is written only when set, in either.
template <class P>
JsonTable<P> phoneTypes(FieldRules rules) {
    return JsonTable<P>()
        .add("name", &P::name, rules)
        .add("number", &P::number, rules)
        .add("strippedNumber", &P::strippedNumber, rules)
        .add("e164number", &P::e164number, rules)
        .add("nationalNumber", &P::nationalNumber, rules)
        .add("dialCountryCode", &P::dialCountryCode, rules | field::omitAbsent);
}

template <class A>
JsonTable<A> address(FieldRules rules) {
    return JsonTable<A>()
        .add("address1", &A::address1, rules)
        .add("address2", &A::address2, rules)
        .add("city", &A::city, rules)
        .add("zipCode", &A::zipCode, rules);
}

// How the change time is read and written, and whether an absent phone list is written, are
// the table's own; every other key but the lists is written only when set.
template <class C>
JsonTable<C> contact(FieldRules updatedAtRules, typename JsonTable<C>::ReadHook readUpdatedAt,
                     FieldRules phonesRules) {
    using field::omitAbsent;
    return JsonTable<C>()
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
        .add("updatedAt", &C::updatedAt, updatedAtRules, readUpdatedAt)
        .add("isInContactGroup", &C::isInContactGroup, omitAbsent)
        .add("lastSyncDate", &C::lastSyncDate, omitAbsent)
        .add("customerId", &C::customerId, omitAbsent)
        .add("phones", &C::phones, phonesRules)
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
}

}  // namespace vennari::contact_keys
