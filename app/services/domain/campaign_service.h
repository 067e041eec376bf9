// CampaignService: the company's outbound calling campaigns, the calls and upcoming contacts of
// one campaign, start, stop and delete, and a supervisor's monitor, whisper or barge into a
// campaign call. No state; callers create instances freely. UI thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/campaign.h"
#include "app/graphql/date_time.h"
#include "app/graphql/generated/schema_types.h"
#include "app/utils/message_result.h"

namespace vennari {

class CampaignService {
public:
    // A failed request gives an empty list (printed); any other failure is passed on.
    QCoro::Task<std::vector<Campaign>> getCampaigns(
        int64_t offset, std::optional<bool> isActive = std::nullopt,
        std::optional<bool> isDraft = std::nullopt,
        std::optional<std::string> search = std::nullopt,
        std::optional<graphql::DateTime> startDate = std::nullopt,
        std::optional<graphql::DateTime> endDate = std::nullopt);
    // The campaign calls and upcoming contacts as the service's records (the campaign screens'
    // own entities convert them); a failed request gives an empty list.
    QCoro::Task<std::vector<graphql::ContactCallDetails>> getCampaignCallList(
        std::string campaignId, int64_t offset, std::optional<std::string> outcome = std::nullopt,
        std::optional<bool> pastCalls = std::nullopt);
    QCoro::Task<std::vector<graphql::UpcomingContactsDetails>> fetchCampaignUpcomingCallContacts(
        std::string campaignId, int64_t offset);
    // The mutation's success; a failure is printed and passed on.
    QCoro::Task<bool> startCampaign(std::string id);
    QCoro::Task<bool> stopCampaign(std::string id);
    QCoro::Task<bool> deleteCampaign(std::string id);
    // (success, the first error's message); a failure is passed on unchanged.
    QCoro::Task<MessageResult> initiateMWB(std::string destCallId, std::string callerIdName,
                                           std::string callerId, std::string mode);
};

}  // namespace vennari
