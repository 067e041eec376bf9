#include "app/entities/models/contact.h"

#include "app/entities/models/contact_keys.h"
#include "app/entities/models/json_table.h"

namespace vennari {

using namespace json_fields;

namespace {

using namespace field;

const JsonTable<NonCrmPhonesTypes>& phoneTypesTable() {
    static const auto t = contact_keys::phoneTypes<NonCrmPhonesTypes>(0);
    return t;
}

const JsonTable<NonCrmAddressType>& addressTable() {
    static const auto t = contact_keys::address<NonCrmAddressType>(0);
    return t;
}

// A contact always has a change time: without a readable one it counts as changed now.
void readUpdatedAt(const Json& m, const char* key, Contact& c) {
    c.updatedAt = optDateTime(m, key).value_or(nowDateTime());
}

const JsonTable<Contact>& contactTable() {
    static const auto t = contact_keys::contact<Contact>(0, readUpdatedAt, omitAbsent);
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
