/*
 * Turns live-call records into feed entries, passes on user lookups, and sends the monitor,
 * whisper and barge requests. The use case is a thin front: its methods hand each call to the
 * remote source, which awaits the service or the mutation. Each record goes through a conversion
 * that picks names and numbers by call type and direction, so that a feed entry has fixed "caller"
 * and "callee" sides. That same entry later comes back as the input of a monitor request, so what
 * the conversion stores decides which caller id is sent.
 */
#include "app/features/history/data/live_feed/live_feed_repository.h"

#include "app/extensions/string_extension.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

// A missing number reaches the formatter as an empty string, so callers can pass optional fields
// straight in.
std::string fmt(const std::optional<std::string>& number) {
    return PhoneNumberFormatter::formatPhoneNumber(number.value_or(""));
}

// Picks the first value only when it holds text. Otherwise the second is returned as it is, even
// when unset or empty, so the result still needs a fallback: "" and "204" give "204", while "" and
// an unset value give an unset value.
OptText nonEmpty(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a && !a->empty())
        return a;
    return b;
}

// An empty string counts as missing here, so a blank name from the service also turns into the
// fallback.
std::string orText(const std::optional<std::string>& value, const std::string& fallback) {
    return value && !value->empty() ? *value : fallback;
}

// A missing or unreadable time becomes the current time, so an entry always has both its times. A
// call with no answer time therefore carries the moment of conversion, and the field alone does
// not show that the call was answered.
DateTime timeOr(const std::optional<std::string>& text, bool addZeros) {
    if (!text)
        return nowDateTime();
    const auto parsed =
        parseDateTime(addZeros ? addLastThreeZerosToZ(*text) : replaceLastThreeZerosToZ(*text));
    return parsed ? *parsed : nowDateTime();
}

OptText lastName(const std::optional<graphql::UserV2>& user) {
    return user ? user->lastName : std::nullopt;
}
OptText extension(const std::optional<graphql::UserV2>& user) {
    return user ? user->extension : std::nullopt;
}

}  // namespace

LiveFeed LiveFeedRemoteDataSourceImpl::toLiveFeed(const graphql::CallV2& r) {
    LiveFeed f;
    f.callId = r.callId.value_or("");
    // An Unknown direction is treated like a missing one and becomes empty text. The direction
    // tests below then all fail, and the entry takes the last branch of its call type.
    const std::string direction = r.direction && *r.direction != graphql::CallDirection::Unknown
                                      ? std::string(graphql::enumName(*r.direction))
                                      : "";
    // Joins the call id and the lower-case direction, so "c1" and INBOUND give "c1inbound". Two
    // records of one call with different directions thus get different keys.
    f.callIdDirection = ascii::trim(f.callId + ascii::lower(direction));
    f.status = r.status.value_or("");
    f.direction = direction;
    f.duration = r.duration;
    f.createdAt = timeOr(r.createdAt, true);
    f.answeredAt = timeOr(r.answeredAt, false);
    f.userId = r.userId;
    f.queueName = r.queueName;
    f.queueNumber = fmt(r.queueNumber);
    f.interactionId = r.interactionId;
    f.deviceType = r.deviceType;
    f.phoneType = r.phoneType;
    f.campaignName = r.campaignName;
    f.campaignId = r.campaignId;
    f.callScope = r.callType;
    // The record's own id stands in when the user's call data id is unset, so this field always
    // has a value.
    f.cdrCallId = r.userCallDataId ? r.userCallDataId : std::optional<std::string>(r.id);
    f.userDDI = PhoneNumberFormatter::formatStaticPhoneNumber(
        r.user && r.user->defaultOutboundCallerId ? *r.user->defaultOutboundCallerId : "");
    const std::string type = r.callType.value_or("");
    const bool inbound = direction == "INBOUND";
    // For internal inbound calls the sides are swapped: the caller fields hold the record's callee
    // and the callee fields its caller. With caller Kim and callee Lee, callerName is "Lee" and
    // calleeName "Kim". The outbound branch keeps the record's own sides.
    if (type == "internal") {
        f.userRole = "";
        if (inbound && r.interactionId && !r.interactionId->empty()) {
            // While the status is PENDING the queue's name is shown in place of the callee's, and
            // stays blank when there is no queue name. After that the callee's last name is used,
            // or "Unavailable".
            f.callerName = f.status == "PENDING" ? r.queueName.value_or("")
                                                 : orText(lastName(r.callee), "Unavailable");
            // The mapped contact's name comes first, then the caller's last name, then
            // "Unavailable".
            f.calleeName = orText(r.contactMapping ? r.contactMapping->contactName : std::nullopt,
                                  orText(lastName(r.caller), "Unavailable"));
            // The queue's number takes precedence over the callee's extension, which is kept
            // separately in queueCallExtension.
            f.callerPhoneNumber = fmt(nonEmpty(r.queueNumber, extension(r.callee)));
            f.calleePhoneNumber = fmt(nonEmpty(r.remoteCallerIdNumber, extension(r.caller)));
            f.queueCallExtension = extension(r.callee).value_or("");
        } else if (inbound) {
            f.callerName = orText(lastName(r.callee), "Unavailable");
            f.calleeName = orText(lastName(r.caller), "Unavailable");
            f.callerPhoneNumber = fmt(extension(r.callee));
            f.calleePhoneNumber = fmt(extension(r.caller));
        } else {
            // Internal records with no known direction land here too and are laid out as outbound.
            f.callerName = orText(lastName(r.caller), "Unavailable");
            f.calleeName = orText(lastName(r.callee), "Unavailable");
            f.callerPhoneNumber = fmt(extension(r.caller));
            f.calleePhoneNumber = fmt(extension(r.callee));
        }
    } else if (type == "external") {
        f.callerName = ascii::trim(r.user && r.user->firstName ? *r.user->firstName : "null");
        f.userRole = r.user && r.user->role ? std::string(graphql::enumName(*r.user->role)) : "";
        // Only an exact OUTBOUND takes this branch. Unlike internal calls, an external record with
        // no known direction is laid out as inbound by the else branch.
        if (direction == "OUTBOUND") {
            f.calleeName = orText(r.contactMapping ? r.contactMapping->contactName : std::nullopt,
                                  orText(r.calleeName, "Unavailable"));
            f.callerPhoneNumber = fmt(nonEmpty(r.callerPhoneNumber, r.localCallerIdNumber));
            f.calleePhoneNumber = fmt(r.calleePhoneNumber);
        } else {
            // On an inbound call the remote party is the record's caller, so its name and number
            // fill the callee fields, and the number called fills the caller side.
            f.calleeName = orText(r.callerName, "Unavailable");
            f.callerPhoneNumber = fmt(nonEmpty(r.calleePhoneNumber, r.remoteCallerIdNumber));
            f.calleePhoneNumber = fmt(r.callerPhoneNumber);
        }
    } else {
        // Any other call type gives an entry with blank names and numbers. Such records still
        // reach the feed, because the fetch drops only those with no type at all.
        f.callerName = "";
        f.calleeName = "";
        f.callerPhoneNumber = "";
        f.calleePhoneNumber = "";
        f.userRole = "";
    }
    return f;
}

QCoro::Task<std::vector<LiveFeed>> LiveFeedRemoteDataSourceImpl::fetchLiveFeed(
    int, int offset, std::optional<std::string> search, std::string userId) {
    // The coroutine keeps its own reference to the service, so that the request can finish even if
    // this source is destroyed while it is suspended.
    auto service = _service;
    // Copied for the log line before the search text is moved into the request.
    const std::string searchText = search ? *search : "null";
    std::optional<std::string> user;
    // An empty user id means no filter by user, and is sent as unset rather than as empty text.
    if (!userId.empty())
        user = std::move(userId);
    auto pending = service->fetchLiveFeed(offset, std::move(search), std::move(user));
    const std::vector<std::optional<graphql::CallV2>> records = co_await std::move(pending);
    Log::d("LiveFeedRemoteDataSource: limit: 100, offset: " + std::to_string(offset) +
           ", search : " + searchText + ", results length: " + std::to_string(records.size()));
    std::vector<LiveFeed> entries;
    entries.reserve(records.size());
    // Null records and records without a call type are skipped, so the result can be shorter than
    // the count logged above. A short page is therefore no proof that the service has no more.
    for (const auto& record : records)
        if (record && record->callType)
            entries.push_back(toLiveFeed(*record));
    co_return entries;
}

QCoro::Task<std::optional<graphql::User>> LiveFeedRemoteDataSourceImpl::fetchUser(
    std::string userId) {
    auto service = _service;
    auto pending = service->fetchUser(std::move(userId));
    std::optional<graphql::User> user = co_await std::move(pending);
    co_return user;
}

QCoro::Task<graphql::GenericStringValueResult> LiveFeedRemoteDataSourceImpl::initiateMWB(
    LiveFeed entry, std::string option) {
    // A copy of the context lives in the coroutine, so nothing after the first suspension reads
    // this object's members.
    auto context = _context;
    auto pendingId = context.tokenUserId();
    const std::optional<std::string> managerId = co_await std::move(pendingId);
    // The option is matched exactly, case included. Any text other than "Monitor" or "Whisper"
    // starts a barge.
    const graphql::CallMode mode = option == "Monitor"   ? graphql::CallMode::MONITOR
                                   : option == "Whisper" ? graphql::CallMode::WHISPER
                                                         : graphql::CallMode::BARGE;
    OptText callerId;
    // A queue call sends the queue's number whatever its direction. An inbound call outside a
    // queue prefers the user's DDI and falls back to the caller number, and the remaining calls
    // send the caller number.
    if (entry.isInbound() && !entry.isQueueCall())
        callerId = entry.userDDI ? entry.userDDI : entry.callerPhoneNumber;
    else
        callerId = entry.isQueueCall() ? entry.queueNumber : entry.callerPhoneNumber;
    graphql::InputMWBInput input({.callerId = callerId,
                                  .callerIdName = entry.callerName,
                                  .managerId = managerId,
                                  .destCallId = entry.callId,
                                  .mode = mode});
    // The text for the log has to be taken here, since the input is moved into the mutation below.
    const std::string inputText = input.toJson().dump();
    // Names the fields wanted back in the answer. The success flag read for the log is one of
    // them.
    const Json selection{{"success", true},
                         {"errors", {{"code", true}, {"message", true}, {"details", true}}},
                         {"value", true}};
    auto pending = graphql::Mutation::initiateMWB(std::move(input), selection);
    graphql::GenericStringValueResult result = co_await std::move(pending);
    Log::d("LiveFeedRemoteDataSource: initiateMWB input: " + inputText +
           ", result: " + (result.success ? "true" : "false"));
    co_return result;
}

std::shared_ptr<LiveFeedFetchUseCase> LiveFeedFetchUseCase::create(const HistoryContext& context) {
    return std::make_shared<LiveFeedFetchUseCase>(std::make_shared<LiveFeedRemoteDataSourceImpl>(
        std::make_shared<LiveFeedService>(), context));
}

// The source's requests hold what they use (its service, its context): their tasks are handed on
// as they are.
QCoro::Task<std::vector<LiveFeed>> LiveFeedFetchUseCase::fetchLiveFeed(
    int offset, std::optional<std::string> search, std::optional<std::string> userId) {
    // An unset user id is passed as empty text, which the source turns back into no user filter.
    return _source->fetchLiveFeed(100, offset, std::move(search), userId.value_or(""));
}

QCoro::Task<std::optional<graphql::User>> LiveFeedFetchUseCase::fetchUser(std::string userId) {
    return _source->fetchUser(std::move(userId));
}

QCoro::Task<graphql::GenericStringValueResult> LiveFeedFetchUseCase::initiateMWB(
    LiveFeed entry, std::string option) {
    return _source->initiateMWB(std::move(entry), std::move(option));
}

}  // namespace vennari
