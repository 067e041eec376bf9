/*
 * Turns each messaging operation into one GraphQL query or mutation and maps its answer to
 * entities with the helpers at the top. Refusals reach callers in different ways: the deletes
 * throw MessageMutationException, the sends return no message, and updateReadStatus returns false.
 * Exceptions from the client itself pass through, except in the channel search, which logs them
 * and returns an empty list. Nothing is remembered between calls; only the clock and the source of
 * the user id are kept.
 */
#include "app/features/messages/data/data_sources/remote/message_remote_data_source.h"

#include <charconv>
#include <sstream>

#include "app/features/messages/data/log_mask.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/graphql/aws_scalars.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "platform/clock/clock.h"

namespace vennari {
namespace {

using graphql::Json;

// Built anew for each call, because every caller moves its options away. Threads and messages
// change from moment to moment, so a cached answer could hide what has just arrived.
graphql::CustomQueryOptions noCache() {
    return graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache});
}

// The contact mapped to a channel and its number, named alike in every answer that gives a
// channel.
template <class Info>
void takeContactOf(const Info& d, Thread& t) {
    // Without a mapping the contact fields stay unset and only the number is taken.
    if (d.contactMapping) {
        t.contactId = d.contactMapping->contactId;
        t.contactName = d.contactMapping->contactName;
    }
    t.phoneNumber = d.phoneNumber;
}

template <class Details>
Thread threadFromDetails(const Details& d) {
    Thread t;
    t.id = d.id.value_or("");
    t.name = d.name.value_or("");
    t.unreadCount = d.unreadCount.value_or(0);
    if (d.updatedAt) {
        // A time that cannot be parsed is treated like a missing one: updatedAt stays unset, and
        // sortThreads places the thread as if last updated on 1 January 2000.
        if (auto at = graphql::awsDateTimeFromText(*d.updatedAt))
            t.updatedAt = at->instant;
    }
    t.lastMessage = d.lastMessage;
    takeContactOf(d, t);
    return t;
}

Thread threadFromChannelSearch(const graphql::ChannelSearchInfo& d) {
    Thread t;
    t.id = d.channelId.value_or("");
    t.name = d.name.value_or("");
    // The answer's searchedText stands in for the last message, so a result row shows that text
    // rather than the newest one. Unread count and time are not set for a search result.
    t.lastMessage = d.searchedText;
    takeContactOf(d, t);
    return t;
}

// A message the user sent, as the service's answer gives it: its text (the one sent when the
// answer has none) and its time (now when the answer has none), from the user, read.
template <class Sent>
SmsMessage sentMessage(const Sent& sent, const std::optional<std::string>& userId,
                       const std::string& text, Clock& clock) {
    SmsMessage m;
    m.userId = userId.value_or("");
    m.message = sent.text.value_or(text);
    // Both fields get the same instant. The device clock is used only when the service gives no
    // creation time.
    m.messageDate = m.messageTime = sent.createdAt ? sent.createdAt->instant : clock.now();
    m.isRead = true;
    return m;
}

MemberInfo memberInfoFromDetails(const graphql::MemberDetails& d, bool isAgent) {
    MemberInfo m;
    // For a recipient the user id stays unset even when the answer has one.
    if (isAgent)
        m.userId = d.userId;
    m.contactId = d.contactId;
    m.name = d.name;
    m.phoneNumber = d.phoneNumber;
    return m;
}

std::vector<std::string> nonEmptyIds(
    const std::optional<std::vector<std::optional<std::string>>>& ids) {
    std::vector<std::string> out;
    // A missing list gives the same empty result as one holding only nulls and empty ids, so
    // callers need no null check.
    if (!ids)
        return out;
    for (const auto& id : *ids)
        if (id && !id->empty())
            out.push_back(*id);
    return out;
}

double decimal(const std::string& text) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "1700" gives 1700, while "1700ms" stops at the m and
    // empty text has no digits, so both throw. from_chars ignores the locale, so the decimal
    // separator is a point on every device.
    if (ec != std::errc() || ptr != text.data() + text.size())
        throw std::invalid_argument("not a decimal number: " + text);
    return value;
}

// "ResultErrorCode.NOT_FOUND": the enumeration's text form already carries the type's name.
std::string errorCodeText(graphql::ResultErrorCode code) {
    return graphql::toString(code);
}

// Keeps a missing list apart from an empty one in the log: "null" against "[]". An entry reads as
// its code and message joined by a colon, for example [ResultErrorCode.NOT_FOUND:gone].
std::string errorsText(const std::optional<std::vector<graphql::ResultError>>& errors) {
    if (!errors)
        return "null";
    std::string out = "[";
    for (size_t i = 0; i < errors->size(); ++i) {
        if (i)
            out += ", ";
        out += errorCodeText((*errors)[i].code) + ":" + (*errors)[i].message;
    }
    return out + "]";
}

std::string listText(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        out += (i ? ", " : "") + ids[i];
    return out + "]";
}

MessageMutationException mutationException(
    const std::string& operation, const std::optional<std::vector<graphql::ResultError>>& errors) {
    // Only the first error reaches the exception. With none, code and message stay unset and the
    // text is just MessageMutationException(deleteThread), for example.
    if (errors && !errors->empty())
        return MessageMutationException(operation, errorCodeText(errors->front().code),
                                        errors->front().message);
    return MessageMutationException(operation, std::nullopt, std::nullopt);
}

std::string exceptionText(const std::string& operation, const OptText& code,
                          const OptText& message) {
    std::string text = "MessageMutationException(" + operation;
    if (code)
        text += ", code: " + *code;
    if (message)
        text += ", message: " + *message;
    return text + ")";
}

const Json& threadFields() {
    // These are the fields that threadFromDetails and takeContactOf read. A field they start to
    // use has to be added here too, or the number look-up will not ask for it.
    static const Json fields = Json::parse(R"({"id": true, "name": true, "phoneNumber": true,
        "contactMapping": {"contactId": true, "contactName": true}, "unreadCount": true,
        "updatedAt": true, "lastMessage": true})");
    return fields;
}

template <class T>
std::string orNull(const std::optional<T>& value) {
    if (!value)
        return "null";
    // Chosen at compile time, because a bool could not be returned as a string in the other
    // branch.
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else
        return *value;
}

}  // namespace

// The base class is initialised first, so the text is built while the parameters are still whole;
// only then do the members move them away.
MessageMutationException::MessageMutationException(std::string operation_, OptText code_,
                                                   OptText message_)
    : std::runtime_error(exceptionText(operation_, code_, message_)),
      operation(std::move(operation_)),
      code(std::move(code_)),
      message(std::move(message_)) {}

MessageRemoteDataSourceImpl::MessageRemoteDataSourceImpl(Clock& clock, UserIdSource userId)
    : _clock(clock), _userId(std::move(userId)) {
    // The default asks ServiceClient at the time of each send rather than fixing the id at
    // construction.
    if (!_userId)
        _userId = [] { return ServiceClient::userId(); };
}

QCoro::Task<std::vector<Thread>> MessageRemoteDataSourceImpl::listThreads(int64_t offset) {
    auto options = noCache();
    auto page = co_await graphql::Query::listThreads(offset, std::move(options));
    std::vector<Thread> out;
    for (const auto& item : page) {
        // An entry without an id could not be looked up again, so it is dropped; the result can be
        // shorter than the page the service sent.
        if (!item.id || item.id->empty())
            continue;
        out.push_back(threadFromDetails(item));
    }
    co_return out;
}

QCoro::Task<ChannelStatsDelta> MessageRemoteDataSourceImpl::channelStats(std::string afterDate) {
    graphql::InputChannelStatsInput input({.afterDate = std::move(afterDate)});
    auto options = noCache();
    auto stats = co_await graphql::Query::channelStats(std::move(input), std::move(options));
    co_return ChannelStatsDelta{nonEmptyIds(stats.updatedChannels),
                                nonEmptyIds(stats.deletedChannels)};
}

QCoro::Task<ThreadMessagesResult> MessageRemoteDataSourceImpl::getThreadChats(
    ThreadChatsQuery query) {
    graphql::InputThreadMessageFilterInput::Args args{.channelId = query.channelId};
    args.limit = query.limit;
    args.before = query.before;
    args.isRead = query.isRead;
    args.search = query.search;
    // The bounds arrive as decimal text and leave as doubles, which hold present-day epoch
    // milliseconds exactly. Text that is not a number throws here, before any request is sent.
    if (query.startDateInMs)
        args.startDateInMs = decimal(*query.startDateInMs);
    if (query.endDateInMs)
        args.endDateInMs = decimal(*query.endDateInMs);
    graphql::InputThreadMessageFilterInput input(std::move(args));
    auto options = noCache();
    auto answer = co_await graphql::Query::threadMessages(std::move(input), std::move(options));
    ThreadMessagesResult result;
    if (answer.memberInfo && answer.memberInfo->agent)
        result.agentInfo = memberInfoFromDetails(*answer.memberInfo->agent, true);
    if (answer.memberInfo && answer.memberInfo->recipient)
        result.recipientInfo = memberInfoFromDetails(*answer.memberInfo->recipient, false);
    // Taken before the loop because each message is mapped against it; it stays unset when the
    // answer names no agent.
    const OptText agentUserId = result.agentInfo ? result.agentInfo->userId : std::nullopt;
    // One reading of the clock serves the whole page, so its messages are all mapped against the
    // same instant.
    const DateTime now = _clock.now();
    if (answer.items) {
        result.messages.reserve(answer.items->size());
        for (const auto& item : *answer.items)
            if (item)
                result.messages.push_back(
                    smsMessageFromChatDetails(*item, query.channelId, agentUserId, now));
    }
    co_return result;
}

QCoro::Task<std::optional<Thread>> MessageRemoteDataSourceImpl::findThreadByNumber(
    std::string phoneNumber) {
    // The number is looked up without its plus sign: "+4420" is sent as "4420". Every plus goes,
    // not only a leading one.
    std::erase(phoneNumber, '+');
    // A copy, since the shared constant has to survive the move into the call.
    Json fields = threadFields();
    auto answer = co_await graphql::Query::findthreadDetailsByNumber(std::move(phoneNumber),
                                                                     std::move(fields));
    if (!answer || !answer->id || answer->id->empty())
        co_return std::nullopt;
    co_return threadFromDetails(*answer);
}

QCoro::Task<std::vector<Thread>> MessageRemoteDataSourceImpl::channelSearch(
    std::string searchText) {
    std::vector<Thread> out;
    // Holds the text of a caught exception until the try block is left. The caller gets an empty
    // list for a failure, just as for no match; the log tells them apart.
    std::string failure;
    try {
        graphql::InputSearchChannelInput input({.searchText = std::move(searchText)});
        auto options = noCache();
        auto answer = co_await graphql::Query::channelSearch(std::move(input), std::move(options));
        if (answer.channelSearch)
            for (const auto& item : *answer.channelSearch)
                if (item && item->channelId && !item->channelId->empty())
                    out.push_back(threadFromChannelSearch(*item));
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (!failure.empty()) {
        Log::printWrapped("[MessageRemoteDataSource] channelSearch failed: " + failure);
        co_return std::vector<Thread>{};
    }
    co_return out;
}

QCoro::Task<std::optional<SmsMessage>> MessageRemoteDataSourceImpl::sendChannelMessage(
    std::string channelId, std::string text) {
    graphql::InputChannelMessageInput input({.channelId = channelId, .text = text});
    auto answer = co_await graphql::Mutation::sendChannelMessage(std::move(input));
    // A refusal returns no message instead of throwing, and the user id is asked for only once the
    // service has accepted the text.
    if (!answer.success || !answer.value)
        co_return std::nullopt;
    const auto userId = co_await _userId();
    SmsMessage m = sentMessage(*answer.value, userId, text, _clock);
    // Here the answer's id is that of the message, and the thread is the channel written to.
    m.messageId = answer.value->id;
    m.threadId = channelId;
    co_return m;
}

QCoro::Task<std::optional<SmsMessage>> MessageRemoteDataSourceImpl::createChannelMessage(
    OptText contactId, std::string text, std::string toPhoneNumber) {
    // The number goes out as given, plus sign included, unlike in findThreadByNumber.
    graphql::InputCreateChannelMessageInput::Args args{.text = text,
                                                       .toPhoneNumber = toPhoneNumber};
    args.contactId = contactId;
    graphql::InputCreateChannelMessageInput input(std::move(args));
    auto answer = co_await graphql::Mutation::createChannelMessage(std::move(input));
    if (!answer.success || !answer.value)
        co_return std::nullopt;
    const auto userId = co_await _userId();
    SmsMessage m = sentMessage(*answer.value, userId, text, _clock);
    // For a new conversation the answer's id names the thread, not the message. messageId is not
    // set here, so the result cannot be matched by it as one from sendChannelMessage can.
    m.threadId = answer.value->id;
    co_return m;
}

QCoro::Task<bool> MessageRemoteDataSourceImpl::updateReadStatus(std::string channelId,
                                                                std::vector<std::string> messageIds,
                                                                bool isRead) {
    Log::d("[MarkUnread] sending updateReadStatus mutation: channelId=" + channelId +
           " ids=" + listText(messageIds) + " isRead=" + (isRead ? "true" : "false"));
    graphql::InputUpdateReadStatusInput input(
        {.channelId = channelId, .messageIds = messageIds, .isRead = isRead});
    auto answer = co_await graphql::Mutation::updateReadStatus(std::move(input));
    Log::d(std::string("[MarkUnread] updateReadStatus response: success=") +
           (answer.success ? "true" : "false"));
    co_return answer.success;
}

QCoro::Task<> MessageRemoteDataSourceImpl::updateUnreadCount(int64_t unreadCount,
                                                             std::string channelId) {
    graphql::InputUnreadCountInput input({.channelId = channelId, .unreadCount = unreadCount});
    // The answer is not inspected, so the caller learns of a failure only when the call throws.
    co_await graphql::Mutation::updateUnreadCount(std::move(input));
}

QCoro::Task<> MessageRemoteDataSourceImpl::deleteThread(std::string channelId) {
    static const Json fields = Json::parse(R"({"success": true,
        "errors": {"code": true, "message": true}, "id": true, "userId": true,
        "value": {"id": true}})");
    Json selection = fields;
    auto answer = co_await graphql::Mutation::deleteThread(channelId, std::move(selection));
    // Logged before the outcome is judged, so a refusal leaves its full error list in the log
    // while the exception carries just the first error.
    Log::printWrapped("[MessageRemoteDataSource] <- Mutation.deleteThread channelId=" + channelId +
                      " result.success=" + orNull(answer.success) +
                      " result.errors=" + errorsText(answer.errors));
    // A missing success flag counts as a refusal.
    if (answer.success.value_or(false))
        co_return;
    throw mutationException("deleteThread", answer.errors);
}

QCoro::Task<bool> MessageRemoteDataSourceImpl::deleteMessages(std::vector<std::string> messageIds,
                                                              std::string channelId) {
    static const Json fields = Json::parse(R"({"success": true, "__typename": true,
        "errors": {"code": true, "message": true}, "channelId": true, "messageIds": true,
        "userId": true})");
    Log::printWrapped("[MessageRemoteDataSource] -> Mutation.deleteChannelMessages channelId=" +
                      channelId + " messageIds=" + listText(messageIds));
    graphql::InputDeleteMessageInput input({.messageIds = messageIds, .channelId = channelId});
    Json selection = fields;
    auto answer =
        co_await graphql::Mutation::deleteChannelMessages(std::move(input), std::move(selection));
    std::string line =
        "[MessageRemoteDataSource] <- Mutation.deleteChannelMessages result.success=";
    // The answer as a whole may be null here, unlike in deleteThread; the line then prints null
    // for each field and keeps its layout.
    if (answer) {
        std::vector<std::string> ids;
        if (answer->messageIds)
            for (const auto& id : *answer->messageIds)
                ids.push_back(id.value_or("null"));
        line += orNull(answer->success) + " result.userId=" + orNull(answer->userId) +
                " result.channelId=" + orNull(answer->channelId) +
                " result.messageIds=" + (answer->messageIds ? listText(ids) : "null");
    } else {
        line += "null result.userId=null result.channelId=null result.messageIds=null";
    }
    // Fixed text: the selection above asks for no value object.
    line += " result.value.userId=null result.value.channelId=null result.value.messageIds=null";
    line += " result.errors=" + (answer ? errorsText(answer->errors) : std::string("null"));
    Log::printWrapped(line);
    // Callers get true or an exception, never false. A null answer counts as a refusal without a
    // code or message.
    if (answer && answer->success.value_or(false))
        co_return true;
    throw mutationException("deleteChannelMessages", answer ? answer->errors : std::nullopt);
}

}  // namespace vennari
