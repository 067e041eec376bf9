// The conversation holder: older pages, the unread filter, search and the live updates.
#include "app/features/messages/bloc/sms_messages_bloc.h"

#include "app/core/state/run_detached.h"
#include "app/features/messages/bloc/sms_messages_bloc_support.h"
#include "app/loggers/app_logger.h"

namespace vennari {

using namespace sms_messages_detail;

// --- paging, search, live updates --------------------------------------------------------------

QCoro::Task<> SmsMessagesBloc::onLoadMoreMessages(LoadMoreMessagesEvent, Emit emit) {
    // A second request while one runs ends here: isLoadingMore goes up before the await below, so
    // scrolling on cannot fetch the same page twice. A running search blocks paging too.
    if (!state().currentThread || !state().paginationCursor || state().isLoadingMore ||
        state().isSearching)
        co_return;
    Clock& clock = *_d.clock;
    const auto start = clock.monotonic();
    const std::string threadId = state().currentThread->id;
    // Kept as a copy because live updates may move the state's cursor during the await; the value
    // asked with is needed afterwards to tell whether the page brought any progress.
    const auto cursor = state().paginationCursor;
    {
        // This copy lives in a scope of its own so that nothing after the await can emit it: by
        // then other handlers may have changed the list, and an old copy would undo their work.
        St s = state();
        s.isLoadingMore = true;
        emit(s);
    }
    try {
        GetThreadMessagesArgs args4{.limit = kPage, .before = cursor};
        auto page = co_await _getMessages.execute(threadId, std::move(args4));
        if (emit.isDone())
            co_return;
        // An empty page is the end of the history. The list and the cursor stay as they are.
        if (page.messages.empty()) {
            Log::printWrapped(
                "[PERF][LoadMoreMessages] " + std::to_string(ms(clock.monotonic() - start)) +
                "ms | threadId=" + threadTag(threadId) +
                " | noMoreMessages | existingMsgs=" + std::to_string(state().messages.size()));
            St s = state();
            s.isLoadingMore = false;
            s.hasMoreMessages = false;
            emit(s);
            co_return;
        }
        // The page joins the list as it is now, not as it was before the await, so a message that
        // arrived meanwhile is kept.
        auto merged = mergeById(state().messages.toVector(), preserveReactions(page.messages));
        auto next = oldestPaginationId(page.messages);
        // A page without a pagination id leaves the state's cursor standing. If that is still the
        // one asked with, `advanced` comes out false and paging stops.
        if (!next)
            next = state().paginationCursor;
        const bool advanced = next && next != cursor;
        // Both conditions are needed. A page of kPage - 1 rows is the last one; a full page that
        // leaves the cursor where it was would be fetched again and again, so it ends the paging
        // as well.
        const bool hasMore = static_cast<int64_t>(page.messages.size()) >= kPage && advanced;
        St s = state();
        // Folding runs over the whole merged list, since a reaction text and the message it
        // belongs to can come from different pages.
        s.messages = collapse(merged);
        s.paginationCursor = next;
        s.isLoadingMore = false;
        s.hasMoreMessages = hasMore;
        Log::printWrapped("[PERF][LoadMoreMessages] " +
                          std::to_string(ms(clock.monotonic() - start)) +
                          "ms | threadId=" + threadTag(threadId) +
                          " | fetched=" + std::to_string(page.messages.size()) +
                          " | total=" + std::to_string(s.messages.size()) +
                          " | cursorAdvanced=" + (advanced ? "true" : "false") +
                          " | hasMore=" + (hasMore ? "true" : "false"));
        emit(s);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[PERF][LoadMoreMessages] FAILED after " +
                          std::to_string(ms(clock.monotonic() - start)) + "ms: " + failure);
        // Lowering isLoadingMore is what lets the user try again; the cursor is untouched, so the
        // next attempt asks for the same page.
        showFailure(emit, failure, "Older messages could not be loaded, try again later.",
                    [](St& s) { s.isLoadingMore = false; });
    }
}

QCoro::Task<> SmsMessagesBloc::onFilterUnreadMessages(FilterUnreadMessagesEvent, Emit emit) {
    if (!state().currentThread)
        co_return;
    const bool on = !state().showUnreadOnly;
    const std::string threadId = state().currentThread->id;
    {
        St s = state();
        s.showUnreadOnly = on;
        // Besides telling the screen, this status makes onMessagesChanged and
        // onStoredMessagesChanged pass over store changes, so none of them rewrites the list while
        // the page is on its way.
        s.status = SmsMessagesStatus::loading;
        emit(s);
    }
    try {
        GetThreadMessagesArgs args;
        // Switching the filter off leaves isRead unset, which asks for read and unread messages
        // alike.
        if (on)
            args.isRead = false;
        auto page = co_await _getMessages.execute(threadId, std::move(args));
        if (emit.isDone())
            co_return;
        St s = state();
        s.status = SmsMessagesStatus::loaded;
        s.messages = collapse(preserveReactions(page.messages));
        // The page just shown replaces the list and may lack rows the store has, so a single-row
        // edit against it could land in the wrong place. The next stored change therefore starts
        // from the whole thread.
        _readWholeThreadNext = true;
        emit(s);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[SmsMessagesBloc] Error filtering unread: " + failure);
        showFailure(emit, failure, "Messages could not be loaded, try again later.",
                    [](St& s) { s.status = SmsMessagesStatus::error; });
    }
}

QCoro::Task<> SmsMessagesBloc::onSearchMessages(SearchMessagesEvent e, Emit emit) {
    if (!state().currentThread)
        co_return;
    if (e.query.empty()) {
        // Clearing goes through its own event so that the search fields are reset in one handler;
        // it also turns away the answer of a search still running.
        add(ClearMessageSearchEvent{});
        co_return;
    }
    const std::string threadId = state().currentThread->id;
    {
        St s = state();
        s.isSearching = true;
        // The query doubles as the mark of the latest search: answers and failures are compared
        // with it after the await.
        s.searchQuery = e.query;
        emit(s);
    }
    try {
        GetThreadMessagesArgs args5{.searchStr = e.query};
        auto page = co_await _getMessages.execute(threadId, std::move(args5));
        // Typing "ab" and then "abc" starts two searches; when the answer for "ab" comes, the
        // state holds "abc" and the answer is dropped. A cleared search holds an empty text, which
        // never equals a query that got this far.
        if (emit.isDone() || state().searchQuery != e.query)
            co_return;
        St s = state();
        s.isSearching = false;
        // Starts in the middle of the results: 5 results give index 2, 4 give 2, and 1 or none
        // give 0. The size has to be read before the next statement moves the rows away.
        s.searchResultIndex = static_cast<int64_t>(page.messages.size() / 2);
        s.searchResults = std::move(page.messages);
        emit(s);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[SmsMessagesBloc] Error searching messages: " + failure);
        // A text typed past or a search closed meanwhile: the failure is no longer the user's.
        if (state().searchQuery != e.query)
            co_return;
        showFailure(emit, failure, "Message search failed, try again later.",
                    [](St& s) { s.isSearching = false; });
    }
}

void SmsMessagesBloc::onClearMessageSearch(ClearMessageSearchEvent, Emit emit) {
    St s = state();
    s.isSearching = false;
    // The emptied text is what makes a search still waiting for its answer discard it. The
    // conversation's own list needs no restoring, because results are held in a separate field.
    s.searchQuery.clear();
    s.searchResults.clear();
    s.searchResultIndex = 0;
    emit(s);
}

void SmsMessagesBloc::subscribeToMessagesWatch(const std::string& threadId, bool skipFirst) {
    // The old watch ends before the flag is reset and the new one begins, so changes of the
    // previous thread do not reach the list of this one.
    _messagesWatchSubscription.cancel();
    _readWholeThreadNext = false;
    // Told what changed rather than handed the whole thread after every save: a live message
    // in a long conversation costs a look-up in the store and an edit of one row.
    _messagesWatchSubscription =
        _getMessages.watchChanges(threadId, [this, skipFirst](const StoredMessageChanges& changes) {
            // A whole delivery carries the thread's rows in `added`. With skipFirst set it is
            // dropped; otherwise it takes the full path through onMessagesChanged.
            if (changes.whole) {
                if (!skipFirst)  // else the rows the opening has just shown
                    add(MessagesChangedEvent{changes.added});
                return;
            }
            // Queued as an event instead of applied here, so the change passes the status checks
            // of onStoredMessagesChanged and is emitted by a handler.
            add(StoredMessagesChangedEvent{changes.added, changes.changed, changes.removedIds,
                                           changes.size});
        });
}

void SmsMessagesBloc::onMessagesChanged(MessagesChangedEvent e, Emit emit) {
    const auto status = state().status;
    if (status == SmsMessagesStatus::initial || status == SmsMessagesStatus::loading)
        return;
    // An empty store does not blank a conversation that already shows rows.
    if (e.messages.empty() && !state().messages.empty())
        return;
    showStoredRows(std::move(e.messages), emit);
}

void SmsMessagesBloc::onStoredMessagesChanged(StoredMessagesChangedEvent e, Emit emit) {
    const auto status = state().status;
    // Two cases are passed over: the list is still being loaded, or the store reports no rows
    // while some are shown. Either way the list has missed a change, and the flag records that.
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
        if (rows.empty() && !state().messages.empty())
            return;
        // Lowered only once usable rows are in hand. After a failed or empty read above it stays
        // raised, so the change that was missed is still made up for later.
        _readWholeThreadNext = false;
        showStoredRows(std::move(rows), emit);
        return;
    }
    // A false answer has emitted nothing and left `e` untouched, so the slower path below can
    // apply the same change from the start.
    if (applyStoredChangesInPlace(e, emit))
        return;
    // The held rows stand for the stored ones they mirror: the change applied to them, then
    // the list rules over the whole thread.
    showStoredRows(
        message_list::afterStoredChange(state().messages, e.changed, e.added, e.removedIds), emit);
}

bool SmsMessagesBloc::applyStoredChangesInPlace(const StoredMessagesChangedEvent& e,
                                                const Emit& emit) {
    if (!e.removedIds.empty())
        return false;
    // The edits go into this copy, and it is emitted only at the end. That is why any check below
    // may give up halfway: the half-made list is simply dropped.
    St s = state();
    auto& list = s.messages;
    // The rows still sending close the list, as the list rules put them.
    size_t end = list.size();
    // `end` parts the stored rows from those still sending. With five rows of which the last two
    // are pending it becomes 3: indexes 0 to 2 are stored, 3 and 4 pending. The code below keeps
    // this split.
    while (end > 0 && isPending(list[end - 1]))
        --end;
    // A pending row before the split breaks that layout. It happens when appendInboundMessage puts
    // a live message behind a row still sending; the full pass then restores the order.
    if (std::any_of(list.begin(), list.at(end), isPending))
        return false;
    // Copied in list order, so pending[p] stays at index end + p however many stored rows are
    // inserted before it.
    std::vector<SmsMessage> pending;
    for (auto it = list.at(end); it != list.end(); ++it)
        pending.push_back(*it);
    for (const auto* rows : {&e.changed, &e.added})
        for (SmsMessage row : *rows) {
            // Skipped, not refused: showStoredRows leaves such rows out as well, so both paths
            // give the same list.
            if (isPhantom(row))
                continue;
            // A reaction text may fold onto any earlier row: the whole list decides.
            if (row.messageId.empty() || MessageDisplayFilter::foldsAsReaction(row.message))
                return false;
            std::optional<size_t> at;
            // Searched from the newest row back, and only among stored rows. An `added` row that
            // is already held is found here too and treated as a change, which keeps ids from
            // appearing twice.
            for (size_t i = end; i-- > 0;)
                if (list[i].messageId == row.messageId) {
                    at = i;
                    break;
                }
            // A row that may be the user's own can come without a sender. It is taken from the
            // held row, else from a pending row of the same thread and text; without it the match
            // further down would fail and the message would show twice.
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
                if (held.message != row.message || held.messageDate != row.messageDate ||
                    held.messageTime != row.messageTime)
                    return false;
                // Folded reactions may exist only on the held row, so a stored row with fewer
                // keeps the held ones: held 2, stored 0 goes on with 2. Held 1 and stored 2, or
                // one that differs, goes to the full pass.
                if (row.reactions.size() < held.reactions.size())
                    row.reactions = held.reactions;
                if (row.reactions != held.reactions)
                    return false;
                // The row must still fit between its neighbours. The second test stops at `end`,
                // so pending rows take no part in the time order.
                if ((*at > 0 && earlier(row, list[*at - 1])) ||
                    (*at + 1 < end && earlier(list[*at + 1], row)))
                    return false;
                auto shown = applyLocalReadOverrides({std::move(row)});
                if (!(shown.front() == held)) {
                    list.set(*at, std::move(shown.front()));
                }
            } else {
                // Only a row that takes the newest place leaves every other row as it was.
                if (!row.reactions.empty() || (end > 0 && earlier(row, list[end - 1])))
                    return false;
                auto shown = applyLocalReadOverrides({std::move(row)});
                // Inserted at the split, which then moves on: with end 3 and pending rows at 3 and
                // 4, the new row takes 3, the pending ones become 4 and 5, and end is 4. The next
                // row is compared with this one.
                list.insert(end++, std::move(shown.front()));
            }
        }
    // A row still sending goes once a stored row of the same thread, sender and text exists.
    for (size_t p = pending.size(); p-- > 0;) {
        const SmsMessage& row = pending[p];
        bool sent = false;
        for (auto it = list.begin(); !sent && it != list.at(end); ++it)
            sent = it->threadId == row.threadId && it->userId == row.userId &&
                   it->message == row.message;
        if (sent) {
            // Going from the last pending row to the first keeps end + p right after each removal:
            // with end 4 and two pending rows, index 5 is erased before index 4.
            list.erase(end + p);
        }
    }
    s.status = SmsMessagesStatus::loaded;
    // The oldest stored row sets where the next older page begins. A list of pending rows alone,
    // or a first row without a pagination id, leaves the cursor alone.
    if (end > 0 && list.front().paginationId)
        s.paginationCursor = list.front().paginationId;
    emit(std::move(s));
    return true;
}

void SmsMessagesBloc::showStoredRows(std::vector<SmsMessage> stored, const Emit& emit) {
    // Set aside first, because the list is rebuilt from the stored rows and a message still on its
    // way would vanish from the screen.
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
        // The keys and values are views into the rows of the held state, so nothing may be emitted
        // while this map is in use.
        std::unordered_map<std::string_view, std::string_view> knownUser;
        std::unordered_map<std::string, std::string> pendingUser;
        for (const auto& h : state().messages)
            if (!h.messageId.empty() && !h.userId.empty())
                knownUser.emplace(h.messageId, h.userId);
        // Keyed by thread and text, for instance "t1|Hello", as a freshly stored message can have
        // an id that no held row knows. Of two pending rows with the same key the later one
        // counts, as in applyStoredChangesInPlace.
        for (const auto& p : pending)
            if (!p.userId.empty())
                pendingUser[p.threadId + "|" + p.message] = p.userId;
        for (auto& r : changed) {
            if (!r.userId.empty() || isInboundAuthorType(r.authorType))
                continue;
            if (auto k = knownUser.find(r.messageId); k != knownUser.end())
                r.userId = std::string(k->second);
            else if (auto p = pendingUser.find(r.threadId + "|" + r.message);
                     p != pendingUser.end())
                r.userId = p->second;
        }
    }
    St s = stateWithoutMessages();
    // Read before `changed` is moved into the joined list below. The first row is the oldest, so
    // paging goes on from there.
    if (!changed.empty() && changed.front().paginationId)
        s.paginationCursor = changed.front().paginationId;
    std::vector<SmsMessage> rows =
        message_list::withPendingRows(std::move(changed), std::move(pending));
    s.status = SmsMessagesStatus::loaded;
    // Read from the inside out: repeated ids go first, then the reactions of the held state are
    // carried over, reaction texts are folded, and the local read marks are laid on last. The old
    // list is still in the state here, which preserveReactions relies on.
    s.messages = applyLocalReadOverrides(collapse(preserveReactions(dedupeById(std::move(rows)))));
    emit(std::move(s));
}

void SmsMessagesBloc::onNewSmsReceived(OnNewSmsReceivedMessagesEvent e, Emit emit) {
    const auto& id = e.arrival.conversationId;
    // What is appended is shown as read and reported as read, so a message that comes after the
    // page was left must not get that far. Outbound arrivals are not handled here.
    if (_left || !state().currentThread || state().currentThread->id != id || !e.arrival.inbound)
        return;
    appendInboundMessage(std::move(e.arrival.message), emit);
}

void SmsMessagesBloc::appendInboundMessage(SmsMessage message, const Emit& emit) {
    // The same instant marks a repeat only where an id cannot tell: two texts of one second
    // (the wire time may have whole seconds) with ids of their own are two messages.
    for (const auto& m : state().messages)
        if ((!message.messageId.empty() && m.messageId == message.messageId) ||
            ((message.messageId.empty() || m.messageId.empty()) &&
             m.messageDate == message.messageDate && m.messageTime == message.messageTime))
            return;
    SmsMessage row = message;
    row.isRead = true;
    const auto reaction = MessageDisplayFilter::parseAnyReaction(row.message);
    std::optional<std::string> targetId;
    std::optional<SmsMessage> target;
    St s = state();
    const auto& held = state().messages;
    auto newest = held.rbegin();
    // Rows still sending are stepped over, so the new message is compared with the newest one that
    // is not pending.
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
                    // An earlier entry with the same `u` is removed before the new one is added,
                    // so a changed reaction replaces the old one instead of standing beside it.
                    std::erase_if(m.reactions,
                                  [&](const MessageReaction& r) { return r.u == row.userId; });
                    m.reactions.push_back(MessageReaction{reaction->emoji, row.userId,
                                                          reaction->reactorName, row.messageTime});
                    // A stable sort leaves entries with equal `t` in the order they had, so the
                    // one just added stays behind them.
                    std::stable_sort(m.reactions.begin(), m.reactions.end(),
                                     [](const MessageReaction& a, const MessageReaction& b) {
                                         return a.t < b.t;
                                     });
                    // Taken after the sort, so the copy saved below has the final reactions.
                    // Without a target it stays empty and nothing is saved here.
                    target = m;
                    break;
                }
            }
        }
        s.messages = collapse(preserveReactions(list));
    }
    emit(s);
    // The message itself is stored by its reader; the reaction's place on its target is ours.
    if (target) {
        // Saving comes after the emit, and a failure is only logged: the reaction is already on
        // screen and stays there.
        try {
            _d.local->saveMessages({toRMessage(*target)});
        } catch (...) {
            Log::printWrapped("[SmsMessagesBloc] Failed to store live message: " +
                              errorText(std::current_exception()));
        }
    }
    if (!row.messageId.empty() && state().currentThread) {
        // The row was marked read only in the list, so the service has to be told as well. This
        // runs detached, so the handler does not wait for the answer; a row without an id cannot
        // be reported and is left out.
        runDetached(sendReadStatusInBackground(state().currentThread->id, {row.messageId}));
        add(UpdateUnreadCountEvent{});
    }
}

void SmsMessagesBloc::onRemoteMessagesDeleted(OnRemoteMessagesDeletedMessagesEvent e, Emit emit) {
    if (e.channelId.empty() || e.messageIds.empty())
        return;
    Log::printWrapped("[SmsMessagesBloc] Remote messagesDeleted: channel=" + e.channelId +
                      " count=" + std::to_string(e.messageIds.size()));
    const std::set<std::string> ids(e.messageIds.begin(), e.messageIds.end());
    // A deletion in another conversation leaves the state alone but still reaches the store below.
    if (state().currentThread && state().currentThread->id == e.channelId) {
        std::vector<SmsMessage> remaining;
        for (const auto& m : state().messages)
            if (!ids.count(m.messageId))
                remaining.push_back(m);
        if (remaining.size() != state().messages.size()) {
            St s = state();
            s.messages = remaining;
            // A deleted message must not stay selected, or a later action on the selection would
            // still name its id.
            for (const auto& id : ids)
                s.selectedMessageIds.erase(id);
            // If the oldest rows were among the deleted, the cursor moves to the oldest one left.
            // With nothing left it keeps its value.
            if (!remaining.empty() && remaining.front().paginationId)
                s.paginationCursor = remaining.front().paginationId;
            emit(s);
        }
    }
    try {
        _d.local->deleteMessages(e.messageIds);
    } catch (...) {
        Log::printWrapped("[SmsMessagesBloc] Local delete after remote messagesDeleted failed: " +
                          errorText(std::current_exception()));
    }
}

void SmsMessagesBloc::onRemoteThreadDeleted(OnRemoteThreadDeletedMessagesEvent e, Emit emit) {
    if (!state().currentThread || state().currentThread->id != e.threadId)
        return;
    Log::printWrapped("[SmsMessagesBloc] Remote threadDeleted for current channel " + e.threadId +
                      "; clearing view");
    St s = state();
    // Without a thread, paging, filter, search and live messages return at their first check; the
    // initial status does the same for store changes that still come in.
    s.currentThread.reset();
    s.messages.clear();
    s.status = SmsMessagesStatus::initial;
    emit(s);
}

}  // namespace vennari
