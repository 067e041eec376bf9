/*
 * Sends campaign queries and mutations to the GraphQL service and awaits each answer in a
 * coroutine. List requests go out network-only through answerOrNone, which turns a failed request
 * into no result, while start, stop and delete share one helper that logs a failure and rethrows
 * it. The call and contact pages hand back the service's rows as they are; the campaign list is
 * converted row by row into the app's own entity through JSON. Request lambdas capture their
 * arguments by reference, so each task is awaited before the coroutine that made it returns.
 */
#include "app/services/domain/campaign_service.h"

#include "app/graphql/call_mode.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/answer_or_none.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

namespace {

// Built once, on the first call, and handed out by reference; the object lasts until the program
// ends, so the reference stays valid while a query is suspended.
const graphql::CustomQueryOptions& networkOnly() {
    static const graphql::CustomQueryOptions options(
        {.fetchPolicy = graphql::FetchPolicy::networkOnly});
    return options;
}

// A campaign mutation's success flag; a failure is printed with the step's name and thrown on.
template <class Send>
QCoro::Task<bool> succeeded(const char* step, Send send) {
    // The send call sits inside the try as well, so an error thrown while the request is being
    // built is logged like one from the answer. The lambdas passed in hold the campaign id by
    // reference, so the caller must stay suspended on this task until it ends.
    try {
        auto pending = send();
        const auto result = co_await std::move(pending);
        co_return result.success;
    } catch (...) {
        Log::printWrapped(std::string("Error in ") + step + ": " +
                          errorText(std::current_exception()));
        throw;
    }
}

// The rows of a page of a campaign's calls or contacts; none when the request fails (printed
// after "error ") or answers nothing.
template <class Row, class Send>
QCoro::Task<std::vector<Row>> pageRows(Send send) {
    auto asking = answerOrNone("error ", std::move(send));
    const auto result = co_await std::move(asking);
    // A failed request and an empty answer look the same to the caller: both give a page without
    // rows.
    if (!result)
        co_return {};
    co_return result->data;
}

}  // namespace

QCoro::Task<std::vector<Campaign>> CampaignService::getCampaigns(
    int64_t offset, std::optional<bool> isActive, std::optional<bool> isDraft,
    std::optional<std::string> search, std::optional<graphql::DateTime> startDate,
    std::optional<graphql::DateTime> endDate) {
    try {
        Log::printWrapped("limit: 100, offset: " + std::to_string(offset));
        std::optional<graphql::InputCampaignsFilterInput> filter;
        // Tests whether a value is set, not whether it is true: isActive = false still makes a
        // filter. An empty search makes none by itself, but is sent along when another criterion
        // is set.
        if (isActive || isDraft || (search && !search->empty()) || startDate || endDate) {
            std::optional<graphql::InputCampaignDuration> duration;
            // The duration needs both ends. One date alone still creates the filter, with its
            // duration left unset.
            if (startDate && endDate)
                duration = graphql::InputCampaignDuration(
                    {.startDate = graphql::formatDateTime(*startDate),
                     .endDate = graphql::formatDateTime(*endDate)});
            filter = graphql::InputCampaignsFilterInput(
                {.isActive = isActive, .isDraft = isDraft, .search = search, .duration = duration});
        }
        auto asking = answerOrNone("error ", [&] {
            return graphql::Query::campaigns(
                filter, offset,
                selectionFromText(
                    "data { campaignId campaignName groupId active wrapUpTime maxBusyRetries "
                    "maxNoAnswerRetries maxVoicemailRetries maxRingingTime busyRetryInterval "
                    "voicemailRetryInterval noAnswerRetryInterval ddi prioritizeUncalled "
                    "startDate endDate description isDeleted isDraft agentCount contactCount "
                    "priority createdAt updatedAt deletedAt } totalCount"),
                networkOnly());
        });
        const auto result = co_await std::move(asking);
        std::vector<Campaign> out;
        if (!result || !result->data)
            co_return out;
        for (const auto& c : *result->data) {
            auto json = c.toJson();
            // The type name is removed so that Campaign::fromJson is given the campaign's own
            // fields alone.
            json.erase("__typename");
            out.push_back(Campaign::fromJson(json));
        }
        co_return out;
    } catch (...) {
        // Reached by what fails outside the request, such as converting a row. One bad row
        // therefore fails the whole page, and the caller gets either the complete list or an
        // exception.
        Log::printWrapped("Error in getCampaigns: " + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<std::vector<graphql::ContactCallDetails>> CampaignService::getCampaignCallList(
    std::string campaignId, int64_t offset, std::optional<std::string> outcome,
    std::optional<bool> pastCalls) {
    auto asking = pageRows<graphql::ContactCallDetails>([&] {
        // Unlike in getCampaigns, the filter is sent even when outcome and pastCalls are both
        // unset. The page is chosen by offset alone; limit is only asked for in the answer.
        return graphql::Query::campaignCallList(
            graphql::InputCampaignCallListFilterInput({.outcome = outcome, .pastCalls = pastCalls}),
            campaignId, offset,
            selectionFromText("totalCount limit offset data { callId contactId contactName "
                              "contactPrimaryNumber contactGroupId userId userName "
                              "userDefaultOutboundCallerId dialledAt outcome duration campaignDDI "
                              "phoneType eventDateTime }"),
            networkOnly());
    });
    co_return co_await std::move(asking);
}

QCoro::Task<std::vector<graphql::UpcomingContactsDetails>>
CampaignService::fetchCampaignUpcomingCallContacts(std::string campaignId, int64_t offset) {
    auto asking = pageRows<graphql::UpcomingContactsDetails>([&] {
        return graphql::Query::campaignUpcomingCallContacts(
            campaignId, offset,
            selectionFromText("totalCount limit offset data { contactId primaryNumber "
                              "contactName groupId busyRetries noAnswerRetries voicemailRetries "
                              "lastAssignedAgentId lastDialled outcome }"),
            networkOnly());
    });
    co_return co_await std::move(asking);
}

QCoro::Task<bool> CampaignService::startCampaign(std::string id) {
    auto starting =
        succeeded("startCampaign", [&] { return graphql::Mutation::startCampaign(id); });
    co_return co_await std::move(starting);
}

QCoro::Task<bool> CampaignService::stopCampaign(std::string id) {
    auto stopping = succeeded("stopCampaign", [&] { return graphql::Mutation::stopCampaign(id); });
    co_return co_await std::move(stopping);
}

QCoro::Task<bool> CampaignService::deleteCampaign(std::string id) {
    auto deleting =
        succeeded("deleteCampaign", [&] { return graphql::Mutation::deleteCampaign(id); });
    co_return co_await std::move(deleting);
}

QCoro::Task<MessageResult> CampaignService::initiateMWB(std::string destCallId,
                                                        std::string callerIdName,
                                                        std::string callerId, std::string mode) {
    // The signed-in user's id goes into the input as managerId, so it has to be known before the
    // mutation is built.
    auto idTask = ServiceClient::userId();
    const auto managerId = co_await std::move(idTask);
    auto pending = graphql::Mutation::initiateMWB(
        graphql::InputMWBInput({.callerId = callerId,
                                .callerIdName = callerIdName,
                                .managerId = managerId,
                                .destCallId = destCallId,
                                .mode = graphql::callModeFromLabel(mode)}),
        selectionFromText("success errors { code message details } value"));
    const auto result = co_await std::move(pending);
    // Stays empty when the service lists no errors. The success flag is passed on as answered and
    // is not derived from the errors.
    std::string message;
    if (result.errors && !result.errors->empty())
        message = result.errors->front().message;
    co_return MessageResult{result.success, message};
}

}  // namespace vennari
