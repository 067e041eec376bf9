/*
 * Builds messages from two kinds of service data, real-time events and items of a fetched chat
 * page, and decides which side wrote them. The side comes from the direction for an event and from
 * the author type for a chat item, and a user id is filled in only when the message is not
 * inbound. Times and ids are taken from the first source that has one, with the caller's current
 * time as the last resort.
 */
#include "app/features/messages/data/sms_message_mapper.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>

#include "app/features/messages/data/text_util.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

DateTime fromGraphql(const graphql::DateTime& value) {
    return value.instant;
}

}  // namespace

std::optional<std::string> conversationIdFromChannelMessageEvent(
    const graphql::PublishChannelMessageResult& event) {
    if (!event.channelMessage)
        return std::nullopt;
    if (nonEmpty(event.channelMessage->channel))
        return event.channelMessage->channel;
    if (nonEmpty(event.channelMessage->threadChannelMessageId))
        return event.channelMessage->threadChannelMessageId;
    return std::nullopt;
}

bool isInboundChannelMessageEvent(const graphql::PublishChannelMessageResult& event) {
    std::optional<std::string> direction;
    // The message's direction wins as soon as it is present, even if it is blank; the channel
    // message's is not consulted then.
    if (event.message && event.message->direction)
        direction = event.message->direction;
    else if (event.channelMessage && event.channelMessage->direction)
        direction = event.channelMessage->direction;
    // An event without a direction is not inbound, so the event mapper below treats it as written
    // by the agent.
    if (!direction)
        return false;
    const std::string d = ascii::lower(ascii::trim(*direction));
    return d == "in" || d == "inbound";
}

std::optional<DateTime> parseWireTimestamp(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const std::string t = ascii::trim(*text);
    if (t.empty())
        return std::nullopt;
    // Digits with an optional leading minus count as a number. A negative one is therefore
    // rejected below instead of being tried as a date text.
    const bool integer =
        std::all_of(t.begin(), t.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        (t[0] == '-' && t.size() > 1 && std::all_of(t.begin() + 1, t.end(), [](char c) {
             return std::isdigit(static_cast<unsigned char>(c));
         }));
    if (integer) {
        int64_t value = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
        // Out of range: not a time we can represent.
        if (ec != std::errc() || value <= 0)
            return std::nullopt;
        // The length decides the unit: "1700000000" has ten digits and is read as seconds,
        // "1700000000000" has thirteen and is read as milliseconds, and both give the same
        // instant.
        const bool millis = t.size() > 10;
        // The bound also keeps the multiplication below from overflowing: 8.64e15 times 1000 is
        // 8.64e18, under the 64-bit maximum of about 9.22e18.
        constexpr int64_t kMaxMillis = 8'640'000'000'000'000;
        if ((millis && value > kMaxMillis) || (!millis && value > kMaxMillis / 1000))
            return std::nullopt;
        return DateTime(millis ? std::chrono::microseconds(value * 1000)
                               : std::chrono::microseconds(value * 1'000'000));
    }
    // Finds an offset at the end, with or without a colon. A text ending in "10:00:00" gets a "Z"
    // and is read as UTC, while one ending in "10:00:00+0200" stays as it is.
    static const std::regex zone("[+-]\\d{2}:?\\d{2}$");
    std::string withZone = t;
    const char last = t.back();
    if (last != 'Z' && last != 'z' && !std::regex_search(t, zone))
        withZone += "Z";
    auto parsed = parseDateTimeText(withZone);
    if (!parsed)
        return std::nullopt;
    return parsed->instant;
}

// The conversation id comes from the caller and is not checked against the event.
SmsMessage smsMessageFromChannelMessageEvent(const graphql::PublishChannelMessageResult& event,
                                             const std::string& conversationId, DateTime now) {
    SmsMessage m;
    const auto& cm = event.channelMessage;
    const auto& msg = event.message;
    if (cm && cm->id)
        m.messageId = *cm->id;
    else if (event.channelMessageId)
        m.messageId = *event.channelMessageId;
    else if (msg && msg->msgId)
        m.messageId = *msg->msgId;
    m.threadId = conversationId;
    const bool inbound = isInboundChannelMessageEvent(event);
    if (!inbound) {
        if (msg && msg->userId)
            m.userId = *msg->userId;
        else if (event.vennariMetadata && event.vennariMetadata->vennari_user_id)
            m.userId = *event.vennariMetadata->vennari_user_id;
    }
    if (msg && msg->body)
        m.message = *msg->body;
    std::optional<DateTime> at;
    // A time that is missing or cannot be read falls through to the next source, so one malformed
    // field does not cost the message its date.
    if (msg)
        at = parseWireTimestamp(msg->createdOn);
    if (!at && cm)
        at = parseWireTimestamp(cm->createdAt);
    if (!at)
        at = parseWireTimestamp(event.createdAt);
    m.messageDate = m.messageTime = at.value_or(now);
    if (msg)
        m.name = msg->msgFrom;
    if (cm)
        m.paginationId = cm->paginationId;
    m.isRead = false;
    // Lets the author-type checks below recognise the row as outbound even when no user id was
    // found.
    if (!inbound)
        m.authorType = "AGENT";
    if (event.contact && event.contact->data && event.contact->data->contacts) {
        // Only the first entry that is not null supplies the contact.
        for (const auto& item : *event.contact->data->contacts) {
            if (!item)
                continue;
            m.contactId = item->contactId;
            m.contactName = item->contactName;
            break;
        }
    }
    m.sendStatus = MessageSendStatus::sent;
    return m;
}

DateTime combineAwsDateAndTime(const std::optional<graphql::DateTime>& date,
                               const std::optional<graphql::DateTime>& time, DateTime now) {
    if (!date && !time)
        return now;
    if (!time)
        return fromGraphql(*date);
    if (!date)
        return fromGraphql(*time);
    using namespace std::chrono;
    // Takes the day from one value and the time of day from the other: 10 May 00:00 with 1 January
    // 14:30 gives 10 May 14:30. Rounding down keeps the time of day positive for instants before
    // 1970 too.
    const auto day = floor<days>(date->instant);
    const auto timeOfDay = time->instant - floor<days>(time->instant);
    return DateTime(day + timeOfDay);
}

bool isOutboundAuthorType(const std::optional<std::string>& authorType) {
    if (!authorType)
        return false;
    const std::string t = ascii::upper(ascii::trim(*authorType));
    return t == "AGENT" || t == "USER";
}

// Not the opposite of the outbound check: a missing or blank author type is neither, and both
// answer false.
bool isInboundAuthorType(const std::optional<std::string>& authorType) {
    if (!authorType)
        return false;
    const std::string t = ascii::upper(ascii::trim(*authorType));
    return !t.empty() && t != "AGENT" && t != "USER";
}

SmsMessage smsMessageFromChatDetails(const graphql::ThreadChatDetails& item,
                                     const std::string& channelId,
                                     const std::optional<std::string>& agentUserId, DateTime now) {
    SmsMessage m;
    m.messageId = item.messageId.value_or("");
    m.threadId = channelId;
    // Tests for not inbound rather than for outbound, so an item without an author type also gets
    // a user id, the agent's if it has none of its own.
    if (!isInboundAuthorType(item.authorType)) {
        m.userId = item.userId.value_or("");
        if (m.userId.empty() && nonEmpty(agentUserId))
            m.userId = *agentUserId;
    }
    m.message = item.message.value_or("");
    m.messageDate = m.messageTime = combineAwsDateAndTime(item.date, item.time, now);
    m.name = item.name;
    m.paginationId = item.paginationId;
    // An item that does not say whether it was read counts as read.
    m.isRead = item.isRead.value_or(true);
    m.authorType = item.authorType;
    if (item.contactMapping) {
        m.contactId = item.contactMapping->contactId;
        m.contactName = item.contactMapping->contactName;
    }
    return m;
}

bool smsMessageNeedsOutboundUserIdPatch(const SmsMessage& message) {
    return message.userId.empty() && isOutboundAuthorType(message.authorType);
}

bool smsMessageIsOwn(const SmsMessage& message, const std::optional<std::string>& agentUserId,
                     const std::optional<std::string>& currentUserId) {
    if (!message.userId.empty()) {
        if (nonEmpty(currentUserId) && message.userId == *currentUserId)
            return true;
        if (nonEmpty(agentUserId) && message.userId == *agentUserId)
            return true;
    }
    // Reached also when the id matches neither user, so an "AGENT" row by a colleague still counts
    // as own.
    return isOutboundAuthorType(message.authorType);
}

}  // namespace vennari
