// RCallPlan: the plan of calls with one contact. The call-plan feature keeps its plans
// elsewhere; the file is opened and cleared with the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct RCallPlan {
    using Text = std::optional<std::string>;

    std::string contactId;
    Text callType;
    Text teach;
    Text learn;
    Text desiredOutcome;
    Text templateId;
    std::optional<storage::Timestamp> updatedAt;

    static const storage::Schema<RCallPlan>& schema();
    friend bool operator==(const RCallPlan&, const RCallPlan&) = default;
};

}  // namespace vennari
