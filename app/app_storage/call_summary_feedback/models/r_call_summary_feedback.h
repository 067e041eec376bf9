// RCallSummaryFeedback: the user's rating of a call's summary ("positive" or "negative"), at
// most one per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct RCallSummaryFeedback {
    using Text = std::optional<std::string>;

    std::string cdrCallId;
    std::string feedback;
    Text callId;
    Text userId;
    Text contactId;
    Text interactionId;
    storage::Timestamp savedAt{};

    static const storage::Schema<RCallSummaryFeedback>& schema();
    friend bool operator==(const RCallSummaryFeedback&, const RCallSummaryFeedback&) = default;
};

}  // namespace vennari
