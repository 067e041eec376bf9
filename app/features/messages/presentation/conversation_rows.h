// The conversation page's texts and list entries, worked out from the conversation state: the
// message rows with their day separators and the "Load More" entry (newest first, as the list
// lays them out from the bottom), the bubble kind and status line of each row, the title and
// subtitle of the header, the composer's counter and the delete questions. Pure; the views show
// them as they are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/features/messages/bloc/sms_messages_state.h"
#include "app/features/messages/presentation/conversation_modes.h"

namespace vennari::messages {

struct ConversationEntry {
    enum class Kind { message, date, loadMore };
    Kind kind = Kind::message;
    std::string key;   // the message id; "date:" + the id of the message it heads; "more"
    std::string text;  // the message text, or the separator's date
    bool own = false;
    MessageEntry::Bubble bubble = MessageEntry::BubbleUnread;
    MessageEntry::SendStatus status = MessageEntry::Sent;
    std::string statusText;  // "Sending...", "Not delivered" or the local time ("09:05 pm")
    std::vector<std::string> reactions;  // emoji, in the order the bubble shows them
    // Each badge's reaction key (message id, "|", the reactor's id, "|", the emoji), in the same
    // order.
    std::vector<std::string> reactionKeys;
    bool selected = false;
    bool canResend = false;  // a failed message of this side
    bool busy = false;       // the "Load More" entry while older messages load
    // The text with the search's hits marked (highlightMarkup); empty when nothing matches.
    std::string marked;
    bool operator==(const ConversationEntry&) const = default;
};

// The entries of the message list, newest first: messages whose text `hidden` names (reaction
// and system texts) are left out, a date separator heads each day, and "Load More" ends the
// list while older messages exist. The unread-only view lists the unread messages alone.
std::vector<ConversationEntry> conversationEntries(
    const SmsMessagesState& state, const std::function<bool(const std::string&)>& hidden);

// Whether the entries of two states differ only where their messages do: the same view (not
// the unread-only one, no search results), the same selection, marks, own side and "Load More".
bool sameEntryInputs(const SmsMessagesState& a, const SmsMessagesState& b);
// The entries of the messages from index `from` on, newest first, laid out as
// conversationEntries lays them out inside the whole list.
std::vector<ConversationEntry> newestEntries(const SmsMessagesState& state, size_t from,
                                             const std::function<bool(const std::string&)>& hidden);

// One run of a message text under a search: plain, or a hit of the query.
struct TextPiece {
    std::string text;
    bool hit = false;
    bool operator==(const TextPiece&) const = default;
};
// The runs of `text` for `query`, matched without regard to case and without overlap; the runs
// are cut from the text itself, so its letters keep their case. No hit (or an empty query): no
// runs at all.
std::vector<TextPiece> highlightPieces(const std::string& text, const std::string& query);
// The runs as the bubble's rich text: each run's characters escaped (so the text can never be
// read as markup), line breaks and blanks kept, the hits on the match chip's colours.
std::string highlightMarkup(const std::vector<TextPiece>& pieces);

// A reaction's key: "m1|u7|👍" for the thumbs-up of user u7 on message m1.
std::string reactionKey(const std::string& messageId, const MessageReaction& reaction);

// Who a reaction badge names: this user ("You" without a name of its own) or the other side
// (the reaction's name, else the conversation's, else "Contact"). A reaction read from an SMS
// text has no user id: on an incoming message it came from this side, on this side's message
// from the other.
struct ReactionAttribution {
    bool mine = false;
    std::string name;
    bool operator==(const ReactionAttribution&) const = default;
};
ReactionAttribution reactionAttribution(const SmsMessage& message, const MessageReaction& reaction,
                                        const SmsMessagesState& state);

// "n / p": the composer's length in UTF-16 code units and the 160-character SMS parts it fills.
std::string counterText(size_t length);
// The composer's length as the limit rules count it.
size_t utf16Length(const std::string& text);

// The header's title: the contact's name as stored, else the thread's formatted name.
std::string conversationTitle(const SmsMessagesState& state);
// Under the title: the stored contact's company when it has one, else the number, formatted;
// empty when the title already shows the number.
std::string conversationSubtitle(const SmsMessagesState& state, const std::string& company = "");

// "Delete 3 messages? This cannot be undone."
std::string deleteSelectedQuestion(size_t count);

}  // namespace vennari::messages
