/*
 * Builds the texts of a thread row with free functions that share no state and can be called in
 * any order. Day limits are worked out in local time and left to Formatter to write; reaction
 * texts are recognised and parsed by MessageDisplayFilter, and what cannot be parsed falls back to
 * a general line.
 */
#include "app/features/messages/presentation/thread_rows.h"

#include "app/features/messages/domain/message_display_filter.h"
#include "app/utils/ascii_text.h"
#include "app/utils/formatter.h"

namespace vennari::messages {

std::string threadTimeText(const std::optional<DateTime>& updatedAt, DateTime now) {
    if (!updatedAt)
        return "";
    const CivilTime today = toLocalCivil(now);
    const DateTime dayStart = fromLocalCivil({today.year, today.month, today.day, 0, 0, 0, 0});
    // Same calendar day one year back, at midnight: on 10 March 2025 a thread from 10 March 2024
    // still shows month and day, one from 9 March 2024 shows the year too.
    const DateTime yearStart = fromLocalCivil({today.year - 1, today.month, today.day, 0, 0, 0, 0});
    if (*updatedAt >= dayStart)
        return Formatter::shortTime(*updatedAt);
    if (*updatedAt >= yearStart)
        return Formatter::monthDay(*updatedAt);
    return Formatter::dateFormatWithMonthDayYear(*updatedAt);
}

std::string unreadBadgeText(int64_t count) {
    if (count <= 0)
        return "";
    return count >= 100 ? "99+" : std::to_string(count);
}

ThreadPreview threadPreview(const Thread& thread) {
    const std::string last = thread.lastMessage.value_or("");
    if (!MessageDisplayFilter::isReactionMessage(last))
        return {last, false};
    const auto parsed = MessageDisplayFilter::parseAnyReaction(last);
    std::string emoji = parsed ? parsed->emoji : "";
    if (emoji.empty())
        emoji = MessageDisplayFilter::extractReaction(last).value_or("");
    const std::string quote = parsed && parsed->quote ? ascii::trim(*parsed->quote) : "";
    // A missing parse leaves the quote empty and returns here, so `parsed` can be dereferenced
    // below.
    if (emoji.empty() || quote.empty())
        return {emoji.empty() ? "Reacted to a message" : emoji + " Reacted to a message", true};
    std::optional<std::string> name = parsed->reactorName;
    if (!name) {
        const std::string contact = ascii::trim(thread.contactName.value_or(""));
        if (!contact.empty())
            name = contact;
    }
    return {MessageDisplayFilter::formatReactionPreview(emoji, name, quote), true};
}

MarkedText markFirstMatch(const std::string& text, const std::string& query) {
    if (text.empty() || query.empty())
        return {text, "", ""};
    // The offset comes from the lowered copy but cuts the original, so lowering must keep the byte
    // length. "Anna Bell" with "be" gives "Anna ", "Be" and "ll".
    const auto at = ascii::lower(text).find(ascii::lower(query));
    if (at == std::string::npos)
        return {text, "", ""};
    return {text.substr(0, at), text.substr(at, query.size()), text.substr(at + query.size())};
}

}  // namespace vennari::messages
