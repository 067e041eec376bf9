#pragma once
// SmsMessage: one message of a conversation, with its emoji reactions and send status.
// Immutable value; equality over all fourteen fields.
#include <vector>

#include "app/entities/models/json_fields.h"

namespace vennari {

enum class MessageSendStatus { sending, sent, failed };

struct MessageReaction {
    std::string e;  // the emoji, never empty
    std::string u;  // the reacting user's id
    OptText n;      // display name, never empty when present
    DateTime t{};   // UTC; milliseconds since the epoch in JSON

    bool operator==(const MessageReaction&) const = default;
    // None unless "e" is a non-empty text, "u" a text and "t" an integer.
    static std::optional<MessageReaction> fromJson(const Json& value);
    Json toJson() const;
};

struct SmsMessageChanges {
    OptText authorType;
    bool clearReactions = false;
    std::optional<bool> isRead;
    std::optional<std::vector<MessageReaction>> reactions;
    std::optional<MessageSendStatus> sendStatus;
    OptText userId;
};

struct SmsMessage {
    std::string messageId;
    std::string threadId;
    std::string userId;
    std::string message;
    DateTime messageDate{};
    DateTime messageTime{};
    OptText name;
    OptText paginationId;
    bool isRead = false;
    OptText authorType;
    OptText contactId;
    OptText contactName;
    MessageSendStatus sendStatus = MessageSendStatus::sent;
    std::vector<MessageReaction> reactions;

    bool operator==(const SmsMessage&) const = default;
    // msg.copyWith({.isRead = true}); left-out values are kept.
    SmsMessage copyWith(const SmsMessageChanges& changes) const;
    std::optional<MessageReaction> ownReactionFor(std::string_view userId) const;
};

// The stored form of a message's reactions ("reactionsJson"), used by the message store.
namespace sms_message_detail {
// None for an empty list, else the JSON array text in list order.
OptText encodeReactions(const std::vector<MessageReaction>& reactions);
// Valid elements sorted by time; malformed input gives an empty list.
std::vector<MessageReaction> decodeReactions(const OptText& text);
}  // namespace sms_message_detail

}  // namespace vennari
