/*
 * Converts an entity's phone list to stored records, leaving out null entries: a list of A, null,
 * B is stored as A, B.
 */
#include "app/app_storage/contacts/models/contact_record.h"

#include "app/entities/models/non_crm_contact_types.h"

namespace vennari {

std::vector<RNonCrmPhonesTypes> storedPhones(
    const std::optional<std::vector<std::optional<NonCrmPhonesTypes>>>& phones) {
    std::vector<RNonCrmPhonesTypes> out;
    if (phones)
        for (const auto& p : *phones)
            if (p)
                out.push_back(toRNonCrmPhonesTypes(*p));
    return out;
}

}  // namespace vennari
