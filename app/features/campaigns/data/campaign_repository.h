// The campaign feature's data chain over the domain CampaignService: the repository that turns the
// service's records into the feature's entities and joins the campaigns store (only a deleted
// campaign leaves it), and the details' use case. Nothing of a campaign's calls
// is stored. UI thread; the state holder that builds a chain owns it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/campaign.h"
#include "app/features/campaigns/domain/entities/campaign_call.h"
#include "app/features/history/data/call_activity/history_context.h"
#include "app/services/domain/campaign_service.h"

namespace vennari {

struct CampaignQuery {
    std::optional<DateTime> endDate;
    std::optional<bool> isActive;
    std::optional<bool> isDraft;
    std::optional<std::string> search;
    std::optional<DateTime> startDate;
};

// Thrown when the service answers a start, stop or delete with success false: a refusal is a
// failure, not a completed operation.
struct CampaignRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CampaignRepositoryImpl {
public:
    explicit CampaignRepositoryImpl(std::shared_ptr<CampaignService> service)
        : _service(std::move(service)) {}
    static std::shared_ptr<CampaignRepositoryImpl> create();

    // Never fails: an empty list on any failure.
    QCoro::Task<std::vector<Campaign>> getCampaigns(CampaignQuery query, int limit, int offset);
    QCoro::Task<std::vector<CampaignCall>> getCampaignCallList(std::string campaignId, int limit,
                                                               int offset,
                                                               std::optional<std::string> outcome,
                                                               std::optional<bool> pastCalls);
    // A failed query gives an empty list.
    QCoro::Task<std::vector<UpcomingCall>> fetchCampaignUpcomingCallContacts(std::string campaignId,
                                                                             int offset);
    // Fail with the service's failure, or CampaignRefused for an answer with success false.
    QCoro::Task<> startCampaign(std::string id);
    QCoro::Task<> stopCampaign(std::string id);
    // At the service, then in the campaigns store; a refused delete leaves the stored one.
    QCoro::Task<> deleteCampaign(std::string id);
    QCoro::Task<MessageResult> initiateMWB(std::string callId,
                                           std::optional<std::string> callerIdName,
                                           std::optional<std::string> callerId, std::string mode);

private:
    std::shared_ptr<CampaignService> _service;
};

class CampaignDetailFetchUseCase {
public:
    explicit CampaignDetailFetchUseCase(std::shared_ptr<CampaignRepositoryImpl> repository)
        : repository(std::move(repository)) {}
    // One page of 50 with the page's repeated call ids dropped (the first kept).
    QCoro::Task<std::vector<CampaignCall>> fetchCampaignCallList(
        std::string campaignId, int offset, std::optional<std::string> outcome = std::nullopt,
        std::optional<bool> pastCalls = std::nullopt);
    QCoro::Task<> stopCampaign(std::string id) { return repository->stopCampaign(std::move(id)); }
    QCoro::Task<MessageResult> initiateMWB(std::string callId,
                                           std::optional<std::string> callerIdName,
                                           std::optional<std::string> callerId, std::string mode) {
        return repository->initiateMWB(std::move(callId), std::move(callerIdName),
                                       std::move(callerId), std::move(mode));
    }
    std::shared_ptr<CampaignRepositoryImpl> repository;
};

}  // namespace vennari
