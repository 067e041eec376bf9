#include "app/features/messages/presentation/conversation_rows.h"

#include <QString>
#include <algorithm>

#include "app/features/messages/data/sms_message_mapper.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::messages {

namespace {

MessageEntry::Bubble bubbleOf(const SmsMessage& m, bool own, bool selected,
                              const SmsMessagesState& s) {
    if (selected)
        return MessageEntry::BubbleSelected;
    if (m.sendStatus == MessageSendStatus::failed)
        return MessageEntry::BubbleFailed;
    if (own)
        return MessageEntry::BubbleOwn;
    if (m.isRead)
        return MessageEntry::BubbleRead;
    return s.markedUnreadMessageIds.count(m.messageId) ? MessageEntry::BubbleMarkedUnread
                                                       : MessageEntry::BubbleUnread;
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
            e.status = MessageEntry::Sending;
            e.statusText = "Sending...";
            break;
        case MessageSendStatus::failed:
            e.status = MessageEntry::Failed;
            e.statusText = "Not delivered";
            break;
        case MessageSendStatus::sent:
            e.status = MessageEntry::Sent;
            e.statusText = Formatter::timeJMFormat(m.messageTime);
            break;
    }
    e.canResend = e.own && m.sendStatus == MessageSendStatus::failed;
    if (!s.searchQuery.empty())
        e.marked = highlightMarkup(highlightPieces(m.message, s.searchQuery));
    // This side's badges in stored order, the other side's mirrored towards the middle.
    for (const auto& r : m.reactions) {
        e.reactions.push_back(r.e);
        e.reactionKeys.push_back(reactionKey(m.messageId, r));
    }
    if (!e.own) {
        std::reverse(e.reactions.begin(), e.reactions.end());
        std::reverse(e.reactionKeys.begin(), e.reactionKeys.end());
    }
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

namespace {

std::vector<SmsMessage>::const_iterator rowAt(const std::vector<SmsMessage>& rows, size_t i) {
    return rows.begin() + std::ptrdiff_t(i);
}
ChunkedList<SmsMessage>::const_iterator rowAt(const ChunkedList<SmsMessage>& rows, size_t i) {
    return rows.at(i);
}

// Message rows [from, to) of `source` with their day separators, oldest first; `lastDay` is the
// day of the last shown row before `from`.
template <class Rows>
void appendEntries(const Rows& source, size_t from, size_t to, const SmsMessagesState& s,
                   const std::function<bool(const std::string&)>& hidden,
                   std::optional<CivilTime> lastDay, std::vector<ConversationEntry>& entries) {
    for (auto it = rowAt(source, from); from < to; ++it, ++from) {
        const SmsMessage& m = *it;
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
}

bool showsSearchResults(const SmsMessagesState& s) {
    return !s.searchQuery.empty() && !s.searchResults.empty();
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
    const bool searchResults = showsSearchResults(s);
    const size_t n = searchResults ? s.searchResults.size() : s.messages.size();
    entries.reserve(n + n / 8 + 1);
    if (searchResults)
        appendEntries(s.searchResults, 0, n, s, hidden, std::nullopt, entries);
    else
        appendEntries(s.messages, 0, n, s, hidden, std::nullopt, entries);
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

bool sameEntryInputs(const SmsMessagesState& a, const SmsMessagesState& b) {
    const auto agent = [](const SmsMessagesState& s) {
        return s.agentInfo ? s.agentInfo->userId : std::nullopt;
    };
    const auto more = [](const SmsMessagesState& s) {
        return s.hasMoreMessages && s.paginationCursor && s.currentThread;
    };
    return !a.showUnreadOnly && !b.showUnreadOnly && !showsSearchResults(a) &&
           !showsSearchResults(b) && a.currentUserId == b.currentUserId && agent(a) == agent(b) &&
           a.selectedMessageIds == b.selectedMessageIds && a.searchQuery == b.searchQuery &&
           a.markedUnreadMessageIds == b.markedUnreadMessageIds && more(a) == more(b) &&
           (!more(a) || a.isLoadingMore == b.isLoadingMore);
}

std::vector<ConversationEntry> newestEntries(
    const SmsMessagesState& s, size_t from, const std::function<bool(const std::string&)>& hidden) {
    std::optional<CivilTime> lastDay;
    for (size_t i = from; i-- > 0;) {
        const SmsMessage& m = s.messages[i];
        if (!hidden(m.message)) {
            lastDay = dayOf(m.messageDate);
            break;
        }
    }
    std::vector<ConversationEntry> entries;
    appendEntries(s.messages, from, s.messages.size(), s, hidden, lastDay, entries);
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::string reactionKey(const std::string& messageId, const MessageReaction& reaction) {
    return messageId + "|" + reaction.u + "|" + reaction.e;
}

ReactionAttribution reactionAttribution(const SmsMessage& m, const MessageReaction& r,
                                        const SmsMessagesState& s) {
    const std::string userName = s.agentInfo ? ascii::trim(s.agentInfo->name.value_or("")) : "";
    const std::string userId =
        s.currentUserId ? *s.currentUserId
                        : (s.agentInfo ? s.agentInfo->userId.value_or("") : std::string());
    const bool mine = !r.u.empty()
                          ? !userId.empty() && userId == r.u
                          : !smsMessageIsOwn(m, s.agentInfo ? s.agentInfo->userId : std::nullopt,
                                             s.currentUserId);
    if (mine)
        return {true, userName.empty() ? "You" : userName};
    if (r.n && !ascii::trim(*r.n).empty())
        return {false, ascii::trim(*r.n)};
    if (s.currentThread && !s.currentThread->displayName().empty())
        return {false, s.currentThread->displayName()};
    return {false, "Contact"};
}

std::vector<TextPiece> highlightPieces(const std::string& text, const std::string& query) {
    const QString whole = QString::fromStdString(text);
    const QString needle = QString::fromStdString(query).toLower();
    const QString lowered = whole.toLower();
    // Lower-casing that changes a text's length would move the hits off its letters.
    if (needle.isEmpty() || lowered.size() != whole.size())
        return {};
    std::vector<TextPiece> pieces;
    qsizetype from = 0;
    for (qsizetype at = lowered.indexOf(needle); at >= 0;
         at = lowered.indexOf(needle, at + needle.size())) {
        if (at > from)
            pieces.push_back({whole.mid(from, at - from).toStdString(), false});
        pieces.push_back({whole.mid(at, needle.size()).toStdString(), true});
        from = at + needle.size();
    }
    if (pieces.empty())
        return {};
    if (from < whole.size())
        pieces.push_back({whole.mid(from).toStdString(), false});
    return pieces;
}

std::string highlightMarkup(const std::vector<TextPiece>& pieces) {
    if (pieces.empty())
        return "";
    // The match chip's colours (the theme's bubbleMatch and bubbleMatchText).
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const auto& piece : pieces) {
        QString run = QString::fromStdString(piece.text).toHtmlEscaped();
        run.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (piece.hit)
            out += QStringLiteral(
                       "<span style=\"background-color:#ffe9a1;color:#404152;"
                       "font-weight:600\">") +
                   run + QStringLiteral("</span>");
        else
            out += run;
    }
    out += QStringLiteral("</span>");
    return out.toStdString();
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

std::string conversationSubtitle(const SmsMessagesState& s, const std::string& company) {
    if (!s.currentThread)
        return "";
    if (!ascii::trim(company).empty())
        return ascii::trim(company);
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
