/*
 * Holds the JSON tables of a call's matched contact and of its user part, and builds the user's
 * display name. The matched contact is read and written through one table, while the user part is
 * only written.
 */
#include "app/entities/models/contact_mapping.h"

#include "app/entities/models/call_user.h"
#include "app/entities/models/json_table.h"

namespace vennari {
namespace {

const JsonTable<ContactMapping>& mappingTable() {
    using M = ContactMapping;
    static const JsonTable<M> t =
        JsonTable<M>().add("contactId", &M::contactId).add("contactName", &M::contactName);
    return t;
}

const JsonTable<CallUser>& callUserTable() {
    using U = CallUser;
    static const JsonTable<U> t =
        JsonTable<U>().add("firstName", &U::firstName).add("lastName", &U::lastName);
    return t;
}

}  // namespace

Json ContactMapping::toJson() const {
    return mappingTable().write(*this);
}

ContactMapping ContactMapping::fromJson(const Json& map) {
    return mappingTable().read(map);
}

// Joins with one space, then trims both ends, so "Ann" without a last name gives "Ann " and then
// "Ann".
std::string CallUser::fullName() const {
    std::string s = firstName.value_or("") + " " + lastName.value_or("");
    const auto b = s.find_first_not_of(" \t\n\r");
    // With both names absent s is a single space, and the result is empty.
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\n\r") - b + 1);
}

Json CallUser::toJson() const {
    return callUserTable().write(*this);
}

}  // namespace vennari
