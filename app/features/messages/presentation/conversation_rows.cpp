#include "app/features/messages/presentation/conversation_rows.h"

#include <algorithm>

#include "app/features/messages/data/sms_message_mapper.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::messages {

namespace {

std::string bubbleOf(const SmsMessage& m, bool own, bool selected, const SmsMessagesState& s) {
    if (selected)
        return "selected";
    if (m.sendStatus == MessageSendStatus::failed)
        return "failed";
    if (own)
        return "own";
    if (m.isRead)
        return "read";
    return s.markedUnreadMessageIds.count(m.messageId) ? "markedUnread" : "unread";
}

ConversationEntry messageEntry(const SmsMessage& m, const SmsMessagesState& s) {
    const std::optional<std::string> agent = s.agentInfo ? s.agentInfo->userId : std::nullopt;
    ConversationEntry e;
    e.key = m.messageId;
    e.text = m.message;
    e.own = smsMessageIsOwn(m, agent, s.currentUserId);
    e.selected = s.selectedMessageIds.count(m.messageId) > 0;
    e.bubble = bubbleOf(m, e.own, e.selected, s);
    switch (m.sendStatus) {
        case MessageSendStatus::sending:
            e.status = "sending";
            e.statusText = "Sending...";
            break;
        case MessageSendStatus::failed:
            e.status = "failed";
            e.statusText = "Not delivered";
            break;
        case MessageSendStatus::sent:
            e.status = "sent";
            e.statusText = Formatter::timeJMFormat(m.messageTime);
            break;
    }
    e.canResend = e.own && m.sendStatus == MessageSendStatus::failed;
    // This side's badges in stored order, the other side's mirrored towards the middle.
    for (const auto& r : m.reactions)
        e.reactions.push_back(r.e);
    if (!e.own)
        std::reverse(e.reactions.begin(), e.reactions.end());
    return e;
}

CivilTime dayOf(DateTime t) {
    CivilTime c = toLocalCivil(t);
    return {c.year, c.month, c.day, 0, 0, 0, 0};
}

bool sameDay(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

std::vector<ConversationEntry> conversationEntries(
    const SmsMessagesState& s, const std::function<bool(const std::string&)>& hidden) {
    std::vector<ConversationEntry> entries;
    if (s.showUnreadOnly) {
        for (auto it = s.messages.rbegin(); it != s.messages.rend(); ++it)
            if (!it->isRead)
                entries.push_back(messageEntry(*it, s));
        return entries;
    }
    const bool searchResults = !s.searchQuery.empty() && !s.searchResults.empty();
    const auto& source = searchResults ? s.searchResults : s.messages;
    entries.reserve(source.size() + source.size() / 8 + 1);
    std::optional<CivilTime> lastDay;
    for (const auto& m : source) {
        if (hidden(m.message))
            continue;
        const CivilTime day = dayOf(m.messageDate);
        if (!lastDay || !sameDay(*lastDay, day)) {
            ConversationEntry separator;
            separator.kind = ConversationEntry::Kind::date;
            separator.key = "date:" + m.messageId;
            separator.text = Formatter::dateFormatWithYear(toLocalIso8601String(m.messageDate));
            entries.push_back(std::move(separator));
            lastDay = day;
        }
        entries.push_back(messageEntry(m, s));
    }
    std::reverse(entries.begin(), entries.end());
    if (!searchResults && s.hasMoreMessages && s.paginationCursor && s.currentThread) {
        ConversationEntry more;
        more.kind = ConversationEntry::Kind::loadMore;
        more.key = "more";
        more.busy = s.isLoadingMore;
        entries.push_back(std::move(more));
    }
    return entries;
}

size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue;                // a continuation byte
        units += c >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
    }
    return units;
}

std::string counterText(size_t length) {
    const size_t parts = length == 0 ? 1 : (length - 1) / 160 + 1;
    return std::to_string(length) + " / " + std::to_string(parts);
}

std::string conversationTitle(const SmsMessagesState& s) {
    if (!s.currentThread)
        return "";
    const auto& t = *s.currentThread;
    if (t.contactName && !t.contactName->empty())
        return *t.contactName;
    return t.nameFormatted();
}

std::string conversationSubtitle(const SmsMessagesState& s) {
    if (!s.currentThread)
        return "";
    const auto& t = *s.currentThread;
    std::string number = ascii::trim(t.phoneNumber.value_or(""));
    if (number.empty() && s.recipientInfo)
        number = ascii::trim(s.recipientInfo->phoneNumber.value_or(""));
    if (number.empty() && PhoneNumberFormatter::isNumericWithOptionalPlus(ascii::trim(t.name)))
        number = ascii::trim(t.name);
    if (number.empty())
        return "";
    const std::string titleDigits =
        PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(conversationTitle(s));
    if (!titleDigits.empty() &&
        titleDigits == PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(number))
        return "";
    return PhoneNumberFormatter::formatPhoneNumber(number);
}

std::string deleteSelectedQuestion(size_t count) {
    return "Delete " + std::to_string(count) + " message" + (count == 1 ? "" : "s") +
           "? This cannot be undone.";
}

}  // namespace vennari::messages
