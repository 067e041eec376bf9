#pragma once
// Campaign: one outbound dialler campaign. Immutable value; equality over all 25 fields. Its
// JSON is also the route's hand-over form, so toJson and fromJson round-trip.
#include "app/entities/models/json_fields.h"

namespace vennari {

struct Campaign {
    OptText campaignId;
    std::string campaignName;
    OptText groupId;
    std::optional<bool> active;
    std::optional<double> wrapUpTime;
    std::optional<std::int64_t> maxBusyRetries;
    std::optional<std::int64_t> maxNoAnswerRetries;
    std::optional<std::int64_t> maxVoicemailRetries;
    std::optional<double> maxRingingTime;
    std::optional<double> busyRetryInterval;
    std::optional<double> voicemailRetryInterval;
    std::optional<double> noAnswerRetryInterval;
    OptText ddi;
    std::optional<bool> prioritizeUncalled;
    OptText startDate;  // as the service sends them, not parsed
    OptText endDate;
    OptText description;
    std::optional<bool> isDeleted;
    std::optional<bool> isDraft;
    std::optional<std::int64_t> agentCount;
    std::optional<std::int64_t> contactCount;
    std::optional<std::int64_t> priority;
    DateTime createdAt{};
    std::optional<DateTime> updatedAt;
    std::optional<DateTime> deletedAt;

    bool operator==(const Campaign&) const = default;
    static Campaign fromJson(const Json& map);
    Json toJson() const;
};

}  // namespace vennari

namespace vennari {

// The JSON form of a campaign's upcoming contact, which the campaign service's
// UpcomingContactsDetails and the campaign view's UpcomingCall both write.
struct UpcomingContactFields {
    std::string contactId;
    std::string primaryNumber;
    std::string groupId;
    std::int64_t busyRetries = 0;
    std::int64_t noAnswerRetries = 0;
    std::int64_t voicemailRetries = 0;
    OptText lastAssignedAgentId;
    OptText lastDialled;
    std::string outcome;
    OptText contactName;

    bool operator==(const UpcomingContactFields&) const = default;
};
Json upcomingContactJson(const UpcomingContactFields& f);

}  // namespace vennari
