/*
 * Turns stored contact records into JSON and a stored contact into the Contact entity. The key
 * tables come from the contact_keys templates, instantiated here for the record types. Each table
 * is built on first use and kept for later calls.
 */
#include "app/app_storage/generated/records/contacts.h"

#include "app/app_storage/object_db/database.h"
#include "app/entities/models/contact.h"
#include "app/entities/models/contact_keys.h"
#include "app/entities/models/json_table.h"

namespace vennari {

namespace {

using field::omitAbsent;

const JsonTable<RNonCrmPhonesTypes>& storedPhoneTypesTable() {
    static const auto t = contact_keys::phoneTypes<RNonCrmPhonesTypes>(omitAbsent);
    return t;
}

const JsonTable<RNonCrmAddressType>& storedAddressTable() {
    static const auto t = contact_keys::address<RNonCrmAddressType>(omitAbsent);
    return t;
}

// The contact entity's keys, but the phone list is always written and the rest only when set.
const JsonTable<RContact>& storedContactTable() {
    static const auto t = contact_keys::contact<RContact>(omitAbsent, nullptr, 0);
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

// Goes through JSON instead of copying members, so the keys toJson writes have to be ones that
// Contact::fromJson reads. A key left out because its field is unset arrives as missing, and
// fromJson decides what the entity gets for it.
Contact RContact::toContact() const {
    return Contact::fromJson(toJson());
}

}  // namespace vennari
