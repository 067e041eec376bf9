// The fourteen texts of a contact's form, in the form's order: the add/edit form keeps one text
// per field and the merge one row per field, so both read the same list.
#pragma once

#include <cstddef>

namespace vennari {

enum class ContactField {
    title,
    firstName,
    lastName,
    primaryPhone,
    mobilePhone,
    otherPhone,
    email,
    company,
    department,
    address1,
    address2,
    city,
    zipCode,
    countryCode,
};
inline constexpr size_t kContactFieldCount = 14;

}  // namespace vennari
