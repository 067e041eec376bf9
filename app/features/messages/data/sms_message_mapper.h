// The SMS message mapper: free functions, without state, that turn the service's chat items and
// real-time channel-message events into SmsMessage values and answer who wrote a message. They
// never fail on missing fields: every absent value has a default.
#pragma once

#include <optional>
#include <string>

#include "app/entities/models/sms_message.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

// The conversation of an event: its channel, else its thread channel message id; none without
// channel details.
std::optional<std::string> conversationIdFromChannelMessageEvent(
    const graphql::PublishChannelMessageResult& event);
// The event's direction (the message's, else the channel message's), trimmed and lower-cased, is
// "in" or "inbound".
bool isInboundChannelMessageEvent(const graphql::PublishChannelMessageResult& event);
SmsMessage smsMessageFromChannelMessageEvent(const graphql::PublishChannelMessageResult& event,
                                             const std::string& conversationId,
                                             DateTime now = nowDateTime());
SmsMessage smsMessageFromChatDetails(const graphql::ThreadChatDetails& item,
                                     const std::string& channelId,
                                     const std::optional<std::string>& agentUserId,
                                     DateTime now = nowDateTime());
DateTime combineAwsDateAndTime(const std::optional<graphql::DateTime>& date,
                               const std::optional<graphql::DateTime>& time,
                               DateTime now = nowDateTime());
// "AGENT" and "USER" (trimmed, any case) are written by the company side.
bool isOutboundAuthorType(const std::optional<std::string>& authorType);
bool isInboundAuthorType(const std::optional<std::string>& authorType);
bool smsMessageNeedsOutboundUserIdPatch(const SmsMessage& message);
bool smsMessageIsOwn(const SmsMessage& message, const std::optional<std::string>& agentUserId,
                     const std::optional<std::string>& currentUserId);
// A wire time: epoch seconds (up to ten digits) or milliseconds, or ISO-8601 (no zone = UTC).
std::optional<DateTime> parseWireTimestamp(const std::optional<std::string>& text);

}  // namespace vennari
