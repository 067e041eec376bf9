// MessageDisplayFilter: SMS carries no structured reactions, so phones write them as texts that
// name an emoji and quote the message ("Loved “see you”", "Alice reacted 👍 to “see you”").
// These static, pure operations recognise such texts, fold them onto the messages they quote
// and write the texts this application sends. Patterns are compiled once; nothing else is kept.
//
// Any thread (pure); used on the UI loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/entities/models/sms_message.h"

namespace vennari {

struct TapbackReaction {
    std::string emoji;
    std::optional<std::string> quote;
    std::optional<std::string> reactorName;
    bool operator==(const TapbackReaction&) const = default;
};

class MessageDisplayFilter {
public:
    static std::optional<TapbackReaction> parseTapback(std::string_view text);
    static std::optional<TapbackReaction> parseReactedToReaction(std::string_view text);
    static std::optional<TapbackReaction> parseEmojiQuotedReaction(std::string_view text);
    static std::optional<TapbackReaction> parseVennariReaction(std::string_view text);
    static std::optional<TapbackReaction> parseRemovedReaction(std::string_view text);
    static std::optional<TapbackReaction> parseAnyReaction(std::string_view text);
    // The emoji of a "… sent X to …" text.
    static std::optional<std::string> extractReaction(std::string_view text);
    static bool isReactionMessage(std::string_view text);
    // Whether collapseReactions takes this text for a reaction or a removal (and so folds it
    // onto another message); any other text passes through it unchanged.
    static bool foldsAsReaction(std::string_view text);
    // A group notice between underscores ("_Alice added Bob_") that is not a reaction.
    static bool isSystemMessage(std::string_view text);
    // Reaction and system texts: the conversation views leave them out.
    static bool shouldHide(std::string_view text);
    static bool isDisplayableName(const std::optional<std::string>& name);
    // The id of the newest message (oldest-first list) that is not itself a reaction text and
    // whose text matches the quote (any, without a quote); none when the walk ends.
    static std::optional<std::string> findReactionTargetId(const std::vector<SmsMessage>& messages,
                                                           const TapbackReaction& reaction);
    // The same messages in the same order, with reactions recomputed on every message that
    // reaction texts point to.
    static std::vector<SmsMessage> collapseReactions(std::vector<SmsMessage> messages);
    static std::string formatOutboundReaction(const std::string& emoji,
                                              const std::optional<std::string>& reactorName,
                                              const std::string& targetText);
    static std::string formatOutboundRemoval(const std::string& emoji,
                                             const std::optional<std::string>& reactorName,
                                             const std::string& targetText);
    // The thread list's one-line preview of a reaction (straight quotation marks).
    static std::string formatReactionPreview(const std::string& emoji,
                                             const std::optional<std::string>& reactorName,
                                             const std::string& quote);
    static bool isEmoji(std::string_view text);
};

}  // namespace vennari
