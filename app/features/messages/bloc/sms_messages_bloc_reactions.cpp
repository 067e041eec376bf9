// The conversation holder: reactions, the read state, selection and deletes.
#include "app/features/messages/bloc/sms_messages_bloc.h"

#include "app/core/state/run_detached.h"
#include "app/features/messages/bloc/sms_messages_bloc_support.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using namespace sms_messages_detail;

namespace {

// The listed rows with these ids read or unread, and in or out of the marked-unread record of
// the state and of this run; the ids, once each.
std::set<std::string> setRowsRead(SmsMessagesState& s, const std::vector<std::string>& messageIds,
                                  bool read) {
    std::set<std::string> ids(messageIds.begin(), messageIds.end());
    s.messages.updateWhere([&](const SmsMessage& m) { return ids.count(m.messageId) > 0; },
                           [read](SmsMessage& m) { m.isRead = read; });
    auto& session = SmsMessagesBloc::sessionMarkedUnreadIds();
    for (const auto& id : ids)
        if (read) {
            session.erase(id);
            s.markedUnreadMessageIds.erase(id);
        } else {
            session.insert(id);
            s.markedUnreadMessageIds.insert(id);
        }
    return ids;
}

}  // namespace

// --- reactions, read state, selection, deletes -------------------------------------------------

QCoro::Task<> SmsMessagesBloc::onReactToMessage(ReactToMessageEvent e, Emit emit) {
    Log::printWrapped("[SmsMessagesBloc] ReactToMessage: msgId=" + e.messageId +
                      ", emoji=" + e.emoji);
    if (!state().currentThread) {
        Log::printWrapped("[SmsMessagesBloc] ReactToMessage: no current thread, returning");
        co_return;
    }
    // Without a known viewer the author key is the empty string, and that same key is used below
    // to find, remove and add the reaction.
    const std::string viewer = viewerId().value_or("");
    // The name stays unset when the agent's name is missing or only whitespace, so the formatters
    // below get no name rather than a blank one.
    std::optional<std::string> name;
    if (state().agentInfo && state().agentInfo->name) {
        const std::string n = ascii::trim(*state().agentInfo->name);
        if (!n.empty())
            name = n;
    }
    const DateTime now = _d.clock->now();
    // All edits go into this copy; nothing is shown until it is emitted, after a matching row has
    // been found.
    St s = state();
    std::optional<SmsMessage> target;
    std::optional<MessageReaction> existing;
    bool toggleOff = false;
    s.messages.updateWhere(
        [&](const SmsMessage& m) { return m.messageId == e.messageId; },
        [&](SmsMessage& row) {
            // The viewer's earlier reaction must be read before the erase below, because both the
            // toggle decision and the removal text depend on it.
            existing = row.ownReactionFor(viewer);
            toggleOff = existing && existing->e == e.emoji;
            Log::printWrapped("[SmsMessagesBloc] ReactToMessage: found msg, existingOwn=" +
                              (existing ? existing->e : std::string("null")) + ", viewerId=" +
                              viewer + ", total=" + std::to_string(row.reactions.size()) +
                              ", isToggleOff=" + (toggleOff ? "true" : "false"));
            // A viewer holds at most one reaction per message, so the old one goes first. With A
            // set, picking B leaves only B, while picking A again sets toggleOff and leaves none.
            std::erase_if(row.reactions, [&](const MessageReaction& r) { return r.u == viewer; });
            if (!toggleOff) {
                row.reactions.push_back(MessageReaction{e.emoji, viewer, name, now});
                // Reactions are kept in time order. The stable sort leaves those with equal times
                // in the order they already had.
                std::stable_sort(
                    row.reactions.begin(), row.reactions.end(),
                    [](const MessageReaction& a, const MessageReaction& b) { return a.t < b.t; });
            }
            // Copied after the edit, so the row that is stored below carries the new reactions.
            target = row;
        });
    if (!target) {
        Log::printWrapped("[SmsMessagesBloc] ReactToMessage: message not found in state (" +
                          std::to_string(state().messages.size()) + " messages)");
        co_return;
    }
    std::string described;
    for (const auto& r : target->reactions)
        described += (described.empty() ? "" : ",") + r.u + ":" + r.e;
    Log::printWrapped("[SmsMessagesBloc] ReactToMessage: emitting with reactions=" + described);
    // The change is shown before it is stored or sent. A failure in either later step is only
    // logged and does not take the reaction back from the list.
    emit(s);
    // This try stands apart from the send below, so a failed local write does not keep the
    // reaction from being sent.
    try {
        _d.local->saveMessages({toRMessage(*target)});
        Log::printWrapped("[SmsMessagesBloc] ReactToMessage: stored locally");
    } catch (...) {
        Log::printWrapped("[SmsMessagesBloc] ReactToMessage: not stored locally: " +
                          errorText(std::current_exception()));
    }
    // A reaction goes out as an ordinary text message. A removal names the emoji the viewer had
    // before, and an addition names the new one.
    const std::string text =
        toggleOff ? MessageDisplayFilter::formatOutboundRemoval(existing ? existing->e : e.emoji,
                                                                name, target->message)
                  : MessageDisplayFilter::formatOutboundReaction(e.emoji, name, target->message);
    try {
        co_await _send.execute(state().currentThread->id, text);
        Log::printWrapped("[SmsMessagesBloc] ReactToMessage: sent \"" + sms_log::text(text) +
                          "\" to server");
    } catch (...) {
        Log::printWrapped("[SmsMessagesBloc] Error sending reaction: " +
                          errorText(std::current_exception()));
    }
}

// The thread id and ids are taken by value because the coroutine runs detached and can outlive the
// caller's variables. It catches everything itself, since no caller awaits it to receive an
// exception, and it reports through the log alone.
QCoro::Task<> SmsMessagesBloc::sendReadStatusInBackground(std::string threadId,
                                                          std::vector<std::string> ids) {
    try {
        const bool ok = co_await _updateReadStatus.execute(threadId, ids, true);
        if (!ok)
            Log::e("[SmsMessagesBloc] updateReadStatus(read) mutation failed for " +
                   std::to_string(ids.size()) + " message(s) on channel=" + threadId);
    } catch (...) {
        Log::e("[SmsMessagesBloc] Error marking messages read (background): " +
               errorText(std::current_exception()));
    }
}

void SmsMessagesBloc::sendReadStatusMutation(const std::string& threadId,
                                             std::vector<std::string> ids) {
    runDetached(sendReadStatusInBackground(threadId, std::move(ids)));
}

// The rows turn read at once, without waiting for the service. A failed mutation is logged in the
// background and leaves them read in the state.
void SmsMessagesBloc::onMarkMessagesRead(MarkMessagesReadEvent e, Emit emit) {
    if (!state().currentThread || e.messageIds.empty())
        return;
    // The ids are copied here, not moved, because they are needed again for the rows below.
    sendReadStatusMutation(state().currentThread->id, e.messageIds);
    St s = state();
    // Once read, an id loses its visit-start exemption. If it is marked unread again later,
    // autoMarkConversationAsRead finds it in markedUnreadMessageIds without the exemption and
    // leaves it unread.
    for (const auto& id : setRowsRead(s, e.messageIds, true))
        _visitStartMarkedUnreadIds.erase(id);
    emit(s);
}

// Unlike marking read, this waits for the service before touching the rows, so a thrown error
// leaves the state as it was.
QCoro::Task<> SmsMessagesBloc::onMarkMessagesUnread(MarkMessagesUnreadEvent e, Emit emit) {
    Log::d("[MarkUnread] event received: ids=" + std::to_string(e.messageIds.size()) +
           " thread=" + (state().currentThread ? state().currentThread->id : "<null>"));
    if (!state().currentThread || e.messageIds.empty()) {
        Log::d(std::string("[MarkUnread] aborted: ") +
               (!state().currentThread ? "no current thread" : "empty messageIds"));
        co_return;
    }
    // Copied before the first suspension, because the current thread can change while the call is
    // awaited and the count below must still go to this one.
    const std::string threadId = state().currentThread->id;
    try {
        co_await _updateReadStatus.execute(threadId, e.messageIds, false);
        if (emit.isDone())
            co_return;
        // The state is read again after the wait, so changes emitted in the meantime are kept.
        St s = state();
        // Forgetting the earlier automatic marking lets a later automatic pass consider the row
        // again; the marked-unread record then decides whether it is skipped.
        for (const auto& id : setRowsRead(s, e.messageIds, false))
            _autoMarkedReadIds.erase(id);
        // Counts the unread listed rows that are not the viewer's own. With three unread rows, one
        // of them the viewer's, the count is 2.
        int64_t count = 0;
        for (const auto& m : s.messages)
            if (!m.isRead && !smsMessageIsOwn(m, s.agentInfo ? s.agentInfo->userId : std::nullopt,
                                              s.currentUserId))
                ++count;
        // With this flag off, onUpdateUnreadCount returns early and cannot reset the count just
        // worked out to zero.
        s.shouldUpdateCount = false;
        s.unreadCount = count;
        emit(s);
        Log::d("[MarkUnread] state updated, thread badge count=" + std::to_string(count));
        co_await _updateUnreadCount.execute(threadId, count);
    } catch (...) {
        Log::e("[MarkUnread] Error marking messages unread: " +
               errorText(std::current_exception()));
    }
}

// The shown count drops to zero only after the update has returned; if it throws, the old count
// stays.
QCoro::Task<> SmsMessagesBloc::onUpdateUnreadCount(UpdateUnreadCountEvent, Emit emit) {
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
        Log::printWrapped("[SmsMessagesBloc] Error updating unread count: " +
                          errorText(std::current_exception()));
    }
}

// Gathers the listed messages that can be marked read without the user asking, and passes them to
// onMarkMessagesRead or, when the bloc is closed, straight to the service.
void SmsMessagesBloc::autoMarkConversationAsRead() {
    const auto viewer = state().currentUserId
                            ? state().currentUserId
                            : (state().agentInfo ? state().agentInfo->userId : std::nullopt);
    std::vector<std::string> ids;
    for (const auto& m : state().messages) {
        // Rows already handed over by an earlier pass are skipped, so repeated calls do not send
        // the same ids again.
        if (m.isRead || m.messageId.empty() || _autoMarkedReadIds.count(m.messageId))
            continue;
        // A row the user marked unread stays unread, unless its id is also in
        // _visitStartMarkedUnreadIds; then it is marked read like any other.
        if (state().markedUnreadMessageIds.count(m.messageId) &&
            !_visitStartMarkedUnreadIds.count(m.messageId))
            continue;
        // The viewer's own rows are left out. When no viewer id is known, this test is skipped and
        // authorship does not matter.
        if (viewer && m.userId == *viewer)
            continue;
        ids.push_back(m.messageId);
    }
    if (ids.empty())
        return;
    // Recorded before the event is handled, so a second call in between does not queue the same
    // ids twice.
    _autoMarkedReadIds.insert(ids.begin(), ids.end());
    if (!isClosed()) {
        add(MarkMessagesReadEvent{ids});
    } else if (state().currentThread) {
        // With the bloc closed there is no event and no emit, so the mutation is started directly.
        // Only the record kept for the whole run is cleaned here, as setRowsRead would have done.
        sendReadStatusMutation(state().currentThread->id, ids);
        for (const auto& id : ids)
            sessionMarkedUnreadIds().erase(id);
    }
}

void SmsMessagesBloc::onSelectMessage(SelectMessageEvent e, Emit emit) {
    St s = state();
    // erase returns how many ids it removed: 1 means the message was selected and is now
    // deselected, 0 means it was not and gets inserted.
    if (!s.selectedMessageIds.erase(e.message.messageId))
        s.selectedMessageIds.insert(e.message.messageId);
    emit(s);
}

void SmsMessagesBloc::onClearSelection(ClearSelectionEvent, Emit emit) {
    St s = state();
    s.selectedMessageIds.clear();
    emit(s);
}

void SmsMessagesBloc::onCopySelectedMessages(CopySelectedMessagesEvent, Emit emit) {
    if (state().selectedMessageIds.empty())
        return;
    std::string text;
    bool first = true;
    // Walking the rows rather than the selection gives the text in list order, whatever order they
    // were picked in. Rows "a" and "b" give "a", a newline, then "b", with no newline at the end.
    for (const auto& m : state().messages)
        if (state().selectedMessageIds.count(m.messageId)) {
            text += (first ? "" : "\n") + m.message;
            first = false;
        }
    // The clipboard callback is optional; the selection is cleared with or without it.
    if (_d.setClipboard)
        _d.setClipboard(text);
    St s = state();
    s.selectedMessageIds.clear();
    emit(s);
}

QCoro::Task<> SmsMessagesBloc::onDeleteSelectedMessages(DeleteSelectedMessagesEvent, Emit emit) {
    if (state().selectedMessageIds.empty())
        co_return;
    // A copy of the selection as it is now, so picks made during the wait do not change what is
    // deleted.
    std::vector<std::string> ids(state().selectedMessageIds.begin(),
                                 state().selectedMessageIds.end());
    co_await deleteMessagesOf(std::move(ids), true, emit);
}

QCoro::Task<> SmsMessagesBloc::onDeleteMessages(DeleteMessagesEvent e, Emit emit) {
    if (e.messageIds.empty())
        co_return;
    co_await deleteMessagesOf(std::move(e.messageIds), false, emit);
}

// Shared by both delete events. With clearAll the whole selection is emptied, including picks made
// during the wait; otherwise only the deleted ids leave it. Rows are removed only after the
// service has confirmed.
QCoro::Task<> SmsMessagesBloc::deleteMessagesOf(std::vector<std::string> ids, bool clearAll,
                                                Emit emit) {
    if (!state().currentThread || ids.empty())
        co_return;
    const std::string threadId = state().currentThread->id;
    try {
        const bool ok = co_await _deleteMessages.execute(ids, threadId);
        if (emit.isDone() || !ok)
            co_return;
        // Built as a copy, since the size of ids still chooses between the singular and plural
        // wording if something throws.
        const std::set<std::string> gone(ids.begin(), ids.end());
        St s = state();
        s.messages.eraseWhere([&](const SmsMessage& m) { return gone.count(m.messageId) > 0; });
        if (clearAll)
            s.selectedMessageIds.clear();
        else
            for (const auto& id : gone)
                s.selectedMessageIds.erase(id);
        // The first row may have been among those deleted, so the cursor moves to the first one
        // left. If the list is now empty, or that row has no pagination id, the old cursor stays.
        if (!s.messages.empty() && s.messages.front().paginationId)
            s.paginationCursor = s.messages.front().paginationId;
        emit(s);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[SmsMessagesBloc] Error deleting messages: " + failure);
        showFailure(emit, failure,
                    ids.size() == 1 ? "Your message could not be deleted, try again later."
                                    : "Your messages could not be deleted, try again later.");
    }
}

QCoro::Task<> SmsMessagesBloc::onDeleteConversation(DeleteConversationEvent, Emit emit) {
    if (!state().currentThread)
        co_return;
    try {
        co_await _deleteThread.execute(state().currentThread->id);
        if (emit.isDone())
            co_return;
        // The list is cleared and the move to the threads requested in a single emit, and only
        // after the delete has returned; on an error the messages stay in place.
        St s = state();
        s.messages.clear();
        s.status = SmsMessagesStatus::initial;
        s.navigateToThreads = true;
        emit(s);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[SmsMessagesBloc] Error deleting conversation: " + failure);
        showFailure(emit, failure, "Your conversation could not be deleted, try again later.");
    }
}

}  // namespace vennari
