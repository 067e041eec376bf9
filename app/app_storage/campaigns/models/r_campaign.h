// RCampaign: an outbound calling campaign keyed by its id. The campaigns feature only deletes
// these records; the service lists campaigns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

// Apart from campaignId, campaignName and createdAt, the fields are optional, so a value that was
// not given stays distinct from false, 0 or an empty text.
struct RCampaign {
    using Text = std::optional<std::string>;

    std::string campaignId;
    std::string campaignName;
    Text groupId;
    std::optional<bool> active;
    std::optional<double> wrapUpTime;
    // The retry limits are whole counts, while the times and intervals are reals and can hold
    // fractions.
    std::optional<int64_t> maxBusyRetries;
    std::optional<int64_t> maxNoAnswerRetries;
    std::optional<int64_t> maxVoicemailRetries;
    std::optional<double> maxRingingTime;
    std::optional<double> busyRetryInterval;
    std::optional<double> voicemailRetryInterval;
    std::optional<double> noAnswerRetryInterval;
    Text ddi;
    std::optional<bool> prioritizeUncalled;
    // The start and end dates are kept as text, unlike the timestamps below, so comparing them
    // compares characters and not moments.
    Text startDate;
    Text endDate;
    Text description;
    std::optional<bool> isDeleted;
    std::optional<bool> isDraft;
    std::optional<int64_t> agentCount;
    std::optional<int64_t> contactCount;
    std::optional<int64_t> priority;
    // Value-initialised, so a new record has a defined createdAt before anyone sets it.
    storage::Timestamp createdAt{};
    std::optional<storage::Timestamp> updatedAt;
    std::optional<storage::Timestamp> deletedAt;

    static const storage::Schema<RCampaign>& schema();
    // Compares all the fields, not just the key: two records with the same campaignId but
    // different updatedAt are unequal.
    friend bool operator==(const RCampaign&, const RCampaign&) = default;
};

}  // namespace vennari
