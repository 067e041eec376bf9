// RKestraAiInsight: the marker that a call has assistant results, with its session, contact
// and number, keyed by the call's per-user call-record id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct RKestraAiInsight {
    using Text = std::optional<std::string>;

    std::string cdrCallId;
    Text aiSessionId;
    Text contactId;
    Text phoneNumber;
    storage::Timestamp savedAt{};

    static const storage::Schema<RKestraAiInsight>& schema();
    friend bool operator==(const RKestraAiInsight&, const RKestraAiInsight&) = default;
};

}  // namespace vennari
