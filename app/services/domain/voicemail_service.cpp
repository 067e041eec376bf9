#include "app/services/domain/voicemail_service.h"

#include <stdexcept>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

std::string VoicemailSyncResult::toString() const {
    return "VoicemailSyncResult(voicemails: " + std::to_string(voicemails.size()) +
           ", nextCursor: " + nextCursor.value_or("null") +
           ", hasMore: " + (hasMore ? "true" : "false") + ")";
}

QCoro::Task<std::optional<VoicemailSyncResult>> VoicemailService::syncVoicemails(
    std::optional<std::string> cursor) {
    if (!ServiceClient::isLoggedIn)
        co_return std::nullopt;
    try {
        Log::d("[ VoicemailService ] Starting sync with limit: 50, cursor: " +
               cursor.value_or("null"));
        auto pending = graphql::Query::voicemails(
            cursor,
            selectionFromText(
                "items { id userId customerId isRead isDeleted callerId callerIdName number "
                "numberName emailSent emailError accessKey storageId transcribed fileSize "
                "duration transcribedText createdAt updatedAt contactMapping { contactName "
                "contactId } } page { count nextId } unread"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        const auto page = co_await std::move(pending);
        const auto n = page.items.size();
        Log::printWrapped("[ VoicemailService ] Received " + std::to_string(n) + " voicemails");
        VoicemailSyncResult out;
        out.nextCursor = cursor;
        if (n == 0)
            co_return out;
        for (const auto& item : page.items)
            out.voicemails.push_back(Voicemail::fromJson(item.toJson()));
        if (page.page && page.page->nextId) {
            out.nextCursor = page.page->nextId;
            out.hasMore = true;
            Log::printWrapped("[ VoicemailService ] Next cursor: " + *out.nextCursor);
        } else if (n == static_cast<size_t>(kPageSize)) {
            out.nextCursor = page.items.back().id;
            out.hasMore = true;
            Log::printWrapped(
                "[ VoicemailService ] No nextId but got full page (50 items), assuming more "
                "pages. Using last item ID as cursor: " +
                *out.nextCursor);
        } else {
            Log::printWrapped("[ VoicemailService ] No more pages (got " + std::to_string(n) +
                              " items, requested 50)");
        }
        co_return out;
    } catch (...) {
        Log::printWrapped("Error syncing voicemails: " + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<std::string> VoicemailService::generateVoicemailLink(std::string storageId) {
    try {
        auto pending = graphql::Mutation::generateVoicemailLink(storageId);
        const auto link = co_await std::move(pending);
        co_return link.value.url;
    } catch (...) {
        Log::printWrapped("Error generating voicemail link: " +
                          errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<bool> VoicemailService::deleteVoicemail(std::string id) {
    try {
        auto pending = graphql::Mutation::deleteVoicemail(id, selectionFromText("success"));
        const auto result = co_await std::move(pending);
        if (!result.success)
            throw std::runtime_error("Failed to delete voicemail");
        co_return true;
    } catch (...) {
        Log::printWrapped("Error deleting voicemail: " + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<bool> VoicemailService::markAsRead(std::string id) {
    try {
        // The input's fixed part marks it read.
        auto pending =
            graphql::Mutation::updateVoicemail(graphql::InputUpdateVoicemailInput({.id = id}));
        const auto result = co_await std::move(pending);
        if (result.errors && !result.errors->empty())
            throw std::runtime_error(result.errors->front().message);
        co_return result.success;
    } catch (...) {
        Log::printWrapped("Error marking voicemail as read: " +
                          errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<int> VoicemailService::getUnreadCount() {
    try {
        auto pending = graphql::Query::getUnreadVoicemailCount(
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        const auto result = co_await std::move(pending);
        co_return static_cast<int>(result.count.value_or(0));
    } catch (...) {
        Log::printWrapped("Error getting unread voicemail count: " +
                          errorText(std::current_exception()));
    }
    co_return 0;
}

LiveFeedService::LiveFeedService()
    // The schema's User has no status field, so the profile selection leaves it out.
    : _userSelection(selectionFromText(
          "id firstName defaultOutboundCallerId email lastName extension role locationId "
          "productId productName defaultPhoneNumber { id active name number routingType "
          "routingData routingLocationName createdAt updatedAt } image { url caption } "
          "phoneNumbers { id active name number routingType routingData routingLocationName "
          "createdAt updatedAt ownershipType } createdAt updatedAt")),
      _liveCallSelection(selectionFromText(
          "items { id userCallDataId callType callId userId teamId teamName status direction "
          "duration createdAt answeredAt caller { id firstName lastName extension "
          "defaultOutboundCallerId } callee { id firstName lastName extension "
          "defaultOutboundCallerId } callerPhoneNumber callerName calleePhoneNumber calleeName "
          "user { id firstName lastName role defaultOutboundCallerId } interactionId queueName "
          "queueNumber campaignId campaignName phoneType } totalCount")),
      _liveCallEventSelection(selectionFromText(R"(
        eventName eventType deliveryMethod userId customerId accountId lumoraCallId callId direction
        origin contactId contactName fromNumber toNumber response initiator
        device { id name type phoneType phoneModel } queueId
        vennariMetadata { account_id user_id vennari_user_id vennari_account_id first_last_name
          default_outbound_caller_id extension role teams { id name supervisorId }
          supervised_teams { id name } call_and_sms_logs_access { userIds accessType } }
        queueMembers { vennariUserId userId voipStatus } userCallDataId
        callData { callId userCallDataId accountId userId vennariAccountId vennariUserId answeredOn
          completedAt direction callScope isMissed transferOriginalUserCallDataId fromTransfer
          localCallerIdNumber localCallerIdName remoteCallerIdNumber remoteCallerIdName numberFrom
          numberTo nameFrom nameTo voicemailMessageId campaignId campaignName campaignCallOutcome
          campaignContactId firstLastName duration recordedBothId createdOn voicemailDropId
          voicemailDropFileName voicemailDropFileUrl voicemailDropLength voicemailUrl interactionId
          interactionWaitTime interactionCompletionType interactionIsAbandoned
          interactionRoutingPhoneNumber interactionEndTime interactionTotalDuration endpointType
          phoneType queueId queueName ringCompletedAt }
        callType
        callMembers { account_id user_id vennari_user_id vennari_account_id first_last_name
          default_outbound_caller_id extension role teams { id name } supervised_teams { id name }
          call_and_sms_logs_access { userIds accessType } }
        team { id name } contact { id data { type contacts { contactId contactName } } }
        recording { account_id user_id user_call_data_id recording_id recording_state duration
          created_at estimated_duration }
        action destCallId managerId queue { id name } campaign { id name } mode
        agent { account_id user_id vennari_user_id vennari_account_id first_last_name
          default_outbound_caller_id extension role call_and_sms_logs_access { userIds accessType } }
        manager { account_id user_id vennari_user_id vennari_account_id first_last_name
          default_outbound_caller_id role call_and_sms_logs_access { userIds accessType } })")) {}

QCoro::Task<std::optional<graphql::User>> LiveFeedService::fetchUser(std::string id) {
    try {
        auto pending = graphql::Query::user(
            id, _userSelection,
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::cacheAndNetwork}));
        auto user = co_await std::move(pending);
        Log::printWrapped("User ID: " + (user ? user->id : std::string("null")));
        co_return user;
    } catch (...) {
        Log::printWrapped("Error fetching user: " + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<std::vector<std::optional<graphql::CallV2>>> LiveFeedService::fetchLiveFeed(
    int64_t offset, std::optional<std::string> search, std::optional<std::string> userId) {
    try {
        std::optional<std::vector<std::string>> userIds;
        if (userId && !userId->empty())
            userIds = std::vector<std::string>{*userId};
        auto pending = graphql::Query::liveCalls(
            graphql::InputLiveCallInput({.search = search, .userIds = userIds, .offset = offset}),
            _liveCallSelection,
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        const auto result = co_await std::move(pending);
        if (!result || !result->items)
            co_return {};
        co_return *result->items;
    } catch (...) {
        Log::d("LiveFeedRepository: Failed to fetch live feeds");
        co_return {};
    }
}

}  // namespace vennari
