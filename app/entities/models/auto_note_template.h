#pragma once
#include "app/entities/models/json_fields.h"

namespace vennari {

// One of the account's templates for auto notes. Plain record.
struct AutoNoteTemplate {
    OptText templateId;
    OptText name;
    OptText description;
    OptText prompt;
    OptText status;
    OptText accountId;
    OptText createdBy;
    OptText createdOn;
    OptText updatedBy;
    OptText updatedOn;
    OptText updatedByUserName;

    static AutoNoteTemplate fromJson(const Json& map);
    // All eleven keys, null when absent.
    Json toJson() const;
};

}  // namespace vennari
