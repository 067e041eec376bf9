#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/core/state/setting_field.h"
#include "app/features/auth/user/data/signed_in_user_id.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"

#include "app/features/messages/bloc/sms_messages_bloc_support.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using namespace sms_messages_detail;

SmsMessagesDeps SmsMessagesDeps::standard() {
    Clock& clock = QtClock::instance();
    auto repository = MessageRepositoryImpl::createDefault();
    return SmsMessagesDeps{
        .repository = repository,
        .local = repository->parts().local,
        .subscriptions = &SubscriptionManager::instance(),
        .incoming = sharedIncomingSms(),
        .sync = &messageSyncPort(),
        .clock = &clock,
        .currentUserId = signedInUserId,
        .setClipboard = {},
    };
}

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
    _visitStartMarkedUnreadIds = sessionMarkedUnreadIds();
    St initial;
    initial.currentUserId = _d.currentUserId ? _d.currentUserId() : std::nullopt;
    initial.markedUnreadMessageIds = sessionMarkedUnreadIds();
    emit(initial);

    on<InitMessagesEvent>(&SmsMessagesBloc::onInitMessages);
    on<InitNewThreadEvent>(&SmsMessagesBloc::onInitNewThread);
    on<SetRecipientEvent>(&SmsMessagesBloc::onSetRecipient);
    on<ClearRecipientEvent>(&SmsMessagesBloc::onClearRecipient);
    on<ChooseRecipientThreadEvent>(&SmsMessagesBloc::onChooseRecipientThread);
    on<UpdateCurrentThreadContactEvent>(&SmsMessagesBloc::onUpdateCurrentThreadContact);
    on<LoadMoreMessagesEvent>(&SmsMessagesBloc::onLoadMoreMessages);
    on<FilterUnreadMessagesEvent>(&SmsMessagesBloc::onFilterUnreadMessages);
    on<SearchMessagesEvent>(&SmsMessagesBloc::onSearchMessages);
    on<ClearMessageSearchEvent>(&SmsMessagesBloc::onClearMessageSearch);
    on<MessagesChangedEvent>(&SmsMessagesBloc::onMessagesChanged);
    on<StoredMessagesChangedEvent>(&SmsMessagesBloc::onStoredMessagesChanged);
    on<OnNewSmsReceivedMessagesEvent>(&SmsMessagesBloc::onNewSmsReceived);
    on<OnRemoteThreadDeletedMessagesEvent>(&SmsMessagesBloc::onRemoteThreadDeleted);
    on<OnRemoteMessagesDeletedMessagesEvent>(&SmsMessagesBloc::onRemoteMessagesDeleted);
    on<ClearDeepLinkScrollTargetEvent>(&SmsMessagesBloc::onClearDeepLinkScrollTarget);
    on<SendMessageEvent>(&SmsMessagesBloc::onSendMessage);
    on<CreateChannelAndSendMessageEvent>(&SmsMessagesBloc::onCreateChannelAndSendMessage);
    on<ResendMessageEvent>(&SmsMessagesBloc::onResendMessage);
    on<UpdateCanSendMessageEvent>(
        settingField(*this, &St::canSendMessage, &UpdateCanSendMessageEvent::canSend));
    on<SetLimitWarningShownEvent>(
        settingField(*this, &St::showLimitWarning, &SetLimitWarningShownEvent::shown));
    on<ToggleEmojiPickerEvent>(&SmsMessagesBloc::onToggleEmojiPicker);
    on<ReactToMessageEvent>(&SmsMessagesBloc::onReactToMessage);
    on<MarkMessagesReadEvent>(&SmsMessagesBloc::onMarkMessagesRead);
    on<MarkMessagesUnreadEvent>(&SmsMessagesBloc::onMarkMessagesUnread);
    on<UpdateUnreadCountEvent>(&SmsMessagesBloc::onUpdateUnreadCount);
    on<SelectMessageEvent>(&SmsMessagesBloc::onSelectMessage);
    on<ClearSelectionEvent>(&SmsMessagesBloc::onClearSelection);
    on<CopySelectedMessagesEvent>(&SmsMessagesBloc::onCopySelectedMessages);
    on<DeleteSelectedMessagesEvent>(&SmsMessagesBloc::onDeleteSelectedMessages);
    on<DeleteMessagesEvent>(&SmsMessagesBloc::onDeleteMessages);
    on<DeleteConversationEvent>(&SmsMessagesBloc::onDeleteConversation);

    if (_d.incoming)
        _channelMessageSubscription =
            _d.incoming->arrivals.listen([this](const IncomingSmsArrival& arrival) {
                add(OnNewSmsReceivedMessagesEvent{arrival});
            });
    if (_d.subscriptions)
        _feedEvents = MessageFeedEvents(
            *_d.subscriptions,
            {.threadDeleted =
                 [this](const std::string& id) { add(OnRemoteThreadDeletedMessagesEvent{id}); },
             .messagesDeleted =
                 [this](const DeletedMessages& deleted) {
                     if (!deleted.messageIds.empty())
                         add(OnRemoteMessagesDeletedMessagesEvent{deleted.channelId,
                                                                  deleted.messageIds});
                 },
             .feedsReopened = {}});
}

SmsMessagesBloc::~SmsMessagesBloc() {
    close();
}

void SmsMessagesBloc::close() {
    if (isClosed())
        return;
    leaveConversation();
    _channelMessageSubscription.cancel();
    _feedEvents.cancel();
    _messagesWatchSubscription.cancel();
    Bloc<SmsMessagesState>::close();
}

void SmsMessagesBloc::leaveConversation() {
    _left = true;
    // Only this holder's claim: a newer page of the conversation may have opened meanwhile.
    openConversation().leave(this);
}

std::optional<std::string> SmsMessagesBloc::viewerId() const {
    if (state().currentUserId && !state().currentUserId->empty())
        return state().currentUserId;
    if (state().agentInfo && state().agentInfo->userId && !state().agentInfo->userId->empty())
        return state().agentInfo->userId;
    return std::nullopt;
}

// --- list rules --------------------------------------------------------------------------------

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

std::vector<SmsMessage> SmsMessagesBloc::preserveReactions(std::vector<SmsMessage> rows) const {
    if (rows.empty() || state().messages.empty())
        return rows;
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
    return emit.isDone() || _loadGeneration != generation || !state().currentThread ||
           state().currentThread->id != threadId;
}

void SmsMessagesBloc::showFailure(const Emit& emit, const std::string& failure,
                                  const std::string& fallback,
                                  const std::function<void(St&)>& change) {
    if (emit.isDone())
        return;
    St s = state();
    if (change)
        change(s);
    s.errorMessage = serviceErrorText(failure, fallback);
    s.errorNonce += 1;
    emit(s);
}

void SmsMessagesBloc::storeWithAuthor(SmsMessage& sent, std::string author, const char* what) {
    if (!sent.userId.empty())
        return;
    sent.userId = std::move(author);
    try {
        _d.local->saveMessages({toRMessage(sent)});
    } catch (...) {
        Log::printWrapped(std::string("[SmsMessagesBloc] Failed to re-store the ") + what +
                          " message: " + errorText(std::current_exception()));
    }
}

void SmsMessagesBloc::markNotificationFocus(const std::optional<std::string>& id,
                                            const Emit& emit) {
    const std::string target = ascii::trim(id.value_or(""));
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

QCoro::Task<> SmsMessagesBloc::onInitMessages(InitMessagesEvent e, Emit emit) {
    const std::string threadId = e.thread.id;
    if (threadId.empty()) {
        St next = state();
        next.status = SmsMessagesStatus::error;
        next.currentThread = e.thread;
        next.errorMessage = "Messages cannot be sent to this number.";
        emit(next);
        co_return;
    }
    _left = false;
    openConversation().open(threadId, this);
    try {
        _d.local->updateThreadUnreadCount(threadId, 0);
    } catch (...) {
        Log::printWrapped("[SmsMessagesBloc] Local unread clear failed for " + threadId + ": " +
                          errorText(std::current_exception()));
    }
    _d.sync->noteUnreadCleared(threadId);
    const int64_t generation = ++_loadGeneration;
    Clock& clock = *_d.clock;
    const auto totalStart = clock.monotonic();
    const bool hasQuery = e.searchQuery && !e.searchQuery->empty();
    const std::string query = e.searchQuery.value_or("");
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
        const std::vector<SmsMessage> held =
            state().currentThread && state().currentThread->id == threadId
                ? state().messages.toVector()
                : std::vector<SmsMessage>{};
        auto merged = mergeById(held, stored);
        auto shown = merged.empty() ? std::vector<SmsMessage>{} : collapse(merged);
        auto matches = hasQuery ? localSearchMatches(shown, query) : std::vector<SmsMessage>{};
        {
            St next = state();
            next.status = merged.empty() ? SmsMessagesStatus::loading : SmsMessagesStatus::loaded;
            next.currentThread = e.thread;
            next.isNewThread = false;
            next.messages = applyLocalReadOverrides(shown);
            if (!merged.empty())
                if (auto cursor = oldestPaginationId(merged))
                    next.paginationCursor = cursor;
            next.searchQuery = query;
            next.searchResultIndex = static_cast<int64_t>(matches.size() / 2);
            next.searchResults = std::move(matches);
            next.isSearching = false;
            next.conversationNotFound = false;
            next.loadedExistingConversation = e.loadedExistingConversation;
            next.loadedDifferentContact = e.loadedDifferentContact;
            emit(next);
        }
        Log::printWrapped(
            "[PERF][InitMessages] localLoad=" + std::to_string(ms(clock.monotonic() - localStart)) +
            "ms | threadId=" + threadTag(threadId) + " | cached=" + std::to_string(merged.size()) +
            " msgs");
        subscribeToMessagesWatch(threadId);
        if (!merged.empty())
            autoMarkConversationAsRead();
        markNotificationFocus(e.focusMessageId, emit);

        const auto remoteStart = clock.monotonic();
        GetThreadMessagesArgs args1{.limit = kPage};
        auto page = co_await _getMessages.execute(threadId, std::move(args1));
        if (emit.isDone())
            co_return;
        Log::printWrapped("[PERF][InitMessages] remoteSync=" +
                          std::to_string(ms(clock.monotonic() - remoteStart)) +
                          "ms | threadId=" + threadTag(threadId) +
                          " | fetched=" + std::to_string(page.messages.size()) + " msgs");
        const auto oldest = oldestPaginationId(page.messages);
        {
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
            next.hasMoreMessages = false;
            emit(next);
        }
        reportAppEvent("conversation first page merged " + threadId);
        autoMarkConversationAsRead();
        refreshSearch(emit);
        if (static_cast<int64_t>(page.messages.size()) >= kPage && oldest) {
            co_await syncFullHistory(generation, threadId, emit);
            if (emit.isDone())
                co_return;
            refreshSearch(emit);
        }
        if (!e.deepLinkStartDateInMs && !e.deepLinkEndDateInMs) {
            markNotificationFocus(e.focusMessageId, emit);
        } else {
            co_await loadDeepLinkTarget(e.deepLinkStartDateInMs, e.deepLinkEndDateInMs, threadId,
                                        emit);
            if (emit.isDone())
                co_return;
        }
        autoMarkConversationAsRead();
    } catch (...) {
        failed = true;
        failure = errorText(std::current_exception());
    }
    if (emit.isDone())
        co_return;
    if (failed) {
        Log::printWrapped("[PERF][InitMessages] FAILED after " +
                          std::to_string(ms(clock.monotonic() - totalStart)) +
                          "ms | threadId=" + threadTag(threadId) + ": " + failure);
        if (!state().messages.empty())
            co_return;
        const bool notFound = isConversationNotFound(failure);
        St next = state();
        next.status = SmsMessagesStatus::error;
        next.errorMessage =
            notFound ? "This conversation could not be found."
                     : serviceErrorText(failure,
                                        "This conversation could not be loaded, try again later.");
        next.conversationNotFound = notFound;
        emit(next);
        co_return;
    }
    int64_t count = 0;
    for (const auto& m : state().messages)
        if (!m.isRead && state().markedUnreadMessageIds.count(m.messageId) &&
            !_visitStartMarkedUnreadIds.count(m.messageId))
            ++count;
    const auto unreadStart = clock.monotonic();
    try {
        co_await _updateUnreadCount.execute(threadId, count);
        Log::printWrapped(
            "[PERF][InitMessages] COMPLETE total=" +
            std::to_string(ms(clock.monotonic() - totalStart)) +
            "ms | unreadUpdate=" + std::to_string(ms(clock.monotonic() - unreadStart)) +
            "ms | threadId=" + threadTag(threadId));
    } catch (...) {
        Log::printWrapped(
            "[PERF][InitMessages] total=" + std::to_string(ms(clock.monotonic() - totalStart)) +
            "ms (unread update failed) | threadId=" + threadTag(threadId) + ": " +
            errorText(std::current_exception()));
    }
}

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
        Log::printWrapped(
            "[PERF][SyncFullHistory] " + std::to_string(ms(clock.monotonic() - start)) +
            "ms | threadId=" + threadTag(threadId) + " | pages=" + std::to_string(pages) +
            " | fetched=" + std::to_string(fetched) +
            " | total=" + std::to_string(state().messages.size()));
    } catch (...) {
        Log::printWrapped(
            "[PERF][SyncFullHistory] FAILED after " +
            std::to_string(ms(clock.monotonic() - start)) + "ms | threadId=" + threadTag(threadId) +
            " | pages=" + std::to_string(pages) + " | fetched=" + std::to_string(fetched) + ": " +
            errorText(std::current_exception()));
        if (!stale(generation, threadId, emit)) {
            // The pages read before the failure stay in the list.
            flush();
            subscribeToMessagesWatch(threadId, false);
            St s = state();
            s.hasMoreMessages = true;
            emit(s);
        }
    }
}

QCoro::Task<> SmsMessagesBloc::loadDeepLinkTarget(std::optional<std::string> startText,
                                                  std::optional<std::string> endText,
                                                  std::string threadId, Emit emit) {
    const auto start = integerOf(startText);
    const auto end = integerOf(endText);
    if (!start && !end)
        co_return;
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
            Log::printWrapped("[SmsMessagesBloc] Deeplink date-window fetch failed: " +
                              errorText(std::current_exception()));
            co_return;
        }
        if (emit.isDone() || window.messages.empty())
            co_return;
        St s = state();
        s.messages =
            collapse(preserveReactions(mergeById(state().messages.toVector(), window.messages)));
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

void SmsMessagesBloc::onClearDeepLinkScrollTarget(ClearDeepLinkScrollTargetEvent, Emit emit) {
    St s = state();
    s.scrollToMessageId.reset();
    emit(s);
}

}  // namespace vennari
