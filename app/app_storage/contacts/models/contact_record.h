// The hand-written part of the contact entity's generated mapping to its stored record
// (records/contacts.h: toRContact).
#pragma once

#include <optional>
#include <vector>

#include "app/app_storage/generated/records/contacts.h"

namespace vennari {

// A null entry has nothing to store; the record keeps the others in order, and an absent list
// is stored empty.
std::vector<RNonCrmPhonesTypes> storedPhones(
    const std::optional<std::vector<std::optional<NonCrmPhonesTypes>>>& phones);

}  // namespace vennari
