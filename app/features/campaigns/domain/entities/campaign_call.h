// CampaignCall: one call of an outbound campaign (a row of the service's call list, or built from
// a live-call event); UpcomingCall: a campaign contact still to be dialled. Immutable values with
// value equality; JSON keys are the field names.
#pragma once

#include <cstdint>

#include "app/entities/models/campaign.h"
#include "app/entities/models/json_fields.h"

namespace vennari {

struct CampaignCall {
    std::string callId;
    std::string contactId;
    std::string contactName;
    std::string contactPrimaryNumber;
    std::string contactGroupId;
    std::string userId;
    OptText userName;
    OptText userDefaultOutboundCallerId;
    std::string dialledAt;
    std::string outcome;
    std::int64_t duration = 0;
    OptText campaignDDI;
    OptText phoneType;
    std::optional<DateTime> eventDateTime;

    bool operator==(const CampaignCall&) const = default;
    // Fails (JsonConversionError) on a missing or mistyped required key; an eventDateTime that
    // is not a date-time reads as none.
    static CampaignCall fromJson(const Json& map);
    Json toJson() const;
    CampaignCall copyWith(OptText phoneType) const;
};

// Its fields and JSON form are those of the campaign's upcoming contact.
struct UpcomingCall : UpcomingContactFields {
    bool operator==(const UpcomingCall&) const = default;
    static UpcomingCall fromJson(const Json& map);
    Json toJson() const;
};

}  // namespace vennari
