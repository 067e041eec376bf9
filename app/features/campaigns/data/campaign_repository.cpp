/*
 * Turns the campaign service's answers into the feature's entities and sends the user's changes to
 * the service. Each request is a coroutine that takes its arguments by value and copies the shared
 * pointer it works through before it waits, so it does not need its own object after that. The two
 * call reads convert service records through JSON; start, stop and delete share one helper that
 * turns a false answer into an exception. The use case at the end sits on top of the repository
 * and drops repeated calls.
 */
#include "app/features/campaigns/data/campaign_repository.h"

#include <functional>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/campaigns.h"
#include "app/core/state/first_of_each.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

std::optional<graphql::DateTime> serviceTime(const std::optional<DateTime>& t) {
    if (!t)
        return std::nullopt;
    return graphql::DateTime{*t, true};
}

// The feature's entities are read from the service record's JSON map.
template <class Entity, class Record>
std::vector<Entity> entitiesOf(const std::vector<Record>& records) {
    std::vector<Entity> out;
    out.reserve(records.size());
    for (const auto& record : records) {
        auto json = record.toJson();
        // GraphQL's type name is metadata of the answer and no field of the entity, so it is taken
        // out before the entity reads the map.
        json.erase("__typename");
        // An exception from one record leaves the loop, so the caller gets the whole page or
        // nothing: if the 7th of 50 records is malformed, the 6 already converted are dropped too.
        out.push_back(Entity::fromJson(json));
    }
    return out;
}

// A start, stop or delete: the service's "not done" is a refusal, and every failure (of the
// request, the refusal, or what follows a done change) is logged and reaches the caller.
QCoro::Task<> changeCampaign(std::function<QCoro::Task<bool>()> send, const char* refusal,
                             const char* failureLine, std::function<void()> then = {}) {
    try {
        // Called inside the try, so a failure while the request is being made is logged like one
        // during the wait. The function object lives in this coroutine's frame, which keeps the
        // captured service and id alive until the answer is in.
        auto pending = send();
        const bool done = co_await std::move(pending);
        // Thrown inside the try on purpose: a refusal then takes the same path as a failed
        // request, logged after the failure line and passed on.
        if (!done)
            throw CampaignRefused(refusal);
        // Runs after an accepted change only. If it throws, the caller sees a failure although the
        // service has already made the change.
        if (then)
            then();
    } catch (const std::exception& e) {
        Log::printWrapped(failureLine + std::string(e.what()));
        // Rethrows the same exception object, so a caller can still tell CampaignRefused from
        // other failures.
        throw;
    }
}

}  // namespace

std::shared_ptr<CampaignRepositoryImpl> CampaignRepositoryImpl::create() {
    return std::make_shared<CampaignRepositoryImpl>(std::make_shared<CampaignService>());
}

// The limit has no name here and is not passed to the service; the offset alone chooses the page.
QCoro::Task<std::vector<Campaign>> CampaignRepositoryImpl::getCampaigns(CampaignQuery query, int,
                                                                        int offset) {
    auto service = _service;
    try {
        auto pending =
            service->getCampaigns(offset, query.isActive, query.isDraft, std::move(query.search),
                                  serviceTime(query.startDate), serviceTime(query.endDate));
        std::vector<Campaign> campaigns = co_await std::move(pending);
        co_return campaigns;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error getting campaigns: ") + e.what());
    }
    // Reached only after a logged failure. The caller cannot tell this list from an answer without
    // campaigns.
    co_return std::vector<Campaign>{};
}

// Logs and rethrows, where getCampaigns gives an empty list, so a caller can show an error instead
// of an empty page. A record that cannot be converted counts as a failure too, since the
// conversion is inside the try.
QCoro::Task<std::vector<CampaignCall>> CampaignRepositoryImpl::getCampaignCallList(
    std::string campaignId, int, int offset, std::optional<std::string> outcome,
    std::optional<bool> pastCalls) {
    auto service = _service;
    try {
        auto pending = service->getCampaignCallList(std::move(campaignId), offset,
                                                    std::move(outcome), pastCalls);
        const std::vector<graphql::ContactCallDetails> records = co_await std::move(pending);
        co_return entitiesOf<CampaignCall>(records);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error getCampaignCallList: ") + e.what());
        throw;
    }
}

// Nothing is caught here: an exception from the request or the conversion goes on to the caller,
// without a log line from this method.
QCoro::Task<std::vector<UpcomingCall>> CampaignRepositoryImpl::fetchCampaignUpcomingCallContacts(
    std::string campaignId, int offset) {
    auto service = _service;
    auto pending = service->fetchCampaignUpcomingCallContacts(std::move(campaignId), offset);
    const std::vector<graphql::UpcomingContactsDetails> records = co_await std::move(pending);
    co_return entitiesOf<UpcomingCall>(records);
}

QCoro::Task<> CampaignRepositoryImpl::startCampaign(std::string id) {
    auto service = _service;
    auto change = changeCampaign([service, id] { return service->startCampaign(id); },
                                 "The campaign could not be started", "Error starting campaign: ");
    co_await std::move(change);
}

QCoro::Task<> CampaignRepositoryImpl::stopCampaign(std::string id) {
    auto service = _service;
    auto change = changeCampaign([service, id] { return service->stopCampaign(id); },
                                 "The campaign could not be stopped", "Error stopping campaign: ");
    co_await std::move(change);
}

QCoro::Task<> CampaignRepositoryImpl::deleteCampaign(std::string id) {
    auto service = _service;
    // Holds its own copy of the id because it runs after the wait, once changeCampaign has a true
    // answer. On a refusal or a failed request it is not called, and the stored campaign stays.
    auto forget = [id] {
        const auto& db = AppStorage::instance().campaignsDatabase();
        db->write([&] { db->removeByKey<RCampaign>(id); });
    };
    auto change =
        changeCampaign([service, id] { return service->deleteCampaign(id); },
                       "The campaign could not be deleted", "Error deleting campaign: ", forget);
    co_await std::move(change);
}

QCoro::Task<MessageResult> CampaignRepositoryImpl::initiateMWB(
    std::string callId, std::optional<std::string> callerIdName,
    std::optional<std::string> callerId, std::string mode) {
    auto service = _service;
    // An absent name or number is sent as empty text, as the service call is given plain strings.
    auto pending = service->initiateMWB(std::move(callId), callerIdName.value_or(""),
                                        callerId.value_or(""), std::move(mode));
    MessageResult result = co_await std::move(pending);
    co_return result;
}

QCoro::Task<std::vector<CampaignCall>> CampaignDetailFetchUseCase::fetchCampaignCallList(
    std::string campaignId, int offset, std::optional<std::string> outcome,
    std::optional<bool> pastCalls) {
    auto held = repository;
    auto pending =
        held->getCampaignCallList(std::move(campaignId), 50, offset, std::move(outcome), pastCalls);
    const std::vector<CampaignCall> page = co_await std::move(pending);
    // Looks at this page only: calls a, b, a come back as a, b, but an id already returned with an
    // earlier offset is not noticed here.
    co_return firstOfEach(page, &CampaignCall::callId);
}

}  // namespace vennari
