#pragma once
// The contact matched to a call, queue call or voicemail.
#include "app/entities/models/json_fields.h"

namespace vennari {

struct ContactMapping {
    OptText contactId;
    OptText contactName;

    bool operator==(const ContactMapping&) const = default;
    // Both keys always, null when absent.
    Json toJson() const;
    static ContactMapping fromJson(const Json& map);
};

}  // namespace vennari
