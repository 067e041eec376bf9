/*
 * Opens the real-time event feeds of the signed-in user and answers two one-off lookups about
 * messages. A subscribe method first awaits the ids it needs, then calls the generated operation
 * and hands its stream to `reported`, which tells stream errors to a log callback on their way to
 * the consumer. Failures therefore come in two stages: a missing id or role throws out of the
 * awaited task, while a later stream error arrives as an ordinary event. Feeds asked with both ids
 * mostly go through `accountFeed`, or `fixedAccountFeed` when they pass no selection of their own.
 * The two lookups at the end turn failures into false or nullopt instead of throwing.
 */
#include "app/services/domain/subscription_services.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

using graphql::Json;
using Ops = graphql::Subscription;

namespace {

using Report = std::function<void(const std::string&)>;

// Each stream error is reported, then passed on unchanged.
template <class T>
FeedStream<T> reported(FeedStream<T> stream, Report report) {
    // `stream` and `report` are taken by value so that they live in the coroutine frame; the
    // caller has long returned when later events arrive. Only errors carried inside an event are
    // reported here: an exception thrown by the stream itself leaves through this generator.
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        // Moved out because the event is handed on whole; `*it` isn't read again before the
        // iterator advances.
        graphql::SubscriptionEvent<T> event = std::move(*it);
        if (event.error)
            report(errorText(event.error));
        // Reporting comes before the yield, so the error is logged even if the consumer stops at
        // this event. An error doesn't end the loop: the next event is awaited as usual.
        co_yield std::move(event);
        co_await ++it;
    }
}

// The closure owns its prefix, since it is called long after the subscribe method has returned.
// With the prefix "Error in voicemail subscription: " and the error text "timeout", the line reads
// "Error in voicemail subscription: timeout".
Report printed(std::string prefix) {
    return [prefix = std::move(prefix)](const std::string& error) {
        Log::printWrapped(prefix + error);
    };
}

// Same as `printed`, but the line goes through `Log::d`; which of the two a feed uses decides only
// where its errors show up.
Report logged(std::string prefix) {
    return [prefix = std::move(prefix)](const std::string& error) { Log::d(prefix + error); };
}

QCoro::Task<std::string> requireUserId(std::string message) {
    auto reading = ServiceClient::userId();
    auto id = co_await std::move(reading);
    // An absent id and an empty one are treated alike, so callers can rely on a non-empty string.
    // The throw happens inside the coroutine and reaches the caller when it awaits the task.
    if (!id || id->empty())
        throw std::runtime_error(message);
    co_return *id;
}

QCoro::Task<std::string> requireCustomerId(std::string message) {
    auto reading = ServiceClient::customerId();
    auto id = co_await std::move(reading);
    if (!id || id->empty())
        throw std::runtime_error(message);
    co_return *id;
}

// The signed-in user's id and the customer's: what most feeds are asked with. A missing id throws
// ("User ID not found", or `customerMessage`).
struct AccountIds {
    // Both ids are plain strings and the generated operations take them in differing orders, so
    // the compiler can't catch a swap. The field names are what keep each call readable: compare
    // `callParticipantCreated` with `callAiInsightInitiated`.
    std::string userId;
    std::string customerId;
};
QCoro::Task<AccountIds> requireAccountIds(std::string customerMessage) {
    // The user id is checked first, so when both ids are missing the error is "User ID not found"
    // and `customerMessage` isn't used.
    auto user = requireUserId("User ID not found");
    std::string userId = co_await std::move(user);
    auto customer = requireCustomerId(std::move(customerMessage));
    std::string customerId = co_await std::move(customer);
    co_return AccountIds{std::move(userId), std::move(customerId)};
}

// A feed asked with both ids: `open` makes it from them, `report` tells its stream errors.
template <class Open>
auto accountFeed(std::string customerMessage, Open open, Report report)
    -> QCoro::Task<std::invoke_result_t<Open&, const AccountIds&>> {
    // `open` runs only after both ids are there, so a missing id throws before the operation is
    // called. It must return a `FeedStream`, as its result type becomes the task's.
    auto reading = requireAccountIds(std::move(customerMessage));
    const AccountIds ids = co_await std::move(reading);
    co_return reported(open(ids), std::move(report));
}

// The feeds whose selection the operation fixes: `name` names the feed in the missing-id error and,
// behind `service`, in the log line of each stream error.
template <class Open>
auto fixedAccountFeed(const char* service, const char* name, Open open) {
    // The two C strings are copied into the messages here, before the coroutine starts, so they
    // need to live only for this call. For "[CallAiInsightsService]" and "callAiInsightSummary"
    // the results are "Missing required IDs for callAiInsightSummary subscription" and
    // "[CallAiInsightsService] callAiInsightSummary subscription error: ".
    return accountFeed(std::string("Missing required IDs for ") + name + " subscription",
                       std::move(open),
                       logged(std::string(service) + " " + name + " subscription error: "));
}

const Json& voicemailSelection() {
    // Parsed once, on first use, and kept for the life of the process, which makes returning a
    // reference valid. The literals are joined as they stand: without the space at the end of a
    // piece, two field names would run together.
    static const Json selection = selectionFromText(
        "eventName eventType deliveryMethod lumoraUserId lumoraAccountId userId customerId "
        "toNumber toName fromNumber fromName duration fileSize");
    return selection;
}

const Json& channelMessageSelection() {
    static const Json selection = selectionFromText(R"(
        eventName eventType deliveryMethod createdAt customerId userId lumoraAccountId lumoraUserId
        vennariMetadata { account_id user_id vennari_user_id vennari_account_id first_last_name role
          teams { id name } supervised_teams { id name }
          call_and_sms_logs_access { userIds accessType } }
        messageId channelMessageId accountId
        message { msgId accountId numberId userId direction msgFrom msgTo msgType body url file
          carrier carrierId channelMessageId mId trackingIds deliveryStatus status createdOn debug }
        channelMessage { id accountId channel threadChannelMessageId author fromPhoneNumber type
          subType direction responseTimeout isMms isPrivate isCanned isBot isEdited isDeleted
          createdAt updatedAt updatedBy deletedAt deletedBy displayNameOverride interactionId
          sentiment sentimentScore magnitudeScore paginationId formatters isPinned pinnedBy pinnedAt
          isRead }
        contact { id data { type contacts { contactId contactName } } })");
    return selection;
}

const Json& presenceSelection() {
    static const Json selection = selectionFromText(
        "eventName eventType deliveryMethod createdAt customerId lumoraAccountId lumoraUserId "
        "email "
        "firstName isSetFromSystem lastName status statusType userId voipStatus");
    return selection;
}

}  // namespace

QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> VoicemailService::subscribeToVoicemails() {
    try {
        // The try block covers the setup only. Errors that arrive once the stream is running go
        // through `reported` and never reach the catch below.
        auto reading = requireUserId("User ID not found");
        const std::string userId = co_await std::move(reading);
        co_return reported(Ops::voicemailSubscription(userId, voicemailSelection()),
                           printed("Error in voicemail subscription: "));
    } catch (const std::exception& e) {
        // Logged and rethrown, so the caller still sees the original exception.
        Log::printWrapped(std::string("Error setting up voicemail subscription: ") + e.what());
        throw;
    }
}

QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>>
MessageService::subscribeToChannelMessageSubscription() {
    // Not a coroutine itself: it passes on the task of `accountFeed`, which holds its own copies
    // of the arguments and needs nothing from this object.
    return accountFeed(
        "Customer ID not found",
        [](const AccountIds& ids) {
            return Ops::channelMessageSubscription(ids.customerId, ids.userId,
                                                   channelMessageSelection());
        },
        logged("[SubscriptionManager ] Error in message subscription: "));
}

QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>>
MessageService::subscribeToThreadDeleted() {
    // This feed is asked with the user id alone, so a missing customer id doesn't stop it.
    auto user = requireUserId("User ID not found");
    const std::string userId = co_await std::move(user);
    co_return reported(Ops::threadDeleted(userId, selectionFromText("__typename id userId")),
                       logged("[SubscriptionManager ] Error in threadDeleted subscription: "));
}

QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>>
MessageService::subscribeToMessagesDeleted() {
    auto user = requireUserId("User ID not found");
    const std::string userId = co_await std::move(user);
    co_return reported(
        Ops::messagesDeleted(userId, selectionFromText("__typename channelId messageIds userId")),
        logged("Error in messagesDeleted subscription:  "));
}

QCoro::Task<FeedStream<graphql::LiveCallResult>>
LiveFeedService::subscribeToLiveCallSubscription() {
    // Uses `requireAccountIds` directly instead of `accountFeed`, because the stored role has to
    // be checked before the operation can be called.
    auto reading = requireAccountIds("Customer ID not found");
    const auto [userId, customerId] = co_await std::move(reading);
    // The role comes from the locally stored user. No stored user and a stored user without a role
    // both give an empty string, which ends in the throw below.
    const auto stored = AppStorage::instance().getUser();
    const std::string role = stored ? stored->role : std::string();
    Log::p("LiveFeedService subscribeToLiveCallSubscription role: " + role);
    if (role.empty())
        throw std::runtime_error("User role not found");
    std::string upper = role;
    // The role is compared without regard to letter case. The lambda takes `unsigned char` because
    // `std::toupper` is undefined for negative values, which a plain `char` may hold.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // Decides whether the feed is asked for one user: "Agent" becomes "AGENT" and passes the
    // user's own id, while "Supervisor" leaves this empty and the operation gets the customer id
    // without a user.
    std::optional<std::string> onlyUser;
    if (upper == "AGENT")
        onlyUser = userId;
    co_return reported(Ops::liveCallSubscription(customerId, onlyUser, _liveCallEventSelection),
                       printed("Error in liveCallSubscription: "));
}

QCoro::Task<FeedStream<graphql::PublishPresenceResult>> UserService::subscribeToPresence() {
    // The counterpart of the thread feeds: only the customer id is needed, and the user id isn't
    // read.
    auto customer = requireCustomerId("Missing required IDs for user presence subscription");
    const std::string customerId = co_await std::move(customer);
    co_return reported(Ops::presenceSubscription(customerId, presenceSelection()),
                       printed("Error in user presence subscription: "));
}

QCoro::Task<FeedStream<graphql::MutationUserResult>> UserService::subscribeToDDIUpdate() {
    // Goes through `accountFeed` rather than `fixedAccountFeed` because it passes its own
    // selection and reports with `printed`.
    return accountFeed(
        "Missing required IDs for user ddiUpdate subscription",
        [](const AccountIds& ids) {
            return Ops::ddiUpdate(
                ids.userId, ids.customerId,
                selectionFromText("__typename id customerId defaultOutboundCallerId"));
        },
        printed("Error in user ddiUpdate subscription: "));
}

QCoro::Task<FeedStream<graphql::CallParticipantResult>>
CallParticipantService::subscribeToCallParticipantCreated() {
    return fixedAccountFeed("[CallParticipantService]", "callParticipantCreated",
                            [](const AccountIds& ids) {
                                return Ops::callParticipantCreated(ids.customerId, ids.userId);
                            });
}

QCoro::Task<FeedStream<graphql::CallAiInsightInitiatedResult>>
CallAiInsightsService::subscribeToCallAiInsightInitiated() {
    return fixedAccountFeed("[CallAiInsightsService]", "callAiInsightInitiated",
                            [](const AccountIds& ids) {
                                return Ops::callAiInsightInitiated(ids.userId, ids.customerId);
                            });
}

QCoro::Task<FeedStream<graphql::MutationSaveCallAiInsightsResult>>
CallAiInsightsService::subscribeToCallAiInsightExecuted() {
    return fixedAccountFeed("[CallAiInsightsService]", "callAiInsightExecuted",
                            [](const AccountIds& ids) {
                                return Ops::callAiInsightExecuted(ids.userId, ids.customerId);
                            });
}

QCoro::Task<FeedStream<graphql::CallSummaryAiInsightsResult>>
CallAiInsightsService::subscribeToCallAiInsightSummary() {
    return fixedAccountFeed("[CallAiInsightsService]", "callAiInsightSummary",
                            [](const AccountIds& ids) {
                                return Ops::callAiInsightSummary(ids.userId, ids.customerId);
                            });
}

QCoro::Task<FeedStream<graphql::CallTranscription>>
CallAiInsightsService::subscribeToCallTranscriptionCreated() {
    return fixedAccountFeed("[CallAiInsightsService]", "callTranscriptionCreated",
                            [](const AccountIds& ids) {
                                return Ops::callTranscriptionCreated(ids.customerId, ids.userId);
                            });
}

QCoro::Task<bool> MessageService::isAllowedToAccessSms(std::string channelId) {
    if (!ServiceClient::isLoggedIn)
        co_return false;
    try {
        auto reading = ServiceClient::userId();
        // Only the presence of an id matters here, as it isn't part of the query. The throw is
        // caught by the outer handler, so the caller gets false.
        if (!(co_await std::move(reading)))
            throw std::runtime_error("User ID not found");
        // Declared outside the inner try so that a failed query leaves it without items; the check
        // after the handler then yields false.
        graphql::SMSLogsV2ListResult result;
        try {
            // One row is enough to tell whether the channel has an entry, and `noCache` keeps an
            // earlier answer from deciding it.
            auto pending = graphql::Query::smsLogsV2(
                graphql::InputLogsFilterInput(
                    {.type = graphql::LogsType::sms,
                     .filter = graphql::InputReportFilter(
                         {.dimensionFilters = {graphql::InputReportDimensionFilter(
                              {.dimension = "channel_id", .values = {channelId}})}}),
                     .pagination = graphql::InputPagination({.rows = 1, .pgnum = 1})}),
                graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
            result = co_await std::move(pending);
        } catch (...) {
            Log::d("MessageService: Error fetching deeplinkChannelId: " + channelId + ": " +
                   errorText(std::current_exception()));
        }
        // List entries can be null, so three things are checked in order: no list, an empty list
        // and a list whose first entry is null all give false.
        co_return result.items && !result.items->empty() && result.items->front().has_value();
    } catch (...) {
        Log::d("MessageService: fetchCall error: " + errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::optional<std::string>> MessageService::findChannelIdByNumber(
    std::string phoneNumber) {
    if (!ServiceClient::isLoggedIn)
        co_return std::nullopt;
    try {
        // `networkOnly` asks the service even when a cached answer exists.
        auto finding = graphql::Query::findthreadDetailsByNumber(
            phoneNumber, selectionFromText("__typename id"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        auto thread = co_await std::move(finding);
        // Both the thread and its id are optional; if either is missing the result is nullopt, the
        // same as after a failure.
        co_return thread ? thread->id : std::nullopt;
    } catch (...) {
        Log::d("Error findThreadDetailsByNumber from GraphQL:  " +
               errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace vennari
