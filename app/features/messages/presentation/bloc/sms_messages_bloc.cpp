/*
 * Runs one conversation's page: events reach handlers that copy the state, change the copy and
 * emit it. Opening a thread shows the stored rows first, then merges the service's newest page
 * and, when that page is full, the older ones. A watch on the store turns saved changes into
 * events, so the same message can arrive from a fetch, a live stream and the store, and the list
 * rules bring these together. A handler that emits after a wait checks emit.isDone() first, and
 * two generation counters discard answers for a thread or recipient that has been replaced. Marks
 * of unread messages are shared between blocs through one static set.
 */
#include "app/features/messages/presentation/bloc/sms_messages_bloc.h"

#include "app/features/messages/presentation/bloc/bloc_support.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/app_storage/app_storage.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/log_mask.h"
#include "app/features/messages/data/message_sync_port.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/data/text_util.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "app/loggers/app_logger.h"
#include "app/managers/subscription_manager.h"
#include "app/services/client.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/clock/clock.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

using sms_bloc::describe;
using sms_bloc::ms;
using sms_bloc::oldestPaginationId;

using sms_log::console;
using sms_text::lower;
using sms_text::trimmed;

// Rows asked for by the paged reads, and also their test for the end: a page of 100 rows may have
// older ones behind it, a page of 99 is taken as the last.
constexpr int64_t kPage = 100;
// Older pages of a full-history read merged into the list together.
constexpr int kHistoryPagesPerBatch = 10;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Turns a failure text into one the user can read; the first match wins. The two NOT_FOUND tests
// are case-sensitive, the later ones compare in lower case. A text that holds both "Channel not
// found" and "createChannelMessage" gets the first answer because of the order. A text that
// matches nothing gets the caller's fallback.
std::string userFriendlyError(const std::string& failure, const std::string& fallback) {
    if (contains(failure, "NOT_FOUND") && contains(failure, "Channel not found"))
        return "Messages cannot be sent to this number.";
    if (contains(failure, "NOT_FOUND") && contains(failure, "createChannelMessage"))
        return "We are unable to send a message to this contact.";
    const std::string l = lower(failure);
    if (contains(l, "contact not found") || contains(l, "invalid contact") ||
        contains(l, "contact has been deleted"))
        return "This contact is no longer available. Pick another recipient and try again.";
    if (contains(l, "cannot archive") || contains(l, "private channel"))
        return "This conversation is private and can't be deleted.";
    return fallback;
}

// Two rows with the same date and time are not earlier than one another, as std::stable_sort
// requires of its comparison. Such rows keep the order they had before the sort.
bool earlier(const SmsMessage& a, const SmsMessage& b) {
    if (a.messageDate != b.messageDate)
        return a.messageDate < b.messageDate;
    return a.messageTime < b.messageTime;
}

// Two empty strings are equal, so without the first test a row that has neither an id nor a thread
// id would count as a match and be removed.
bool isPhantom(const SmsMessage& m) {
    return !m.messageId.empty() && m.messageId == m.threadId;
}

std::vector<SmsMessage> withoutPhantomRows(std::vector<SmsMessage> rows) {
    std::erase_if(rows, isPhantom);
    return rows;
}

// Keeps the first row of an id. For the ids a, b, a the flags become 0, 0, 1 and the result is a,
// b. Rows with an empty id are not compared with each other and all stay.
std::vector<SmsMessage> dedupeById(std::vector<SmsMessage> rows) {
    // The set borrows the id strings from rows. Moving rows while it is still being filled would
    // leave the views pointing at changed strings, so the moves wait for the second loop.
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows.size());
    std::vector<char> drop(rows.size(), 0);
    bool any = false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].messageId.empty() && !seen.insert(rows[i].messageId).second)
            drop[i] = any = true;
    if (!any)
        return rows;
    std::vector<SmsMessage> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!drop[i])
            out.push_back(std::move(rows[i]));
    return out;
}

// Finds the query as a part of the message text, ignoring case and the spaces around the query. A
// blank query gives no matches: the empty string is found in any text, so without the early return
// the whole list would be a result.
template <class Rows>
std::vector<SmsMessage> localSearchMatches(const Rows& rows, const std::string& query) {
    const std::string q = lower(trimmed(query));
    std::vector<SmsMessage> out;
    if (q.empty())
        return out;
    for (const auto& r : rows)
        if (contains(lower(r.message), q))
            out.push_back(r);
    return out;
}

// Compares position by position, so the same ids in another order count as different. Text and
// other fields are not compared: a list with edited texts but the same ids still counts as the
// same.
template <class Rows>
bool sameMessageIds(const Rows& a, const std::vector<SmsMessage>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].messageId != b[i].messageId)
            return false;
    return true;
}

std::vector<SmsMessage> collapse(std::vector<SmsMessage> rows) {
    return MessageDisplayFilter::collapseReactions(std::move(rows));
}

std::string threadTag(const std::string& id) {
    return sms_log::idPrefix(id, 8) + "..";
}

// Accepts a text if std::stoll uses all of it. "123" gives 123; for "12ab" the parse stops after 2
// of 4 characters and the result is nullopt. Text without digits and numbers outside the 64-bit
// range make stoll throw, and the catch turns that into nullopt as well.
std::optional<int64_t> integerOf(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    try {
        size_t used = 0;
        const int64_t v = std::stoll(*text, &used);
        if (used != text->size())
            return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// The conversation holder that set the sync manager's active thread id last. The id alone does
// not tell two pages of the same conversation apart, and the older one's leaving must not end
// the newer one's claim.
const void* g_activeThreadOwner = nullptr;

// Looks at the start of the trimmed number alone: "+44 20" and "0044 20" have a country code,
// "020" has none. smsPhoneNumbersMatch uses the answer to decide whether two numbers may still be
// compared by their last digits.
bool hasCountryCode(const std::string& number) {
    const std::string t = trimmed(number);
    return !t.empty() && (t[0] == '+' || t.rfind("00", 0) == 0);
}

std::string describeThread(const std::optional<Thread>& t) {
    if (!t)
        return "none";
    return "id=" + t->id + " contactId=" + t->contactId.value_or("") + " contactName=\"" +
           sms_log::text(t->contactName.value_or("")) + "\"";
}

// Ids decide when both sides have one, and the names are then ignored, so a renamed contact is not
// a different one. Without both ids the names are compared, trimmed and in lower case. If a name
// is missing too, the answer is false: a difference is reported when it can be shown, not when it
// is merely possible.
bool isDifferentContact(const Thread& thread, const std::optional<std::string>& pickedId,
                        const std::optional<std::string>& pickedName) {
    const std::string a = trimmed(pickedId.value_or(""));
    const std::string b = trimmed(thread.contactId.value_or(""));
    if (!a.empty() && !b.empty())
        return a != b;
    const std::string x = lower(trimmed(pickedName.value_or("")));
    const std::string y = lower(trimmed(thread.contactName.value_or("")));
    if (x.empty() || y.empty())
        return false;
    return x != y;
}

// Fills in a thread that has neither a contact name nor a contact id. A thread with one of the two
// is returned unchanged, so that the stored contact and the picked one are not mixed in a single
// thread.
Thread enrichThreadWithRecipient(const std::string& contactId, const std::string& name,
                                 const Thread& thread) {
    if (!trimmed(thread.contactName.value_or("")).empty() ||
        !trimmed(thread.contactId.value_or("")).empty())
        return thread;
    const std::string n = trimmed(name);
    const std::string id = trimmed(contactId);
    if (n.empty() && id.empty())
        return thread;
    Thread copy = thread;
    if (!id.empty())
        copy.contactId = id;
    if (!n.empty())
        copy.contactName = n;
    return copy;
}

// Asks the stored user first and the access token's "userId" claim second. The two have separate
// try blocks so that a failing storage still lets the token answer. A result is a non-empty id;
// nullopt means that neither source had one.
std::optional<std::string> resolveCurrentUserId() {
    try {
        if (auto user = AppStorage::instance().getUser(); user && !user->id.empty())
            return user->id;
    } catch (...) {
    }
    try {
        const std::string token = ServiceClient::currentAccessToken();
        if (token.empty())
            return std::nullopt;
        const auto claims = ServiceClient::parseJwt(token);
        if (claims.contains("userId") && claims["userId"].is_string() &&
            !claims["userId"].get<std::string>().empty())
            return claims["userId"].get<std::string>();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> smsSignedInUserId() {
    return resolveCurrentUserId();
}

// Compares the extracted digits in steps that grow looser: equal digits match, two different
// numbers that both have a country code do not, then the full forms are compared, and last the
// final ten digits. "+1 555 123 4567" and "555 123 4567" differ as digits, but their last ten
// agree. With fewer than ten digits that last step is refused. A number without digits matches
// nothing, not even another one like it.
bool smsPhoneNumbersMatch(const std::string& a, const std::string& b) {
    const std::string da = PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(a);
    const std::string db = PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(b);
    if (da.empty() || db.empty())
        return false;
    if (da == db)
        return true;
    const bool ca = hasCountryCode(a), cb = hasCountryCode(b);
    // Two full international numbers are one person's only when they are the same number: the
    // last ten digits of +1 555 123 4567 and +44 555 123 4567 agree, their owners do not.
    if (ca && cb)
        return false;
    // A national number: in the user's own country's full form first.
    const auto full = [](const std::string& n) {
        return PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(
            PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(n));
    };
    if (full(a) == full(b))
        return true;
    if (da.size() < 10 || db.size() < 10)
        return false;
    return da.substr(da.size() - 10) == db.substr(db.size() - 10);
}

// The local source is taken from the repository rather than made anew, so the bloc's direct saves
// and the repository's go to the same object. setClipboard is left empty for the caller to fill;
// onCopySelectedMessages tests it before the call.
SmsMessagesDeps SmsMessagesDeps::standard() {
    Clock& clock = QtClock::instance();
    auto repository = MessageRepositoryImpl::createDefault();
    return SmsMessagesDeps{
        .repository = repository,
        .local = repository->parts().local,
        .subscriptions = &SubscriptionManager::instance(),
        .sync = &messageSyncPort(),
        .clock = &clock,
        .currentUserId = resolveCurrentUserId,
        .setClipboard = {},
    };
}

// One set for the process, created at the first call. It outlives any single bloc, so a message
// marked unread is still marked when the conversation is left and opened again.
std::set<std::string>& SmsMessagesBloc::sessionMarkedUnreadIds() {
    static std::set<std::string> ids;
    return ids;
}

SmsMessagesBloc::SmsMessagesBloc(SmsMessagesDeps deps)
    : Bloc<SmsMessagesState>("SmsMessagesBloc", SmsMessagesState{}),
      _d(std::move(deps)),
      _getMessages(_d.repository),
      _send(_d.repository),
      _createAndSend(_d.repository),
      _deleteMessages(_d.repository),
      _deleteThread(_d.repository),
      _updateReadStatus(_d.repository),
      _updateUnreadCount(_d.repository),
      _findThreadByNumber(_d.repository) {
    // A copy made before any event runs. It tells marks left from an earlier visit, which opening
    // the conversation may clear, from marks made during this one, which
    // autoMarkConversationAsRead has to leave alone.
    _visitStartMarkedUnreadIds = sessionMarkedUnreadIds();
    St initial;
    // currentUserId is a function that may be unset, so it is tested before the call. Emitting the
    // result here means that the first event already finds the user id and the unread marks in the
    // state.
    initial.currentUserId = _d.currentUserId ? _d.currentUserId() : std::nullopt;
    initial.markedUnreadMessageIds = sessionMarkedUnreadIds();
    emit(initial);

    on<InitMessages>(&SmsMessagesBloc::onInitMessages);
    on<InitNewThread>(&SmsMessagesBloc::onInitNewThread);
    on<SetRecipient>(&SmsMessagesBloc::onSetRecipient);
    on<ClearRecipient>(&SmsMessagesBloc::onClearRecipient);
    on<ChooseRecipientThread>(&SmsMessagesBloc::onChooseRecipientThread);
    on<UpdateCurrentThreadContact>(&SmsMessagesBloc::onUpdateCurrentThreadContact);
    on<LoadMoreMessages>(&SmsMessagesBloc::onLoadMoreMessages);
    on<FilterUnreadMessages>(&SmsMessagesBloc::onFilterUnreadMessages);
    on<SearchMessages>(&SmsMessagesBloc::onSearchMessages);
    on<ClearMessageSearch>(&SmsMessagesBloc::onClearMessageSearch);
    on<MessagesChanged>(&SmsMessagesBloc::onMessagesChanged);
    on<StoredMessagesChanged>(&SmsMessagesBloc::onStoredMessagesChanged);
    on<OnNewSmsReceivedMessages>(&SmsMessagesBloc::onNewSmsReceived);
    on<OnRemoteThreadDeletedMessages>(&SmsMessagesBloc::onRemoteThreadDeleted);
    on<OnRemoteMessagesDeletedMessages>(&SmsMessagesBloc::onRemoteMessagesDeleted);
    on<ClearDeepLinkScrollTarget>(&SmsMessagesBloc::onClearDeepLinkScrollTarget);
    on<SendMessage>(&SmsMessagesBloc::onSendMessage);
    on<CreateChannelAndSendMessage>(&SmsMessagesBloc::onCreateChannelAndSendMessage);
    on<ResendMessage>(&SmsMessagesBloc::onResendMessage);
    on<UpdateCanSendMessage>(&SmsMessagesBloc::onUpdateCanSendMessage);
    on<SetLimitWarningShown>(&SmsMessagesBloc::onSetLimitWarningShown);
    on<ToggleEmojiPicker>(&SmsMessagesBloc::onToggleEmojiPicker);
    on<ReactToMessage>(&SmsMessagesBloc::onReactToMessage);
    on<MarkMessagesRead>(&SmsMessagesBloc::onMarkMessagesRead);
    on<MarkMessagesUnread>(&SmsMessagesBloc::onMarkMessagesUnread);
    on<UpdateUnreadCount>(&SmsMessagesBloc::onUpdateUnreadCount);
    on<SelectMessage>(&SmsMessagesBloc::onSelectMessage);
    on<ClearSelection>(&SmsMessagesBloc::onClearSelection);
    on<CopySelectedMessages>(&SmsMessagesBloc::onCopySelectedMessages);
    on<DeleteSelectedMessages>(&SmsMessagesBloc::onDeleteSelectedMessages);
    on<DeleteMessages>(&SmsMessagesBloc::onDeleteMessages);
    on<DeleteConversation>(&SmsMessagesBloc::onDeleteConversation);

    // The stream callbacks add events instead of touching the state, so live updates take the same
    // road through the handlers as the page's own actions. The callbacks capture this, which is
    // why close() has to cancel the subscriptions.
    if (_d.subscriptions) {
        _channelMessageSubscription = _d.subscriptions->messageStream.listen(
            [this](const graphql::PublishChannelMessageResult& event) {
                add(OnNewSmsReceivedMessages{event});
            });
        _threadDeletedSubscription = _d.subscriptions->threadDeletedStream.listen(
            [this](const graphql::MutationDeleteThreadResult& event) {
                // The deleted thread's id may stand in the event itself or in its value; the first
                // is preferred. An event with neither is dropped, as an empty id could not be
                // compared with the open thread.
                std::string id = event.id.value_or("");
                if (id.empty() && event.value)
                    id = event.value->id;
                if (!id.empty())
                    add(OnRemoteThreadDeletedMessages{id});
            });
        _messagesDeletedSubscription = _d.subscriptions->messagesDeletedStream.listen(
            [this](const graphql::MutationDeleteChannelMessagesResult& event) {
                const std::string channel = event.channelId.value_or("");
                // Both the list and its single entries can be null. Null and empty ids are
                // skipped, and an event that has no id left, or no channel, is not passed on.
                std::vector<std::string> ids;
                if (event.messageIds)
                    for (const auto& id : *event.messageIds)
                        if (id && !id->empty())
                            ids.push_back(*id);
                if (!channel.empty() && !ids.empty())
                    add(OnRemoteMessagesDeletedMessages{channel, ids});
            });
    }
}

// close() returns at once if it has run before, so destroying a bloc that was closed by hand does
// nothing twice.
SmsMessagesBloc::~SmsMessagesBloc() {
    close();
}

void SmsMessagesBloc::close() {
    if (isClosed())
        return;
    // Only the id this holder set: a newer conversation page may have opened meanwhile, and
    // clearing its id would make the synchronisation count its messages as unread.
    if (g_activeThreadOwner == this) {
        // Three things must agree before the active id is cleared: this bloc made the last claim,
        // it still remembers an id, and the sync port still holds that same id. If another caller
        // has set a different id meanwhile, it stays.
        if (_d.sync && _activeThreadIdSet && _d.sync->activeThreadId() == _activeThreadIdSet)
            _d.sync->setActiveThreadId(std::nullopt);
        g_activeThreadOwner = nullptr;
    }
    _activeThreadIdSet.reset();
    _channelMessageSubscription.cancel();
    _threadDeletedSubscription.cancel();
    _messagesDeletedSubscription.cancel();
    _messagesWatchSubscription.cancel();
    // The base is closed last, after the subscriptions are cancelled, so that no stream or store
    // callback adds an event to a bloc that is already closed.
    Bloc<SmsMessagesState>::close();
}

// The signed-in user's id goes before the agent's. Empty strings count as missing in both places,
// so a caller gets either a usable id or nullopt and need not test for an empty one.
std::optional<std::string> SmsMessagesBloc::viewerId() const {
    if (state().currentUserId && !state().currentUserId->empty())
        return state().currentUserId;
    if (state().agentInfo && state().agentInfo->userId && !state().agentInfo->userId->empty())
        return state().agentInfo->userId;
    return std::nullopt;
}

// --- list rules --------------------------------------------------------------------------------

std::vector<SmsMessage> SmsMessagesBloc::mergeById(const std::vector<SmsMessage>& held,
                                                   const std::vector<SmsMessage>& fetched) const {
    // With one side empty, the other is returned as it came: nothing is sorted, and rows without
    // an id are not removed. Callers that need phantoms gone in that case have to remove them
    // beforehand, as onInitMessages does.
    if (held.empty())
        return fetched;
    if (fetched.empty())
        return held;
    std::vector<SmsMessage> rows;
    // Gives the position of an id in rows. Up to the final sort rows are appended or replaced, not
    // moved or removed, so a stored position stays right for as long as the map is used.
    std::unordered_map<std::string, size_t> at;
    rows.reserve(held.size() + fetched.size());
    for (const auto& h : held) {
        // A held row without an id could not be matched with a fetched one. Rows that are still
        // sending carry a "temp_" id and therefore stay in the merged list.
        if (h.messageId.empty() || isPhantom(h))
            continue;
        auto [it, inserted] = at.emplace(h.messageId, rows.size());
        if (inserted)
            rows.push_back(h);
        else
            rows[it->second] = h;
    }
    for (const auto& f : fetched) {
        if (f.messageId.empty())
            continue;
        auto it = at.find(f.messageId);
        if (it == at.end()) {
            at.emplace(f.messageId, rows.size());
            rows.push_back(f);
            continue;
        }
        // The fetched row wins, but an empty sender or a blank author type is filled from the held
        // one. Held id 7 with sender u1 and fetched id 7 with no sender and a new text give id 7,
        // sender u1, new text. h refers to the slot that is replaced at the end, so it must be
        // read before.
        const SmsMessage& h = rows[it->second];
        SmsMessage row = f;
        if (row.userId.empty() && !h.userId.empty())
            row.userId = h.userId;
        if (trimmed(row.authorType.value_or("")).empty() &&
            !trimmed(h.authorType.value_or("")).empty())
            row.authorType = h.authorType;
        rows[it->second] = std::move(row);
    }
    // Fetched rows were appended after the held ones, so the list is out of order until here. The
    // sort is stable: rows of the same instant stay in the order held first, then fetched.
    std::stable_sort(rows.begin(), rows.end(), earlier);
    return rows;
}

// Copies the state without its message list, for a caller that is about to replace the list and
// should not pay for copying the old one. The fields are named one by one, so a field that has to
// survive a store update must be listed here; otherwise showStoredRows gives it its default value.
SmsMessagesState SmsMessagesBloc::stateWithoutMessages() const {
    const St& c = state();
    St s;
    s.status = c.status;
    s.currentThread = c.currentThread;
    s.isNewThread = c.isNewThread;
    s.currentUserId = c.currentUserId;
    s.agentInfo = c.agentInfo;
    s.recipientInfo = c.recipientInfo;
    s.unreadCount = c.unreadCount;
    s.isSearching = c.isSearching;
    s.searchQuery = c.searchQuery;
    s.searchResults = c.searchResults;
    s.searchResultIndex = c.searchResultIndex;
    s.selectedMessageIds = c.selectedMessageIds;
    s.showEmojiPicker = c.showEmojiPicker;
    s.isLoadingMore = c.isLoadingMore;
    s.paginationCursor = c.paginationCursor;
    s.canSendMessage = c.canSendMessage;
    s.showLimitWarning = c.showLimitWarning;
    s.errorMessage = c.errorMessage;
    s.errorNonce = c.errorNonce;
    s.showUnreadOnly = c.showUnreadOnly;
    s.shouldUpdateCount = c.shouldUpdateCount;
    s.navigateToThreads = c.navigateToThreads;
    s.hasMoreMessages = c.hasMoreMessages;
    s.markedUnreadMessageIds = c.markedUnreadMessageIds;
    s.scrollToMessageId = c.scrollToMessageId;
    s.conversationNotFound = c.conversationNotFound;
    s.loadedExistingConversation = c.loadedExistingConversation;
    s.loadedDifferentContact = c.loadedDifferentContact;
    return s;
}

// Gives a row the reactions held for the same id when it brings fewer of its own. The number
// decides, not the content: with 2 held and 1 new the 2 held ones stay, with 1 held and 1 new the
// new one is taken.
std::vector<SmsMessage> SmsMessagesBloc::preserveReactions(std::vector<SmsMessage> rows) const {
    if (rows.empty() || state().messages.empty())
        return rows;
    // The map points into the rows of the current state, so no emit may come between filling it
    // and reading it.
    std::unordered_map<std::string, const std::vector<MessageReaction>*> kept;
    for (const auto& m : state().messages)
        if (!m.reactions.empty())
            kept[m.messageId] = &m.reactions;
    if (kept.empty())
        return rows;
    for (auto& r : rows) {
        auto it = kept.find(r.messageId);
        if (it != kept.end() && r.reactions.size() < it->second->size())
            r.reactions = *it->second;
    }
    return rows;
}

// Puts what was read or marked on this page above what the rows say, since the store or the
// service may still answer with the older value. The unread marks are applied second, so an id
// that stands in both sets ends up unread.
std::vector<SmsMessage> SmsMessagesBloc::applyLocalReadOverrides(
    std::vector<SmsMessage> rows) const {
    const auto& unread = state().markedUnreadMessageIds;
    if (!_autoMarkedReadIds.empty())
        for (auto& r : rows)
            if (!r.isRead && _autoMarkedReadIds.count(r.messageId))
                r.isRead = true;
    if (!unread.empty())
        for (auto& r : rows)
            if (r.isRead && unread.count(r.messageId))
                r.isRead = false;
    return rows;
}

// --- opening -----------------------------------------------------------------------------------

bool SmsMessagesBloc::stale(int64_t generation, const std::string& threadId,
                            const Emit& emit) const {
    // A read is out of date when its handler is done, a newer opening has raised the generation,
    // or the page shows no thread or another one. The id alone would not do: opening the same
    // thread twice leaves it unchanged, while the generation goes from, say, 3 to 4.
    return emit.isDone() || _loadGeneration != generation || !state().currentThread ||
           state().currentThread->id != threadId;
}

// Sets the scroll target when the message is in the list and does nothing otherwise.
// onInitMessages can therefore try it on the stored rows and try again once the service's rows are
// merged. A target that is already set is not emitted a second time.
void SmsMessagesBloc::markNotificationFocus(const std::optional<std::string>& id,
                                            const Emit& emit) {
    const std::string target = trimmed(id.value_or(""));
    if (target.empty() || emit.isDone())
        return;
    const bool shown = std::any_of(state().messages.begin(), state().messages.end(),
                                   [&](const SmsMessage& m) { return m.messageId == target; });
    if (shown && state().scrollToMessageId != target) {
        St next = state();
        next.scrollToMessageId = target;
        emit(next);
    }
}

// Opens a thread in steps that each show their result: stored rows, newest page, older pages, then
// the message to scroll to. The unread count is sent at the end. An error before that point is
// turned into text inside the try block and handled after it, where it matters whether rows are
// already on screen.
QCoro::Task<> SmsMessagesBloc::onInitMessages(InitMessages e, Emit emit) {
    const std::string threadId = e.thread.id;
    if (threadId.empty()) {
        // Without an id there is nothing to read or watch. The handler leaves before the thread is
        // claimed with the sync port, so an earlier claim is not disturbed.
        St next = state();
        next.status = SmsMessagesStatus::error;
        next.currentThread = e.thread;
        next.errorMessage = "Messages cannot be sent to this number.";
        emit(next);
        co_return;
    }
    // The claim comes before any reading, so that messages which arrive during the opening are not
    // counted as unread by the synchronisation. The remembered id and owner let close() withdraw
    // this claim later.
    _d.sync->setActiveThreadId(threadId);
    _activeThreadIdSet = threadId;
    g_activeThreadOwner = this;
    try {
        // A failure here is logged and the opening goes on: the stored count is not needed to show
        // the messages.
        _d.local->updateThreadUnreadCount(threadId, 0);
    } catch (...) {
        console("[SmsMessagesBloc] Local unread clear failed for " + threadId + ": " +
                describe(std::current_exception()));
    }
    _d.sync->noteUnreadCleared(threadId);
    // Raising the number makes a history read that is still running for an earlier opening out of
    // date; it notices at its next call of stale().
    const int64_t generation = ++_loadGeneration;
    Clock& clock = *_d.clock;
    const auto totalStart = clock.monotonic();
    const bool hasQuery = e.searchQuery && !e.searchQuery->empty();
    const std::string query = e.searchQuery.value_or("");
    // Repeats the local search after the list has changed. When the matches have the same ids as
    // before nothing is emitted, which keeps the user's place among the results; otherwise the
    // place would jump back to the middle after each page.
    auto refreshSearch = [this, hasQuery, query](const Emit& em) {
        if (!hasQuery || em.isDone())
            return;
        auto matches = localSearchMatches(state().messages, query);
        if (sameMessageIds(matches, state().searchResults))
            return;
        St next = state();
        next.searchResultIndex = static_cast<int64_t>(matches.size() / 2);
        next.searchResults = std::move(matches);
        em(next);
    };
    std::string failure;
    bool failed = false;
    try {
        const auto localStart = clock.monotonic();
        auto stored = withoutPhantomRows(_getMessages.getLocal(threadId));
        // The rows on screen are carried over if they belong to the thread being opened, as when a
        // message was just sent or the thread is opened again. Those of another thread must not be
        // merged in.
        const std::vector<SmsMessage> held =
            state().currentThread && state().currentThread->id == threadId
                ? state().messages.toVector()
                : std::vector<SmsMessage>{};
        // The stored rows stand in the place of fetched ones here, so they win over the rows on
        // screen with the same id.
        auto merged = mergeById(held, stored);
        auto shown = merged.empty() ? std::vector<SmsMessage>{} : collapse(merged);
        auto matches = hasQuery ? localSearchMatches(shown, query) : std::vector<SmsMessage>{};
        {
            St next = state();
            // With nothing stored the status stays loading. Besides what the page shows, this
            // makes the two store handlers pass over updates until the first page from the service
            // has arrived.
            next.status = merged.empty() ? SmsMessagesStatus::loading : SmsMessagesStatus::loaded;
            next.currentThread = e.thread;
            next.isNewThread = false;
            next.messages = applyLocalReadOverrides(shown);
            // The position for older pages is taken from merged, not from shown: the oldest row
            // may be a reaction text that collapse folds into another row, and its position would
            // then be missing.
            if (!merged.empty())
                if (auto cursor = oldestPaginationId(merged))
                    next.paginationCursor = cursor;
            next.searchQuery = query;
            // The search starts in the middle of the matches: 5 matches give index 2, and none
            // give 0.
            next.searchResultIndex = static_cast<int64_t>(matches.size() / 2);
            next.searchResults = std::move(matches);
            next.isSearching = false;
            next.conversationNotFound = false;
            next.loadedExistingConversation = e.loadedExistingConversation;
            next.loadedDifferentContact = e.loadedDifferentContact;
            emit(next);
        }
        console(
            "[PERF][InitMessages] localLoad=" + std::to_string(ms(clock.monotonic() - localStart)) +
            "ms | threadId=" + threadTag(threadId) + " | cached=" + std::to_string(merged.size()) +
            " msgs");
        // The watch starts before the service is asked, so that changes saved while the request is
        // running already arrive as events.
        subscribeToMessagesWatch(threadId);
        if (!merged.empty())
            autoMarkConversationAsRead();
        markNotificationFocus(e.focusMessageId, emit);

        const auto remoteStart = clock.monotonic();
        GetThreadMessagesArgs args1{.limit = kPage};
        auto page = co_await _getMessages.execute(threadId, std::move(args1));
        if (emit.isDone())
            co_return;
        console("[PERF][InitMessages] remoteSync=" +
                std::to_string(ms(clock.monotonic() - remoteStart)) +
                "ms | threadId=" + threadTag(threadId) +
                " | fetched=" + std::to_string(page.messages.size()) + " msgs");
        const auto oldest = oldestPaginationId(page.messages);
        {
            // The state is read again after the wait, because a live message or a send may have
            // changed the list meanwhile. Merging into the rows from before the request would lose
            // them.
            St next = state();
            next.status = SmsMessagesStatus::loaded;
            next.messages = applyLocalReadOverrides(
                collapse(preserveReactions(mergeById(state().messages.toVector(), page.messages))));
            if (page.agentInfo)
                next.agentInfo = page.agentInfo;
            if (page.recipientInfo)
                next.recipientInfo = page.recipientInfo;
            if (oldest)
                next.paginationCursor = oldest;
            // The older pages are read right below rather than on demand, so there is nothing to
            // offer for loading. syncFullHistory sets this to true if it breaks off with an error.
            next.hasMoreMessages = false;
            emit(next);
        }
        autoMarkConversationAsRead();
        refreshSearch(emit);
        // With 100 rows there may be older ones, so the rest is read; with 99 the thread is
        // complete. Without an oldest id there is no position to read on from, whatever the page's
        // size.
        if (static_cast<int64_t>(page.messages.size()) >= kPage && oldest) {
            co_await syncFullHistory(generation, threadId, emit);
            if (emit.isDone())
                co_return;
            refreshSearch(emit);
        }
        // Either date bound takes precedence over the notification's message, which is then not
        // tried a second time. Without a bound the focus is repeated, because the message may have
        // arrived with the pages read since the first try.
        if (!e.deepLinkStartDateInMs && !e.deepLinkEndDateInMs) {
            markNotificationFocus(e.focusMessageId, emit);
        } else {
            co_await loadDeepLinkTarget(e.deepLinkStartDateInMs, e.deepLinkEndDateInMs, threadId,
                                        emit);
            if (emit.isDone())
                co_return;
        }
        // The older pages may have brought more unread rows. Ids handled by the earlier calls are
        // remembered, so this call reports just the new ones.
        autoMarkConversationAsRead();
    } catch (...) {
        failed = true;
        failure = describe(std::current_exception());
    }
    if (emit.isDone())
        co_return;
    if (failed) {
        console("[PERF][InitMessages] FAILED after " +
                std::to_string(ms(clock.monotonic() - totalStart)) +
                "ms | threadId=" + threadTag(threadId) + ": " + failure);
        // Rows that are already shown are more use than an error page, so a failed refresh is
        // logged and the list stays. The error state below is for a conversation with nothing to
        // show.
        if (!state().messages.empty())
            co_return;
        // The first two texts are enough alone. The third case needs both words: an
        // INTERNAL_SERVER_ERROR that does not mention threadMessages gets the general message and
        // leaves conversationNotFound false.
        const bool notFound =
            contains(failure, "Failed to fetch Channel Details") ||
            contains(failure, "Channel not found") ||
            (contains(failure, "threadMessages") && contains(failure, "INTERNAL_SERVER_ERROR"));
        St next = state();
        next.status = SmsMessagesStatus::error;
        next.errorMessage =
            notFound ? "This conversation could not be found."
                     : userFriendlyError(failure,
                                         "This conversation could not be loaded, try again later.");
        next.conversationNotFound = notFound;
        emit(next);
        co_return;
    }
    // Counts the unread rows that the user marked during this visit. Marks from before the visit
    // are not counted, since opening the conversation reads those messages. With three marked
    // rows, one of them marked on an earlier visit, the count sent is 2.
    int64_t count = 0;
    for (const auto& m : state().messages)
        if (!m.isRead && state().markedUnreadMessageIds.count(m.messageId) &&
            !_visitStartMarkedUnreadIds.count(m.messageId))
            ++count;
    const auto unreadStart = clock.monotonic();
    // The conversation is on screen by now, so a failure to send the count is logged and does not
    // turn the page into an error.
    try {
        co_await _updateUnreadCount.execute(threadId, count);
        console("[PERF][InitMessages] COMPLETE total=" +
                std::to_string(ms(clock.monotonic() - totalStart)) +
                "ms | unreadUpdate=" + std::to_string(ms(clock.monotonic() - unreadStart)) +
                "ms | threadId=" + threadTag(threadId));
    } catch (...) {
        console("[PERF][InitMessages] total=" + std::to_string(ms(clock.monotonic() - totalStart)) +
                "ms (unread update failed) | threadId=" + threadTag(threadId) + ": " +
                describe(std::current_exception()));
    }
}

// Reads the pages before the cursor one after another until one is empty, short or does not move
// the cursor. With 2,250 older rows it makes 23 requests, the last of which brings 50 rows; the
// list is updated after pages 10 and 20 and once more at the end with the remaining 250 rows.
QCoro::Task<> SmsMessagesBloc::syncFullHistory(int64_t generation, std::string threadId,
                                               Emit emit) {
    auto cursor = state().paginationCursor;
    if (!cursor)
        co_return;
    Clock& clock = *_d.clock;
    const auto start = clock.monotonic();
    int pages = 0;
    size_t fetched = 0;
    // Each page merged into the whole list, and each page's save read back whole by the store's
    // watch, made opening a long conversation quadratic (10,000 messages took about 20 s). The
    // older pages are merged a batch at a time, and the watch rests while this read saves its
    // pages; it is taken up again after, and its first delivery brings what changed meanwhile.
    _messagesWatchSubscription.cancel();
    std::vector<SmsMessage> older;
    // Merges the collected rows into the state as it is now, so messages that came in during the
    // read are kept. The state's cursor moves in the same step, which keeps it from running ahead
    // of the rows that are shown.
    auto flush = [&] {
        if (older.empty())
            return;
        St s = state();
        s.messages =
            applyLocalReadOverrides(collapse(mergeById(state().messages.toVector(), older)));
        s.paginationCursor = cursor;
        older.clear();
        emit(s);
    };
    // Becomes false when the read is found out of date at the top of the loop. The collected rows
    // are then dropped and no watch is started, as that would replace the watch of the newer
    // opening.
    bool current = true;
    try {
        while (true) {
            if (stale(generation, threadId, emit)) {
                current = false;
                break;
            }
            GetThreadMessagesArgs args2{.limit = kPage, .before = cursor};
            auto page = co_await _getMessages.execute(threadId, std::move(args2));
            if (stale(generation, threadId, emit))
                co_return;
            ++pages;
            fetched += page.messages.size();
            if (page.messages.empty())
                break;
            const auto next = oldestPaginationId(page.messages);
            auto kept = preserveReactions(page.messages);
            older.insert(older.end(), std::make_move_iterator(kept.begin()),
                         std::make_move_iterator(kept.end()));
            // Besides a short page, a cursor that does not move ends the loop: if the service
            // answered with the same oldest id again, the next request would be the same as this
            // one, without end.
            const bool last =
                !next || next == cursor || static_cast<int64_t>(page.messages.size()) < kPage;
            if (next)
                cursor = next;
            if (last)
                break;
            if (pages % kHistoryPagesPerBatch == 0)
                flush();
        }
        if (current) {
            flush();
            subscribeToMessagesWatch(threadId, false);
        }
        console("[PERF][SyncFullHistory] " + std::to_string(ms(clock.monotonic() - start)) +
                "ms | threadId=" + threadTag(threadId) + " | pages=" + std::to_string(pages) +
                " | fetched=" + std::to_string(fetched) +
                " | total=" + std::to_string(state().messages.size()));
    } catch (...) {
        console("[PERF][SyncFullHistory] FAILED after " +
                std::to_string(ms(clock.monotonic() - start)) +
                "ms | threadId=" + threadTag(threadId) + " | pages=" + std::to_string(pages) +
                " | fetched=" + std::to_string(fetched) + ": " +
                describe(std::current_exception()));
        if (!stale(generation, threadId, emit)) {
            // The pages read before the failure stay in the list.
            flush();
            subscribeToMessagesWatch(threadId, false);
            // flush has brought the state's cursor up to the last page that was kept. With
            // hasMoreMessages set, onLoadMoreMessages can read on from there instead of starting
            // over.
            St s = state();
            s.hasMoreMessages = true;
            emit(s);
        }
    }
}

// Makes the first row inside a date window the scroll target. Bounds that are missing or not whole
// numbers leave their side open, and without any usable bound nothing happens. Rows in the list
// are tried first; the service is asked when none of them fits.
QCoro::Task<> SmsMessagesBloc::loadDeepLinkTarget(std::optional<std::string> startText,
                                                  std::optional<std::string> endText,
                                                  std::string threadId, Emit emit) {
    const auto start = integerOf(startText);
    const auto end = integerOf(endText);
    if (!start && !end)
        co_return;
    // The date is rounded down to milliseconds, the unit of the bounds, and both bounds belong to
    // the window. A message at 1000.7 ms counts as 1000 and so still fits a window that ends at
    // 1000.
    auto inWindow = [&](const SmsMessage& m) {
        const int64_t t =
            std::chrono::floor<std::chrono::milliseconds>(m.messageDate).time_since_epoch().count();
        return (!start || t >= *start) && (!end || t <= *end);
    };
    std::optional<std::string> target;
    for (const auto& m : state().messages)
        if (inWindow(m)) {
            target = m.messageId;
            break;
        }
    if (!target) {
        ThreadMessagesResult window;
        try {
            GetThreadMessagesArgs args3{
                .limit = kPage, .startDateInMs = startText, .endDateInMs = endText};
            window = co_await _getMessages.execute(threadId, std::move(args3));
        } catch (...) {
            console("[SmsMessagesBloc] Deeplink date-window fetch failed: " +
                    describe(std::current_exception()));
            // The link's target is an extra: if the window cannot be fetched, the conversation
            // stays as it is and no error is shown.
            co_return;
        }
        if (emit.isDone() || window.messages.empty())
            co_return;
        St s = state();
        s.messages =
            collapse(preserveReactions(mergeById(state().messages.toVector(), window.messages)));
        // The search goes through the new list, not the fetched page. collapse may have folded a
        // fetched row into another one, and a row that is not in the list could not be scrolled
        // to.
        for (const auto& m : s.messages)
            if (inWindow(m)) {
                target = m.messageId;
                break;
            }
        emit(s);
    }
    if (target && !emit.isDone()) {
        St s = state();
        s.scrollToMessageId = target;
        emit(s);
    }
}

// Once the target is cleared, markNotificationFocus can set the same message again; while it is
// set, an equal target is passed over.
void SmsMessagesBloc::onClearDeepLinkScrollTarget(ClearDeepLinkScrollTarget, Emit emit) {
    St s = state();
    s.scrollToMessageId.reset();
    emit(s);
}

// --- new conversation --------------------------------------------------------------------------

std::vector<Thread> SmsMessagesBloc::findLocalThreads(const std::string& contactId,
                                                      const std::string& phone) {
    // Threads that cannot be read count as none, and the callers then go on to ask the service.
    std::vector<Thread> threads;
    try {
        threads = _d.local->getThreads();
    } catch (...) {
        return {};
    }
    // A thread with the contact's id settles the matter alone, even if others share the number.
    // Say threads A and B have the same number and A belongs to contact 5: contact 5 gives A,
    // while the number with an unknown contact gives both, and the user is asked.
    if (!contactId.empty())
        for (const auto& t : threads)
            if (t.contactId == contactId)
                return {t};
    std::vector<Thread> matches;
    if (!phone.empty())
        for (const auto& t : threads) {
            // A thread without a phone number is compared by its name, which can be the number
            // itself: onCreateChannelAndSendMessage names a new thread that way.
            const std::string own = trimmed(t.phoneNumber.value_or(""));
            if (smsPhoneNumbersMatch(phone, own.empty() ? t.name : own))
                matches.push_back(t);
        }
    return matches;
}

// Callers must test asked before the result. With asked true, nullopt means that the user has to
// choose, and neither the service nor an opening may go ahead. With asked false it means that no
// stored thread fits.
std::optional<Thread> SmsMessagesBloc::localThreadOf(const SetRecipient& recipient,
                                                     const Emit& emit, bool& asked) {
    auto matches = findLocalThreads(recipient.contactId, recipient.phoneNumber);
    asked = matches.size() > 1;
    if (asked) {
        Log::d("[_onSetRecipient] decision → ask: " + std::to_string(matches.size()) +
               " conversations have this number");
        // The recipient is kept until the choice comes back as an event of its own, which carries
        // a thread id and not the person it was chosen for.
        _choosingFor = recipient;
        St s = state();
        s.recipientThreadChoices = std::move(matches);
        emit(s);
        return std::nullopt;
    }
    // The question of an earlier recipient ends here. Otherwise a late choice could be combined
    // with a person who is no longer picked.
    _choosingFor.reset();
    if (matches.empty())
        return std::nullopt;
    return matches.front();
}

void SmsMessagesBloc::onChooseRecipientThread(ChooseRecipientThread e, Emit emit) {
    // A copy: chosen points into this list and is still read after the emit that clears the
    // choices in the state.
    const auto choices = state().recipientThreadChoices;
    const auto chosen = std::find_if(choices.begin(), choices.end(),
                                     [&](const Thread& t) { return t.id == e.threadId; });
    // An id that was not among the choices, or a choice without an open question, is ignored. This
    // covers a second tap too, since the first one clears _choosingFor.
    if (chosen == choices.end() || !_choosingFor)
        return;
    const SetRecipient picked = *_choosingFor;
    _choosingFor.reset();
    St s = state();
    s.recipientThreadChoices.clear();
    emit(s);
    // When no picked id was given, the recipient's own contact id takes its place, as in
    // onSetRecipient, so both ways to a conversation judge a different contact alike.
    const auto pickedId =
        picked.pickedContactId ? picked.pickedContactId : std::optional(picked.contactId);
    add(InitMessages{
        .thread = enrichThreadWithRecipient(picked.contactId, picked.name, *chosen),
        .loadedExistingConversation = true,
        .loadedDifferentContact = isDifferentContact(*chosen, pickedId, picked.pickedName)});
}

// Empties the page for a new message and, if the event names a recipient, looks for an existing
// conversation with that person. The store is asked first, then the service by phone number; a hit
// is opened through InitMessages.
QCoro::Task<> SmsMessagesBloc::onInitNewThread(InitNewThread e, Emit emit) {
    // Stops rows of the conversation shown before from arriving in the emptied page.
    _messagesWatchSubscription.cancel();
    // The number is taken before the look-up at the service and compared after it. Each event that
    // sets or clears the recipient raises it, which makes a slower answer for the previous one
    // recognisable.
    const int64_t generation = ++_recipientGeneration;
    St s = state();
    s.status = SmsMessagesStatus::loaded;
    s.currentThread.reset();
    s.isNewThread = true;
    s.messages.clear();
    s.agentInfo.reset();
    if (e.hasRecipient())
        s.recipientInfo =
            MemberInfo{std::nullopt, e.recipientContactId, e.recipientName, e.recipientPhoneNumber};
    s.unreadCount = 0;
    s.searchQuery.clear();
    s.searchResults.clear();
    s.isSearching = false;
    s.paginationCursor.reset();
    emit(s);
    if (!e.hasRecipient())
        co_return;
    bool asked = false;
    auto thread = localThreadOf(SetRecipient{.contactId = e.recipientContactId.value_or(""),
                                             .name = e.recipientName.value_or(""),
                                             .phoneNumber = e.recipientPhoneNumber.value_or(""),
                                             .pickedContactId = e.recipientContactId,
                                             .pickedName = e.recipientName},
                                emit, asked);
    if (asked)
        co_return;
    if (!thread && e.recipientPhoneNumber && !e.recipientPhoneNumber->empty()) {
        try {
            thread = co_await _findThreadByNumber.execute(*e.recipientPhoneNumber);
        } catch (...) {
            // A failed look-up counts as no conversation, and the page stays ready for a new
            // message.
            thread.reset();
        }
        if (emit.isDone() || generation != _recipientGeneration)
            co_return;
    }
    if (thread && !thread->id.empty())
        add(InitMessages{.thread = *thread,
                         .loadedExistingConversation = true,
                         .loadedDifferentContact =
                             isDifferentContact(*thread, e.recipientContactId, e.recipientName)});
}

// Shows the recipient at once and then looks for a conversation: the store, the user's choice if
// several threads fit, and the service when the store has none. Without a result the page stays on
// the new message and the state is not changed further.
QCoro::Task<> SmsMessagesBloc::onSetRecipient(SetRecipient e, Emit emit) {
    // Names and numbers are personal data: the log line carries them masked.
    Log::d("[_onSetRecipient] contactId=" + e.contactId + " name=\"" + sms_log::text(e.name) +
           "\" pickedContactId=" + e.pickedContactId.value_or("") + " pickedName=\"" +
           sms_log::text(e.pickedName.value_or("")) + "\" phone=\"" +
           sms_log::number(e.phoneNumber) + "\"");
    const int64_t generation = ++_recipientGeneration;
    {
        St s = state();
        s.recipientInfo = MemberInfo{std::nullopt, e.contactId, e.name, e.phoneNumber};
        s.recipientThreadChoices.clear();
        emit(s);
    }
    bool asked = false;
    auto thread = localThreadOf(e, emit, asked);
    if (asked)
        co_return;
    Log::d("[_onSetRecipient] localThread=" + describeThread(thread));
    if (!thread && !e.phoneNumber.empty()) {
        try {
            thread = co_await _findThreadByNumber.execute(e.phoneNumber);
            Log::d("[_onSetRecipient] remote findThreadByNumber=" + describeThread(thread) +
                   " for phone=\"" + sms_log::number(e.phoneNumber) + "\"");
        } catch (...) {
            Log::e("[_onSetRecipient] remote findThreadByNumber FAILED for phone=\"" +
                   sms_log::number(e.phoneNumber) + "\": " + describe(std::current_exception()));
            thread.reset();
        }
        // The recipient was removed or replaced while the service answered: this answer
        // belongs to a recipient that is no longer chosen.
        if (emit.isDone() || generation != _recipientGeneration)
            co_return;
    }
    if (!thread || thread->id.empty()) {
        Log::d("[_onSetRecipient] decision → stay on new-message (no thread found)");
        co_return;
    }
    Log::d("[_onSetRecipient] decision → load existing id=" + thread->id);
    // Without a picked id the contact id of the recipient is compared.
    const auto pickedId = e.pickedContactId ? e.pickedContactId : std::optional(e.contactId);
    // Judged on the thread as it was found. After the enrichment it may carry the recipient's own
    // details, and the comparison would no longer say anything about the conversation.
    const bool different = isDifferentContact(*thread, pickedId, e.pickedName);
    Log::d(std::string("[_onSetRecipient] differentContact=") + (different ? "true" : "false") +
           " (picked id=" + pickedId.value_or("") + " name=\"" +
           sms_log::text(e.pickedName.value_or("")) +
           "\" vs channel id=" + thread->contactId.value_or("") + " name=\"" +
           sms_log::text(thread->contactName.value_or("")) + "\")");
    Thread enriched = enrichThreadWithRecipient(e.contactId, e.name, *thread);
    // Saves the thread if the enrichment has filled something in. A failed save is ignored,
    // because the opening below uses the enriched thread from memory.
    if (enriched.contactName != thread->contactName || enriched.contactId != thread->contactId) {
        try {
            _d.local->saveThreads({toRThread(enriched)});
        } catch (...) {
        }
    }
    add(InitMessages{.thread = enriched,
                     .loadedExistingConversation = true,
                     .loadedDifferentContact = different});
}

void SmsMessagesBloc::onClearRecipient(ClearRecipient, Emit emit) {
    ++_recipientGeneration;  // cancels a resolution still running for the removed recipient
    _choosingFor.reset();
    // The page may already show a conversation found for this recipient. Its watch has to end, or
    // a later change in the store could bring rows back into the emptied list.
    _messagesWatchSubscription.cancel();
    St s = state();
    s.recipientInfo.reset();
    s.recipientThreadChoices.clear();
    s.currentThread.reset();
    s.isNewThread = true;
    s.messages.clear();
    emit(s);
}

void SmsMessagesBloc::onUpdateCurrentThreadContact(UpdateCurrentThreadContact e, Emit emit) {
    if (!state().currentThread || e.contactId.empty() || e.contactName.empty())
        return;
    // A reference into the state, so its last use, in the log line below, has to come before the
    // emit.
    const Thread& current = *state().currentThread;
    // The same contact again would cost a save and an emit without changing anything.
    if (current.contactId == e.contactId && current.contactName == e.contactName)
        return;
    Thread updated = current;
    updated.contactId = e.contactId;
    updated.contactName = e.contactName;
    // If the save fails, the page still shows the new contact; it is then missing from the stored
    // thread.
    try {
        _d.local->saveThreads({toRThread(updated)});
    } catch (...) {
        console("[UpdateCurrentThreadContact] failed to persist mapping for " + current.id + ": " +
                describe(std::current_exception()));
    }
    console("[UpdateCurrentThreadContact] threadId=" + sms_log::idPrefix(current.id, 12) +
            ".. previousContactId=\"" + current.contactId.value_or("") +
            "\" previousContactName=\"" + sms_log::text(current.contactName.value_or("")) +
            "\" → contactId=\"" + e.contactId + "\" contactName=\"" + sms_log::text(e.contactName) +
            "\"");
    St s = state();
    s.currentThread = updated;
    emit(s);
}

// --- paging, search, live updates --------------------------------------------------------------

QCoro::Task<> SmsMessagesBloc::onLoadMoreMessages(LoadMoreMessages, Emit emit) {
    // isLoadingMore is set before the first wait, so a second scroll event that arrives during the
    // request stops here instead of fetching the same page again. Without a cursor there is no
    // position to read from, and a running search blocks paging too.
    if (!state().currentThread || !state().paginationCursor || state().isLoadingMore ||
        state().isSearching)
        co_return;
    Clock& clock = *_d.clock;
    const auto start = clock.monotonic();
    const std::string threadId = state().currentThread->id;
    const auto cursor = state().paginationCursor;
    {
        St s = state();
        s.isLoadingMore = true;
        emit(s);
    }
    try {
        GetThreadMessagesArgs args4{.limit = kPage, .before = cursor};
        auto page = co_await _getMessages.execute(threadId, std::move(args4));
        if (emit.isDone())
            co_return;
        if (page.messages.empty()) {
            console("[PERF][LoadMoreMessages] " + std::to_string(ms(clock.monotonic() - start)) +
                    "ms | threadId=" + threadTag(threadId) +
                    " | noMoreMessages | existingMsgs=" + std::to_string(state().messages.size()));
            St s = state();
            s.isLoadingMore = false;
            s.hasMoreMessages = false;
            emit(s);
            co_return;
        }
        auto merged = mergeById(state().messages.toVector(), preserveReactions(page.messages));
        auto next = oldestPaginationId(page.messages);
        // A page without a usable position leaves the cursor where it was. The comparison below
        // then finds no progress, and paging ends.
        if (!next)
            next = state().paginationCursor;
        // More pages are offered when the page was full and the cursor moved. 100 rows with a new
        // oldest id give true; 40 rows, or 100 rows with the same oldest id, give false, so
        // scrolling cannot repeat one request for ever.
        const bool advanced = next && next != cursor;
        const bool hasMore = static_cast<int64_t>(page.messages.size()) >= kPage && advanced;
        St s = state();
        s.messages = collapse(merged);
        s.paginationCursor = next;
        s.isLoadingMore = false;
        s.hasMoreMessages = hasMore;
        console("[PERF][LoadMoreMessages] " + std::to_string(ms(clock.monotonic() - start)) +
                "ms | threadId=" + threadTag(threadId) +
                " | fetched=" + std::to_string(page.messages.size()) +
                " | total=" + std::to_string(s.messages.size()) + " | cursorAdvanced=" +
                (advanced ? "true" : "false") + " | hasMore=" + (hasMore ? "true" : "false"));
        emit(s);
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[PERF][LoadMoreMessages] FAILED after " +
                std::to_string(ms(clock.monotonic() - start)) + "ms: " + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        // The cursor stays as it was, so the next attempt asks for the page that failed.
        s.isLoadingMore = false;
        s.errorMessage =
            userFriendlyError(failure, "Older messages could not be loaded, try again later.");
        emit(s);
    }
}

QCoro::Task<> SmsMessagesBloc::onFilterUnreadMessages(FilterUnreadMessages, Emit emit) {
    if (!state().currentThread)
        co_return;
    // The event carries no value and switches the filter over. When it is on, the service is asked
    // for unread messages; when it is off, the request has no such condition.
    const bool on = !state().showUnreadOnly;
    const std::string threadId = state().currentThread->id;
    {
        St s = state();
        s.showUnreadOnly = on;
        s.status = SmsMessagesStatus::loading;
        emit(s);
    }
    try {
        GetThreadMessagesArgs args;
        if (on)
            args.isRead = false;
        auto page = co_await _getMessages.execute(threadId, std::move(args));
        if (emit.isDone())
            co_return;
        St s = state();
        s.status = SmsMessagesStatus::loaded;
        // The page replaces the list instead of being merged into it, since rows that do not fit
        // the filter have to disappear. Reactions are still taken over from the rows shown before.
        s.messages = collapse(preserveReactions(page.messages));
        // The list now holds an answer of the service and no longer mirrors the stored thread, so
        // single changes cannot be applied to it. The next change from the store reads the whole
        // thread instead.
        _readWholeThreadNext = true;
        emit(s);
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[SmsMessagesBloc] Error filtering unread: " + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        s.status = SmsMessagesStatus::error;
        s.errorMessage =
            userFriendlyError(failure, "Messages could not be loaded, try again later.");
        emit(s);
    }
}

QCoro::Task<> SmsMessagesBloc::onSearchMessages(SearchMessages e, Emit emit) {
    if (!state().currentThread)
        co_return;
    // An empty query means that the search has ended. The clearing is left to its own handler,
    // which also resets the results and the index.
    if (e.query.empty()) {
        add(ClearMessageSearch{});
        co_return;
    }
    const std::string threadId = state().currentThread->id;
    {
        St s = state();
        s.isSearching = true;
        s.searchQuery = e.query;
        emit(s);
    }
    try {
        GetThreadMessagesArgs args5{.searchStr = e.query};
        auto page = co_await _getMessages.execute(threadId, std::move(args5));
        // The query in the state is compared again after the wait. If the user has typed "abc"
        // after "ab", the answer for "ab" is dropped; if the search was cleared, the query is
        // empty and the answer is dropped as well.
        if (emit.isDone() || state().searchQuery != e.query)
            co_return;
        St s = state();
        s.isSearching = false;
        s.searchResultIndex = static_cast<int64_t>(page.messages.size() / 2);
        s.searchResults = std::move(page.messages);
        emit(s);
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[SmsMessagesBloc] Error searching messages: " + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        s.isSearching = false;
        s.errorMessage = userFriendlyError(failure, "Message search failed, try again later.");
        emit(s);
    }
}

void SmsMessagesBloc::onClearMessageSearch(ClearMessageSearch, Emit emit) {
    St s = state();
    s.isSearching = false;
    s.searchQuery.clear();
    s.searchResults.clear();
    s.searchResultIndex = 0;
    emit(s);
}

// Replaces the watch, so one thread is watched at a time. Whole-thread deliveries and single
// changes become different events; skipFirst is tested for whole deliveries alone, and single
// changes pass either way.
void SmsMessagesBloc::subscribeToMessagesWatch(const std::string& threadId, bool skipFirst) {
    _messagesWatchSubscription.cancel();
    _readWholeThreadNext = false;
    // Told what changed rather than handed the whole thread after every save: a live message
    // in a long conversation costs a look-up in the store and an edit of one row.
    _messagesWatchSubscription =
        _getMessages.watchChanges(threadId, [this, skipFirst](const StoredMessageChanges& changes) {
            if (changes.whole) {
                if (!skipFirst)  // else the rows the opening has just shown
                    add(MessagesChanged{changes.added});
                return;
            }
            add(StoredMessagesChanged{changes.added, changes.changed, changes.removedIds,
                                      changes.size});
        });
}

void SmsMessagesBloc::onMessagesChanged(MessagesChanged e, Emit emit) {
    // While the opening is loading, the list is left to onInitMessages, which merges the first
    // page itself. The initial status covers a page that was emptied after its conversation was
    // deleted.
    const auto status = state().status;
    if (status == SmsMessagesStatus::initial || status == SmsMessagesStatus::loading)
        return;
    // An empty delivery does not wipe a list that has rows.
    if (e.messages.empty() && !state().messages.empty())
        return;
    showStoredRows(std::move(e.messages), emit);
}

namespace {

bool isPending(const SmsMessage& m) {
    return m.sendStatus == MessageSendStatus::sending || m.sendStatus == MessageSendStatus::failed;
}

}  // namespace

// Tries the cheapest way first. A change that comes at the wrong moment is noted and passed over;
// if one was noted, the thread is read whole; otherwise the change is applied in place, and when
// that is refused, it is applied to the held rows and sent through showStoredRows.
void SmsMessagesBloc::onStoredMessagesChanged(StoredMessagesChanged e, Emit emit) {
    const auto status = state().status;
    if (status == SmsMessagesStatus::initial || status == SmsMessagesStatus::loading ||
        (e.stored == 0 && !state().messages.empty())) {
        // A change passed over is not told again.
        _readWholeThreadNext = true;
        return;
    }
    if (_readWholeThreadNext && state().currentThread) {
        std::vector<SmsMessage> rows;
        try {
            rows = _getMessages.getLocal(state().currentThread->id);
        } catch (...) {
            return;  // read again at the next change
        }
        // The flag stays set when nothing could be read for a filled list, so the next change
        // tries the whole read again.
        if (rows.empty() && !state().messages.empty())
            return;
        _readWholeThreadNext = false;
        showStoredRows(std::move(rows), emit);
        return;
    }
    // On true the new state has already been emitted. On false the state is untouched, and the
    // steps below start from the same rows.
    if (applyStoredChangesInPlace(e, emit))
        return;
    // The held rows stand for the stored ones they mirror: the change applied to them, then
    // the list rules over the whole thread.
    std::vector<SmsMessage> rows;
    rows.reserve(state().messages.size() + e.added.size());
    const std::unordered_set<std::string> removed(e.removedIds.begin(), e.removedIds.end());
    std::unordered_map<std::string, const SmsMessage*> saved;
    for (const auto* list : {&e.changed, &e.added})
        for (const auto& m : *list)
            saved[m.messageId] = &m;
    for (const auto& h : state().messages) {
        // Rows that are still sending are left out on purpose: showStoredRows takes them from the
        // state itself and puts them back at the end, unless their stored copy has arrived.
        if (isPending(h) || removed.count(h.messageId))
            continue;
        // An entry leaves the map once its row has taken the place of a held one. What remains
        // afterwards is new to the list.
        if (auto it = saved.find(h.messageId); it != saved.end()) {
            rows.push_back(*it->second);
            saved.erase(it);
        } else {
            rows.push_back(h);
        }
    }
    // Adds the rows that replaced nothing. A changed row that the list did not hold is added too,
    // and an id that stands in both lists is reduced to one row by dedupeById in showStoredRows.
    for (const auto* list : {&e.changed, &e.added})
        for (const auto& m : *list)
            if (saved.count(m.messageId))
                rows.push_back(m);
    std::stable_sort(rows.begin(), rows.end(), earlier);
    showStoredRows(std::move(rows), emit);
}

// Edits a copy of the state and emits it if all rows can be placed without folding or sorting the
// list. It takes a row already held with the same text, time and reactions, or a plain new row
// that belongs after the stored ones. Anything else returns false and discards the copy.
bool SmsMessagesBloc::applyStoredChangesInPlace(const StoredMessagesChanged& e, const Emit& emit) {
    if (!e.removedIds.empty())
        return false;
    St s = state();
    auto& list = s.messages;
    // The rows still sending close the list, as the list rules put them.
    size_t end = list.size();
    // end divides the list: stored rows before it, pending ones from it on. For the rows a, b and
    // a pending c it stops at 2.
    while (end > 0 && isPending(list[end - 1]))
        --end;
    // A pending row further up breaks that division, and all positions below depend on it, so the
    // full pass has to take over.
    if (std::any_of(list.begin(), list.at(end), isPending))
        return false;
    // Copies, because the list is edited below while these rows are still compared. Entry p
    // corresponds to the list position end + p.
    std::vector<SmsMessage> pending;
    for (auto it = list.at(end); it != list.end(); ++it)
        pending.push_back(*it);
    for (const auto* rows : {&e.changed, &e.added})
        for (SmsMessage row : *rows) {
            if (isPhantom(row))
                continue;
            // A reaction text may fold onto any earlier row: the whole list decides.
            if (row.messageId.empty() || MessageDisplayFilter::foldsAsReaction(row.message))
                return false;
            std::optional<size_t> at;
            // Searched from the newest row backwards, since a live change tends to concern a
            // recent message.
            for (size_t i = end; i-- > 0;)
                if (list[i].messageId == row.messageId) {
                    at = i;
                    break;
                }
            // An own row may come without its sender. It is taken from the held row with the same
            // id or from a pending row with the same thread and text. Without it the comparison at
            // the end would not recognise the pending row as sent, and the text would show twice.
            if (row.userId.empty() && !isInboundAuthorType(row.authorType)) {
                if (at && !list[*at].userId.empty()) {
                    row.userId = list[*at].userId;
                } else {
                    for (const auto& p : pending)
                        if (!p.userId.empty() && p.threadId == row.threadId &&
                            p.message == row.message)
                            row.userId = p.userId;
                }
            }
            if (at) {
                const SmsMessage& held = list[*at];
                // A new text or time may change the row's place or what is folded onto it, which
                // the whole list has to decide.
                if (held.message != row.message || held.messageDate != row.messageDate ||
                    held.messageTime != row.messageTime)
                    return false;
                // The same rule as in preserveReactions: fewer reactions than held means that the
                // held ones stay. A row whose reactions still differ after that goes to the full
                // pass.
                if (row.reactions.size() < held.reactions.size())
                    row.reactions = held.reactions;
                if (row.reactions != held.reactions)
                    return false;
                if ((*at > 0 && earlier(row, list[*at - 1])) ||
                    (*at + 1 < end && earlier(list[*at + 1], row)))
                    return false;
                auto shown = applyLocalReadOverrides({std::move(row)});
                // The store often reports a row that already looks the same here, such as one this
                // bloc has just saved; it is then not written again.
                if (!(shown.front() == held)) {
                    list.set(*at, std::move(shown.front()));
                }
            } else {
                // Only a row that takes the newest place leaves every other row as it was.
                if (!row.reactions.empty() || (end > 0 && earlier(row, list[end - 1])))
                    return false;
                auto shown = applyLocalReadOverrides({std::move(row)});
                // The row goes in before the pending ones, and end moves on by one with it, so
                // pending entry p is still found at end + p.
                list.insert(end++, std::move(shown.front()));
            }
        }
    // A row still sending goes once a stored row of the same thread, sender and text exists.
    for (size_t p = pending.size(); p-- > 0;) {
        const SmsMessage& row = pending[p];
        bool sent = false;
        // Senders are compared as well, so another person's message with the same text does not
        // remove the user's pending one.
        for (auto it = list.begin(); !sent && it != list.at(end); ++it)
            sent = it->threadId == row.threadId && it->userId == row.userId &&
                   it->message == row.message;
        if (sent) {
            // Going from the last entry to the first keeps the positions right: an erase shifts
            // the rows behind it, and those have been dealt with. With two pending rows at 2 and
            // 3, removing 3 leaves the other at 2.
            list.erase(end + p);
        }
    }
    s.status = SmsMessagesStatus::loaded;
    // The first row is the oldest, so its position is where older pages begin. If it has none, the
    // cursor stays as it was.
    if (end > 0 && list.front().paginationId)
        s.paginationCursor = list.front().paginationId;
    emit(std::move(s));
    return true;
}

// Builds the list anew from the stored rows. Missing senders are filled in first, then the pending
// rows that are not stored yet are appended, and the list rules run over the result. Read marks
// and the reactions held on this page survive the change.
void SmsMessagesBloc::showStoredRows(std::vector<SmsMessage> stored, const Emit& emit) {
    std::vector<SmsMessage> pending;
    for (const auto& h : state().messages)
        if (isPending(h))
            pending.push_back(h);
    auto changed = withoutPhantomRows(std::move(stored));
    // Only rows that may be the user's own and lack a sender need the held rows' senders; an
    // inbound row's sender is empty by rule, so the lookup could only give empty again.
    const bool needsSenders = std::any_of(changed.begin(), changed.end(), [](const SmsMessage& r) {
        return r.userId.empty() && !isInboundAuthorType(r.authorType);
    });
    if (needsSenders) {
        // The views point into the rows of the current state, so the map may be used until the
        // emit at the end and no longer.
        std::unordered_map<std::string_view, std::string_view> knownUser;
        std::unordered_map<std::string, std::string> pendingUser;
        for (const auto& h : state().messages)
            if (!h.messageId.empty() && !h.userId.empty())
                knownUser.emplace(h.messageId, h.userId);
        // The key has no sender, because the sender is what is being looked for. If two pending
        // rows share thread and text, the later one's sender is used.
        for (const auto& p : pending)
            if (!p.userId.empty())
                pendingUser[p.threadId + "|" + p.message] = p.userId;
        for (auto& r : changed) {
            if (!r.userId.empty() || isInboundAuthorType(r.authorType))
                continue;
            // The held row with the same id is the better source. The pending row helps with a
            // message that was just sent, whose stored copy has an id the list does not know yet.
            if (auto k = knownUser.find(r.messageId); k != knownUser.end())
                r.userId = std::string(k->second);
            else if (auto p = pendingUser.find(r.threadId + "|" + r.message);
                     p != pendingUser.end())
                r.userId = p->second;
        }
    }
    St s = stateWithoutMessages();
    if (!changed.empty() && changed.front().paginationId)
        s.paginationCursor = changed.front().paginationId;
    std::vector<SmsMessage> rows = std::move(changed);
    if (!pending.empty()) {
        // A pending row goes when a sent row has the same key, for example "t1|u1|hi". The senders
        // have to be filled in before this: a stored row without one would give "t1||hi", and the
        // message would appear twice.
        std::unordered_set<std::string> sentKeys;
        for (const auto& r : rows)
            if (r.sendStatus == MessageSendStatus::sent)
                sentKeys.insert(r.threadId + "|" + r.userId + "|" + r.message);
        for (auto& p : pending)
            if (!sentKeys.count(p.threadId + "|" + p.userId + "|" + p.message))
                rows.push_back(std::move(p));
    }
    s.status = SmsMessagesStatus::loaded;
    // Worked from the inside out: repeated ids go first, then the rows get back the held
    // reactions, then reaction texts are folded, and the read marks are set last, on the rows that
    // will be shown.
    s.messages = applyLocalReadOverrides(collapse(preserveReactions(dedupeById(std::move(rows)))));
    emit(std::move(s));
}

void SmsMessagesBloc::onNewSmsReceived(OnNewSmsReceivedMessages e, Emit emit) {
    const auto id = conversationIdFromChannelMessageEvent(e.channelEvent);
    // The stream is not limited to the open conversation. Messages of other threads are left out
    // here, and so is an event whose conversation cannot be told.
    if (!id || id->empty() || !state().currentThread || state().currentThread->id != *id)
        return;
    // The user's own messages reach the list through onSendMessage and the store's watch, so an
    // event that is not inbound is passed over.
    if (!isInboundChannelMessageEvent(e.channelEvent))
        return;
    appendInboundMessage(smsMessageFromChannelMessageEvent(e.channelEvent, *id, _d.clock->now()),
                         emit);
}

// Adds a live message, shows it, saves it and reports it as read. A plain text is appended without
// touching the other rows; a reaction, or a row older than the newest one, goes through the whole
// list. A repeat leaves before any of this.
void SmsMessagesBloc::appendInboundMessage(SmsMessage message, const Emit& emit) {
    // The same instant marks a repeat only where an id cannot tell: two texts of one second
    // (the wire time may have whole seconds) with ids of their own are two messages.
    for (const auto& m : state().messages)
        if ((!message.messageId.empty() && m.messageId == message.messageId) ||
            ((message.messageId.empty() || m.messageId.empty()) &&
             m.messageDate == message.messageDate && m.messageTime == message.messageTime))
            return;
    SmsMessage row = message;
    // The conversation is open in front of the user, so the message counts as read from the start
    // and is stored that way.
    row.isRead = true;
    const auto reaction = MessageDisplayFilter::parseAnyReaction(row.message);
    std::optional<std::string> targetId;
    std::optional<SmsMessage> target;
    St s = state();
    const auto& held = state().messages;
    auto newest = held.rbegin();
    // Pending rows carry the local time of sending, so the comparison skips them and uses the
    // newest row that has been sent or received.
    while (newest != held.rend() && isPending(*newest))
        ++newest;
    if (!reaction && row.reactions.empty() && !MessageDisplayFilter::foldsAsReaction(row.message) &&
        (newest == held.rend() || !earlier(row, *newest))) {
        // A plain text that takes the newest place leaves the folded reactions as they are:
        // the list gains one row instead of being folded again whole.
        s.messages.push_back(row);
    } else {
        auto list = held.toVector();
        list.push_back(row);
        if (reaction) {
            targetId = MessageDisplayFilter::findReactionTargetId(list, *reaction);
            if (targetId) {
                for (auto& m : list) {
                    if (m.messageId != *targetId)
                        continue;
                    // The sender's earlier reaction is removed before the new one is added, so
                    // changing a heart to a thumb leaves one entry and not two.
                    std::erase_if(m.reactions,
                                  [&](const MessageReaction& r) { return r.u == row.userId; });
                    m.reactions.push_back(MessageReaction{reaction->emoji, row.userId,
                                                          reaction->reactorName, row.messageTime});
                    // Reactions are kept in time order, as in onReactToMessage, so both ways of
                    // adding one give the same order.
                    std::stable_sort(m.reactions.begin(), m.reactions.end(),
                                     [](const MessageReaction& a, const MessageReaction& b) {
                                         return a.t < b.t;
                                     });
                    target = m;
                    break;
                }
            }
        }
        s.messages = collapse(preserveReactions(list));
    }
    emit(s);
    // The target of a reaction is saved with the message, so a later read of the store finds the
    // reaction there. The list has been shown before the save, and a failure is logged without
    // taking the message away.
    try {
        std::vector<RMessage> records{toRMessage(row)};
        if (target)
            records.push_back(toRMessage(*target));
        _d.local->saveMessages(records);
    } catch (...) {
        console("[SmsMessagesBloc] Failed to store live message: " +
                describe(std::current_exception()));
    }
    if (!row.messageId.empty() && state().currentThread) {
        // The request is started and not awaited, so the handler ends without waiting for the
        // service; see sendReadStatusMutation. A message without an id cannot be reported and is
        // left out.
        auto marking = sendReadStatusInBackground(state().currentThread->id, {row.messageId});
        static_cast<void>(marking);
        add(UpdateUnreadCount{});
    }
}

void SmsMessagesBloc::onRemoteMessagesDeleted(OnRemoteMessagesDeletedMessages e, Emit emit) {
    if (e.channelId.empty() || e.messageIds.empty())
        return;
    console("[SmsMessagesBloc] Remote messagesDeleted: channel=" + e.channelId +
            " count=" + std::to_string(e.messageIds.size()));
    const std::set<std::string> ids(e.messageIds.begin(), e.messageIds.end());
    // The list is edited when the open thread is the one concerned. The deletion from the store
    // below runs for any channel, so that other conversations are right when they are opened.
    if (state().currentThread && state().currentThread->id == e.channelId) {
        std::vector<SmsMessage> remaining;
        for (const auto& m : state().messages)
            if (!ids.count(m.messageId))
                remaining.push_back(m);
        // Without a difference in size none of the ids was on screen, and an emit would change
        // nothing.
        if (remaining.size() != state().messages.size()) {
            St s = state();
            s.messages = remaining;
            // Deleted messages must leave the selection too, or a later delete or copy would still
            // work with their ids.
            for (const auto& id : ids)
                s.selectedMessageIds.erase(id);
            if (!remaining.empty() && remaining.front().paginationId)
                s.paginationCursor = remaining.front().paginationId;
            emit(s);
        }
    }
    try {
        _d.local->deleteMessages(e.messageIds);
    } catch (...) {
        console("[SmsMessagesBloc] Local delete after remote messagesDeleted failed: " +
                describe(std::current_exception()));
    }
}

void SmsMessagesBloc::onRemoteThreadDeleted(OnRemoteThreadDeletedMessages e, Emit emit) {
    if (!state().currentThread || state().currentThread->id != e.threadId)
        return;
    console("[SmsMessagesBloc] Remote threadDeleted for current channel " + e.threadId +
            "; clearing view");
    St s = state();
    s.currentThread.reset();
    s.messages.clear();
    // With this status both store handlers pass over further deliveries, so remaining rows of the
    // deleted thread do not come back on screen.
    s.status = SmsMessagesStatus::initial;
    emit(s);
}

// --- sending -----------------------------------------------------------------------------------

QCoro::Task<> SmsMessagesBloc::onSendMessage(SendMessage e, Emit emit) {
    if (!state().currentThread)
        co_return;
    // A copy, because the state may show another thread by the time the service answers. The
    // preview saved at the end belongs to the thread that was written to.
    const Thread thread = *state().currentThread;
    SmsMessage optimistic;
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(_d.clock->now().time_since_epoch())
            .count();
    // The temporary id is how the row is found again after the wait. At 1500 microseconds it is
    // "temp_1500", and a second send at the same instant gets "temp_1500_".
    optimistic.messageId = "temp_" + std::to_string(nowUs);
    // Two sends within one microsecond of the fake or a coarse clock still get their own ids.
    while (std::any_of(state().messages.begin(), state().messages.end(),
                       [&](const SmsMessage& m) { return m.messageId == optimistic.messageId; }))
        optimistic.messageId += "_";
    optimistic.threadId = thread.id;
    optimistic.userId = viewerId().value_or("");
    optimistic.message = e.message;
    optimistic.messageDate = optimistic.messageTime = _d.clock->now();
    optimistic.isRead = true;
    optimistic.sendStatus = MessageSendStatus::sending;
    {
        // The row appears before the service is asked, so the text is visible at once. Its status
        // marks it as pending for the list rules, which keep such a row until a sent copy exists.
        St s = state();
        s.messages.push_back(optimistic);
        emit(s);
    }
    try {
        auto sent = co_await _send.execute(thread.id, e.message);
        if (emit.isDone() || !sent)
            co_return;
        // The service may answer without a sender. The row then gets the one the optimistic row
        // had and is saved again, because own messages are recognised by their sender later on.
        if (sent->userId.empty()) {
            sent->userId = optimistic.userId;
            try {
                _d.local->saveMessages({toRMessage(*sent)});
            } catch (...) {
                console("[SmsMessagesBloc] Failed to re-store the sent message: " +
                        describe(std::current_exception()));
            }
        }
        St s = state();
        const auto isOptimistic = [&](const SmsMessage& m) {
            return m.messageId == optimistic.messageId;
        };
        // The row is replaced where it stands. If the store's watch was quicker and has already
        // removed the optimistic row, none matches, and the stored copy is in the list instead.
        s.messages.updateWhere(isOptimistic, [&](SmsMessage& m) { m = *sent; });
        // The stored copy may have come through the store first: one row of the id stays, the
        // first.
        bool first = true;
        // The predicate remembers whether it has met the id before, so it relies on the rows being
        // visited once each and from first to last.
        s.messages.eraseWhere([&](const SmsMessage& m) {
            if (m.messageId.empty() || m.messageId != sent->messageId)
                return false;
            const bool later = !first;
            first = false;
            return later;
        });
        if (sent->paginationId)
            s.paginationCursor = sent->paginationId;
        emit(s);
        // The message has gone out by now. A separate try keeps a failure here away from the outer
        // catch, which would tell the user that the message was not sent.
        try {
            Thread updated = thread;
            // The stored thread is preferred to the copy from before the send, since other fields
            // may have changed during the wait. Writing the old copy back would undo those
            // changes.
            if (auto stored = _d.local->getThread(thread.id))
                updated = *stored;
            updated.lastMessage = sent->message;
            updated.updatedAt = sent->messageDate;
            _d.local->saveThreads({toRThread(updated)});
        } catch (...) {
            console("[SmsMessagesBloc] Error updating thread after send: " +
                    describe(std::current_exception()));
        }
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[SmsMessagesBloc] Error sending message: " + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        // The failed row stays in the list with its text, so that onResendMessage can find it by
        // its id and try again.
        s.messages.updateWhere(
            [&](const SmsMessage& m) { return m.messageId == optimistic.messageId; },
            [](SmsMessage& m) { m.sendStatus = MessageSendStatus::failed; });
        s.errorMessage =
            userFriendlyError(failure, "Your message could not be sent, try again later.");
        // A second failure may have the same text. The raised number tells it from the first one.
        s.errorNonce += 1;
        emit(s);
    }
}

QCoro::Task<> SmsMessagesBloc::onResendMessage(ResendMessage e, Emit emit) {
    if (!state().currentThread)
        co_return;
    const SmsMessage* row = nullptr;
    for (const auto& m : state().messages)
        if (m.messageId == e.messageId) {
            row = &m;
            break;
        }
    if (!row)
        co_return;
    // Text and thread id are copied out first: row points into the state, and the emit below
    // replaces it.
    const std::string text = row->message;
    const std::string threadId = state().currentThread->id;
    {
        St s = state();
        // The row keeps its id while it is sent again, so the answer can be matched to it after
        // the wait, as can a failure.
        s.messages.updateWhere([&](const SmsMessage& m) { return m.messageId == e.messageId; },
                               [](SmsMessage& m) { m.sendStatus = MessageSendStatus::sending; });
        emit(s);
    }
    try {
        auto sent = co_await _send.execute(threadId, text);
        if (emit.isDone() || !sent)
            co_return;
        if (sent->userId.empty()) {
            sent->userId = viewerId().value_or("");
            try {
                _d.local->saveMessages({toRMessage(*sent)});
            } catch (...) {
                console("[SmsMessagesBloc] Failed to re-store the resent message: " +
                        describe(std::current_exception()));
            }
        }
        St s = state();
        // On success the whole row is replaced, its temporary id included; from then on the
        // message is known by the service's id.
        s.messages.updateWhere([&](const SmsMessage& m) { return m.messageId == e.messageId; },
                               [&](SmsMessage& m) { m = *sent; });
        if (sent->paginationId)
            s.paginationCursor = sent->paginationId;
        emit(s);
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[SmsMessagesBloc] Error resending message: " + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        s.messages.updateWhere([&](const SmsMessage& m) { return m.messageId == e.messageId; },
                               [](SmsMessage& m) { m.sendStatus = MessageSendStatus::failed; });
        s.errorMessage =
            userFriendlyError(failure, "Your message could not be sent, try again later.");
        s.errorNonce += 1;
        emit(s);
    }
}

// Creates a conversation by sending its first message. A thread is then put together from the
// answer and the entered recipient, saved, and opened through InitMessages, which replaces the
// loading status set here. A missing answer and an exception both end in the error status.
QCoro::Task<> SmsMessagesBloc::onCreateChannelAndSendMessage(CreateChannelAndSendMessage e,
                                                             Emit emit) {
    {
        St s = state();
        s.status = SmsMessagesStatus::loading;
        emit(s);
    }
    console("[SmsMessagesBloc] CreateChannel: sending to " + sms_log::number(e.toPhoneNumber));
    try {
        auto result =
            co_await _createAndSend.execute(e.contactId, e.contactName, e.message, e.toPhoneNumber);
        if (emit.isDone())
            co_return;
        console("[SmsMessagesBloc] CreateChannel: channelId=" +
                (result ? result->threadId : std::string("null")));
        if (!result) {
            console("[SmsMessagesBloc] CreateChannel: mutation returned null");
            St s = state();
            s.status = SmsMessagesStatus::error;
            s.errorMessage = "Messages cannot be sent to this number.";
            s.errorNonce += 1;
            emit(s);
            co_return;
        }
        const std::string name = trimmed(e.contactName.value_or(""));
        Thread thread;
        thread.id = result->threadId;
        // The number serves as the thread's name. findLocalThreads can fall back on the name when
        // a thread has no phone number.
        thread.name = e.toPhoneNumber;
        thread.updatedAt = result->messageDate;
        thread.lastMessage = result->message;
        thread.contactId = e.contactId;
        if (!name.empty())
            thread.contactName = name;
        thread.phoneNumber = e.toPhoneNumber;
        console("[SmsMessagesBloc._onCreateChannelAndSendMessage] seeding Thread id=" + thread.id +
                " name=\"" + sms_log::number(e.toPhoneNumber) + "\" contactId=" +
                e.contactId.value_or("") + " contactName=\"" + sms_log::text(name) + "\"");
        // A failed save is ignored: the event below carries the thread itself, so the conversation
        // opens without the stored copy.
        try {
            _d.local->saveThreads({toRThread(thread)});
        } catch (...) {
        }
        add(InitMessages{.thread = thread});
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console(
            "[SmsMessagesBloc._onCreateChannelAndSendMessage] createChannelMessage failed: "
            "toPhoneNumber=\"" +
            sms_log::number(e.toPhoneNumber) + "\" contactId=" + e.contactId.value_or("") +
            " contactName=\"" + sms_log::text(e.contactName.value_or("")) + "\" error=" + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        s.status = SmsMessagesStatus::error;
        s.errorMessage =
            userFriendlyError(failure, "Your conversation could not be created, try again later.");
        s.errorNonce += 1;
        emit(s);
    }
}

void SmsMessagesBloc::onUpdateCanSendMessage(UpdateCanSendMessage e, Emit emit) {
    St s = state();
    s.canSendMessage = e.canSend;
    emit(s);
}

void SmsMessagesBloc::onSetLimitWarningShown(SetLimitWarningShown e, Emit emit) {
    St s = state();
    s.showLimitWarning = e.shown;
    emit(s);
}

void SmsMessagesBloc::onToggleEmojiPicker(ToggleEmojiPicker, Emit emit) {
    St s = state();
    s.showEmojiPicker = !s.showEmojiPicker;
    emit(s);
}

// --- reactions, read state, selection, deletes -------------------------------------------------

QCoro::Task<> SmsMessagesBloc::onReactToMessage(ReactToMessage e, Emit emit) {
    // Switches the viewer's reaction on the message, shows and saves it, and then sends it to the
    // conversation as a text. The page does not wait for the service, and if the sending fails the
    // error is logged and the shown reaction stays.
    console("[SmsMessagesBloc] ReactToMessage: msgId=" + e.messageId + ", emoji=" + e.emoji);
    if (!state().currentThread) {
        console("[SmsMessagesBloc] ReactToMessage: no current thread, returning");
        co_return;
    }
    const std::string viewer = viewerId().value_or("");
    std::optional<std::string> name;
    if (state().agentInfo && state().agentInfo->name) {
        const std::string n = trimmed(*state().agentInfo->name);
        if (!n.empty())
            name = n;
    }
    const DateTime now = _d.clock->now();
    St s = state();
    std::optional<SmsMessage> target;
    std::optional<MessageReaction> existing;
    bool toggleOff = false;
    s.messages.updateWhere(
        [&](const SmsMessage& m) { return m.messageId == e.messageId; },
        [&](SmsMessage& row) {
            // Choosing the same emoji again removes it, another one takes its place: with an own
            // heart, a heart leaves nothing and a thumb leaves just the thumb. existing is taken
            // before the erase because the removal text needs the old emoji later.
            existing = row.ownReactionFor(viewer);
            toggleOff = existing && existing->e == e.emoji;
            console("[SmsMessagesBloc] ReactToMessage: found msg, existingOwn=" +
                    (existing ? existing->e : std::string("null")) + ", viewerId=" + viewer +
                    ", total=" + std::to_string(row.reactions.size()) +
                    ", isToggleOff=" + (toggleOff ? "true" : "false"));
            std::erase_if(row.reactions, [&](const MessageReaction& r) { return r.u == viewer; });
            if (!toggleOff) {
                row.reactions.push_back(MessageReaction{e.emoji, viewer, name, now});
                std::stable_sort(
                    row.reactions.begin(), row.reactions.end(),
                    [](const MessageReaction& a, const MessageReaction& b) { return a.t < b.t; });
            }
            target = row;
        });
    // The message may have left the list before the event was handled. Nothing has been emitted
    // yet, so the edited copy is simply dropped.
    if (!target) {
        console("[SmsMessagesBloc] ReactToMessage: message not found in state (" +
                std::to_string(state().messages.size()) + " messages)");
        co_return;
    }
    std::string described;
    for (const auto& r : target->reactions)
        described += (described.empty() ? "" : ",") + r.u + ":" + r.e;
    console("[SmsMessagesBloc] ReactToMessage: emitting with reactions=" + described);
    emit(s);
    try {
        _d.local->saveMessages({toRMessage(*target)});
        console("[SmsMessagesBloc] ReactToMessage: stored locally");
    } catch (...) {
        console("[SmsMessagesBloc] ReactToMessage: not stored locally: " +
                describe(std::current_exception()));
    }
    // Both texts include the message they refer to, so the reaction travels as an ordinary message
    // with the original text in it.
    const std::string text =
        toggleOff ? MessageDisplayFilter::formatOutboundRemoval(existing ? existing->e : e.emoji,
                                                                name, target->message)
                  : MessageDisplayFilter::formatOutboundReaction(e.emoji, name, target->message);
    try {
        co_await _send.execute(state().currentThread->id, text);
        console("[SmsMessagesBloc] ReactToMessage: sent \"" + sms_log::text(text) + "\" to server");
    } catch (...) {
        console("[SmsMessagesBloc] Error sending reaction: " + describe(std::current_exception()));
    }
}

// The thread id and the ids are taken by value: the callers do not wait, and their own copies may
// be gone when the service answers. Exceptions have to end here, because no caller awaits the task
// to receive them.
QCoro::Task<> SmsMessagesBloc::sendReadStatusInBackground(std::string threadId,
                                                          std::vector<std::string> ids) {
    try {
        const bool ok = co_await _updateReadStatus.execute(threadId, ids, true);
        if (!ok)
            Log::e("[SmsMessagesBloc] updateReadStatus(read) mutation failed for " +
                   std::to_string(ids.size()) + " message(s) on channel=" + threadId);
    } catch (...) {
        Log::e("[SmsMessagesBloc] Error marking messages read (background): " +
               describe(std::current_exception()));
    }
}

void SmsMessagesBloc::sendReadStatusMutation(const std::string& threadId,
                                             std::vector<std::string> ids) {
    // Dropping a QCoro::Task does not stop its coroutine, which runs on to its end. The cast marks
    // the unused variable as intended.
    auto running = sendReadStatusInBackground(threadId, std::move(ids));
    static_cast<void>(running);
}

void SmsMessagesBloc::onMarkMessagesRead(MarkMessagesRead e, Emit emit) {
    if (!state().currentThread || e.messageIds.empty())
        return;
    // The request is started first and not awaited; the rows are shown as read without waiting for
    // the answer.
    sendReadStatusMutation(state().currentThread->id, e.messageIds);
    const std::set<std::string> ids(e.messageIds.begin(), e.messageIds.end());
    St s = state();
    s.messages.updateWhere([&](const SmsMessage& m) { return ids.count(m.messageId) > 0; },
                           [](SmsMessage& m) { m.isRead = true; });
    // An unread mark can stand in three places, and all of them are cleared. One left in the state
    // would make applyLocalReadOverrides turn the row unread again at the next update, and one
    // left in the session set would return with the next visit.
    for (const auto& id : ids) {
        sessionMarkedUnreadIds().erase(id);
        _visitStartMarkedUnreadIds.erase(id);
        s.markedUnreadMessageIds.erase(id);
    }
    emit(s);
}

QCoro::Task<> SmsMessagesBloc::onMarkMessagesUnread(MarkMessagesUnread e, Emit emit) {
    Log::d("[MarkUnread] event received: ids=" + std::to_string(e.messageIds.size()) +
           " thread=" + (state().currentThread ? state().currentThread->id : "<null>"));
    if (!state().currentThread || e.messageIds.empty()) {
        Log::d(std::string("[MarkUnread] aborted: ") +
               (!state().currentThread ? "no current thread" : "empty messageIds"));
        co_return;
    }
    const std::string threadId = state().currentThread->id;
    try {
        // Unlike marking as read, this waits for the service before the list changes. If the call
        // throws, the rows and the marks stay as they were.
        co_await _updateReadStatus.execute(threadId, e.messageIds, false);
        if (emit.isDone())
            co_return;
        const std::set<std::string> ids(e.messageIds.begin(), e.messageIds.end());
        St s = state();
        s.messages.updateWhere([&](const SmsMessage& m) { return ids.count(m.messageId) > 0; },
                               [](SmsMessage& m) { m.isRead = false; });
        for (const auto& id : ids) {
            sessionMarkedUnreadIds().insert(id);
            // The id leaves the set of automatically read rows as it enters the unread ones, so
            // that the two overrides do not pull at the same row.
            _autoMarkedReadIds.erase(id);
            s.markedUnreadMessageIds.insert(id);
        }
        // Counts all unread rows that are not the user's own, not just those of this event. Two
        // unread rows from the contact and one own row give 2.
        int64_t count = 0;
        for (const auto& m : s.messages)
            if (!m.isRead && !smsMessageIsOwn(m, s.agentInfo ? s.agentInfo->userId : std::nullopt,
                                              s.currentUserId))
                ++count;
        // Blocks onUpdateUnreadCount, which runs after a live message and would otherwise set the
        // count back to 0 and undo the mark.
        s.shouldUpdateCount = false;
        s.unreadCount = count;
        emit(s);
        Log::d("[MarkUnread] state updated, thread badge count=" + std::to_string(count));
        co_await _updateUnreadCount.execute(threadId, count);
    } catch (...) {
        Log::e("[MarkUnread] Error marking messages unread: " + describe(std::current_exception()));
    }
}

QCoro::Task<> SmsMessagesBloc::onUpdateUnreadCount(UpdateUnreadCount, Emit emit) {
    // Does nothing once the user has marked something unread on this page, since shouldUpdateCount
    // is then false.
    if (!state().currentThread || !state().shouldUpdateCount)
        co_return;
    try {
        co_await _updateUnreadCount.execute(state().currentThread->id);
        if (emit.isDone())
            co_return;
        St s = state();
        s.unreadCount = 0;
        emit(s);
    } catch (...) {
        console("[SmsMessagesBloc] Error updating unread count: " +
                describe(std::current_exception()));
    }
}

// Collects the unread messages of others and marks them read through MarkMessagesRead.
// onInitMessages calls it up to three times as the list grows, and the remembered ids keep a
// message from being reported again.
void SmsMessagesBloc::autoMarkConversationAsRead() {
    const auto viewer = state().currentUserId
                            ? state().currentUserId
                            : (state().agentInfo ? state().agentInfo->userId : std::nullopt);
    std::vector<std::string> ids;
    for (const auto& m : state().messages) {
        if (m.isRead || m.messageId.empty() || _autoMarkedReadIds.count(m.messageId))
            continue;
        // A mark made during this visit is respected; one from before it is not. A message marked
        // unread yesterday's way, on an earlier visit, becomes read on opening, while one marked a
        // moment ago stays unread.
        if (state().markedUnreadMessageIds.count(m.messageId) &&
            !_visitStartMarkedUnreadIds.count(m.messageId))
            continue;
        if (viewer && m.userId == *viewer)
            continue;
        ids.push_back(m.messageId);
    }
    if (ids.empty())
        return;
    // Remembered before the event is handled: the store may deliver the same rows as unread in
    // between, and applyLocalReadOverrides then still shows them as read.
    _autoMarkedReadIds.insert(ids.begin(), ids.end());
    if (!isClosed()) {
        add(MarkMessagesRead{ids});
    } else if (state().currentThread) {
        // With the bloc closed no event is added, so the request goes out directly. The session
        // marks are cleared here because onMarkMessagesRead, which does so otherwise, does not
        // run.
        sendReadStatusMutation(state().currentThread->id, ids);
        for (const auto& id : ids)
            sessionMarkedUnreadIds().erase(id);
    }
}

void SmsMessagesBloc::onSelectMessage(SelectMessage e, Emit emit) {
    St s = state();
    // erase returns the number of removed ids: 1 means that the message was selected and now is
    // not, 0 means that it has to be added. One event therefore serves both directions.
    if (!s.selectedMessageIds.erase(e.message.messageId))
        s.selectedMessageIds.insert(e.message.messageId);
    emit(s);
}

void SmsMessagesBloc::onClearSelection(ClearSelection, Emit emit) {
    St s = state();
    s.selectedMessageIds.clear();
    emit(s);
}

void SmsMessagesBloc::onCopySelectedMessages(CopySelectedMessages, Emit emit) {
    if (state().selectedMessageIds.empty())
        return;
    std::string text;
    bool first = true;
    // Goes through the list and not through the set of ids, so the texts are copied in the order
    // shown. Two selected messages "a" and "b" give "a", a line break and "b", with no break at
    // the end.
    for (const auto& m : state().messages)
        if (state().selectedMessageIds.count(m.messageId)) {
            text += (first ? "" : "\n") + m.message;
            first = false;
        }
    if (_d.setClipboard)
        _d.setClipboard(text);
    St s = state();
    s.selectedMessageIds.clear();
    emit(s);
}

QCoro::Task<> SmsMessagesBloc::onDeleteSelectedMessages(DeleteSelectedMessages, Emit emit) {
    if (state().selectedMessageIds.empty())
        co_return;
    // The ids are copied before the wait, so a change of the selection during the request does not
    // change what is deleted.
    std::vector<std::string> ids(state().selectedMessageIds.begin(),
                                 state().selectedMessageIds.end());
    co_await deleteMessagesOf(std::move(ids), true, emit);
}

QCoro::Task<> SmsMessagesBloc::onDeleteMessages(DeleteMessages e, Emit emit) {
    if (e.messageIds.empty())
        co_return;
    co_await deleteMessagesOf(std::move(e.messageIds), false, emit);
}

// Asks the service first and takes the rows out of the list after it has confirmed, so a message
// that could not be deleted stays visible. Both delete events come through here; they differ in
// what happens to the selection.
QCoro::Task<> SmsMessagesBloc::deleteMessagesOf(std::vector<std::string> ids, bool clearAll,
                                                Emit emit) {
    if (!state().currentThread || ids.empty())
        co_return;
    const std::string threadId = state().currentThread->id;
    try {
        const bool ok = co_await _deleteMessages.execute(ids, threadId);
        if (emit.isDone() || !ok)
            co_return;
        const std::set<std::string> gone(ids.begin(), ids.end());
        St s = state();
        s.messages.eraseWhere([&](const SmsMessage& m) { return gone.count(m.messageId) > 0; });
        // After deleting the selection nothing stays selected. When given ids are deleted, a
        // selection of other messages must survive, so just those ids are taken out.
        if (clearAll)
            s.selectedMessageIds.clear();
        else
            for (const auto& id : gone)
                s.selectedMessageIds.erase(id);
        // The oldest row may have been among the deleted ones, so the cursor follows the row that
        // is now first. With an empty list, or a first row without a position, it stays where it
        // was.
        if (!s.messages.empty() && s.messages.front().paginationId)
            s.paginationCursor = s.messages.front().paginationId;
        emit(s);
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[SmsMessagesBloc] Error deleting messages: " + failure);
        if (emit.isDone())
            co_return;
        St s = state();
        s.errorMessage = userFriendlyError(
            failure, ids.size() == 1 ? "Your message could not be deleted, try again later."
                                     : "Your messages could not be deleted, try again later.");
        s.errorNonce += 1;
        emit(s);
    }
}

QCoro::Task<> SmsMessagesBloc::onDeleteConversation(DeleteConversation, Emit emit) {
    if (!state().currentThread)
        co_return;
    try {
        co_await _deleteThread.execute(state().currentThread->id);
        if (emit.isDone())
            co_return;
        St s = state();
        s.messages.clear();
        // The initial status makes the store handlers pass over changes that are still on their
        // way, so the emptied list stays empty while the page leaves for the thread list.
        s.status = SmsMessagesStatus::initial;
        s.navigateToThreads = true;
        emit(s);
    } catch (...) {
        const std::string failure = describe(std::current_exception());
        console("[SmsMessagesBloc] Error deleting conversation: " + failure);
        if (emit.isDone())
            co_return;
        // The messages and the open thread are left as they were, so the user can try the deletion
        // again.
        St s = state();
        s.errorMessage =
            userFriendlyError(failure, "Your conversation could not be deleted, try again later.");
        s.errorNonce += 1;
        emit(s);
    }
}

}  // namespace vennari
