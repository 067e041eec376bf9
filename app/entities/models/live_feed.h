#pragma once
// LiveFeed: one entry of the live feed of the company's calls, built from a live-call event by
// LiveFeedUtility. Immutable value; equality over all fields.
#include <vector>

#include "app/entities/models/json_fields.h"

namespace vennari {

struct LiveFeed {
    std::string callId;
    std::string callIdDirection;
    std::string status;
    OptText userId;
    OptText userRole;
    std::string direction;
    std::optional<std::int64_t> duration;
    DateTime createdAt{};
    DateTime answeredAt{};
    OptText callerPhoneNumber;
    OptText callerName;
    OptText calleePhoneNumber;
    OptText calleeName;
    OptText queueName;
    OptText queueNumber;
    OptText interactionId;
    OptText deviceType;
    OptText phoneType;
    OptText contactId;
    OptText campaignName;
    OptText campaignId;
    OptText campaignCallOutcome;
    OptText callType;
    OptText callScope;
    OptText queueCallExtension;
    OptText accessType;
    std::optional<std::vector<std::string>> selectedUsers;
    OptText teamSupervisor;
    std::optional<std::vector<std::string>> teamSupervisors;
    OptText cdrCallId;
    std::optional<std::int64_t> transfered;
    OptText action;
    OptText destCallId;
    OptText managerId;
    OptText mode;
    std::optional<std::int64_t> isMissed;
    std::optional<std::int64_t> response;
    OptText userDDI;

    bool operator==(const LiveFeed&) const = default;
    // "Waiting" and "ongoing" in the feed's words; both vocabularies of status count.
    bool isPending() const { return status == "PENDING" || status == "call_initiated"; }
    bool isInProgress() const { return status == "IN_PROGRESS" || status == "call_resolved"; }
    bool isCompleted() const { return status == "COMPLETED" || status == "call_ended"; }
    bool isInbound() const { return direction == "INBOUND" || direction == "inbound"; }
    bool isQueueCall() const { return interactionId && !interactionId->empty(); }
    bool isInternalCall() const { return callScope == "internal"; }
    bool isCampaignCall() const {
        return campaignId && !campaignId->empty() && campaignName && !campaignName->empty();
    }
    bool isDeviceTypeDeskPhone() const;
    std::string callerInitials() const;
    std::string calleeInitials() const;
    // A copy in which each given value replaces the old one.
    LiveFeed copyWith(std::optional<DateTime> answeredAt, OptText callerName = std::nullopt,
                      OptText callerPhoneNumber = std::nullopt, OptText contactId = std::nullopt,
                      std::optional<std::int64_t> duration = std::nullopt,
                      OptText status = std::nullopt, OptText userId = std::nullopt,
                      OptText userRole = std::nullopt) const;
    bool isMissedCall() const {
        return status == "MISSED" || (status == "call_ended" && isMissed == 1);
    }
    bool isOutbound() const { return direction == "OUTBOUND" || direction == "outbound"; }
    // Every key in field order, null when absent; date-times as ISO-8601 text.
    Json toJson() const;
};

// Two letters of a name for the feed's avatars: "U" for nothing, "N/A" for a number.
std::string formatCallerShortName(const std::string& name);
inline std::string formatCalleeShortName(const std::string& name) {
    return formatCallerShortName(name);
}

}  // namespace vennari
