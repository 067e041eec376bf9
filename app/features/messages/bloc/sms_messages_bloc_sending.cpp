// The conversation holder: sending, retrying and the pending rows.
#include "app/features/messages/bloc/sms_messages_bloc.h"

#include "app/features/messages/bloc/sms_messages_bloc_support.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using namespace sms_messages_detail;

namespace {

// The send status of the listed row with this id.
void markSendStatus(SmsMessagesState& s, const std::string& id, MessageSendStatus status) {
    // When no row has this id, nothing changes and no error is raised.
    s.messages.updateWhere([&](const SmsMessage& m) { return m.messageId == id; },
                           [status](SmsMessage& m) { m.sendStatus = status; });
}

}  // namespace

// --- sending -----------------------------------------------------------------------------------

void SmsMessagesBloc::showSendFailure(const Emit& emit, const std::string& failure,
                                      const std::string& messageId) {
    // The row's failed status is handed over as an edit of the state, so it goes along with the
    // error text instead of needing an emit of its own.
    showFailure(emit, failure, "Your message could not be sent, try again later.",
                [&](St& s) { markSendStatus(s, messageId, MessageSendStatus::failed); });
}

// Shows the message at once under a temporary id, then replaces that row with the service's copy
// or marks it failed.
QCoro::Task<> SmsMessagesBloc::onSendMessage(SendMessageEvent e, Emit emit) {
    if (!state().currentThread)
        co_return;
    // A copy, because the current thread may change during the wait; the send and the thread
    // update below must stay with the one the message was written in.
    const Thread thread = *state().currentThread;
    SmsMessage optimistic;
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(_d.clock->now().time_since_epoch())
            .count();
    // The id comes from the clock: 1.5 seconds after the epoch gives "temp_1500000". If that is
    // taken, underscores are appended until it is free. Every later step finds the row by this id.
    optimistic.messageId = "temp_" + std::to_string(nowUs);
    // Two sends within one microsecond of the fake or a coarse clock still get their own ids.
    while (std::any_of(state().messages.begin(), state().messages.end(),
                       [&](const SmsMessage& m) { return m.messageId == optimistic.messageId; }))
        optimistic.messageId += "_";
    optimistic.threadId = thread.id;
    optimistic.userId = viewerId().value_or("");
    optimistic.message = e.message;
    optimistic.messageDate = optimistic.messageTime = _d.clock->now();
    // The user's own message starts as read, so it does not appear as unread.
    optimistic.isRead = true;
    optimistic.sendStatus = MessageSendStatus::sending;
    {
        // The inner block keeps this copy from being reused after the wait, when it could be out
        // of date.
        St s = state();
        s.messages.push_back(optimistic);
        emit(s);
    }
    try {
        auto sent = co_await _send.execute(thread.id, e.message);
        if (emit.isDone())
            co_return;
        if (!sent) {
            // Answered without a message: the service did not take it, and nothing will come
            // through the store for this row. It fails, with its resend, instead of sending for
            // good.
            Log::printWrapped("[SmsMessagesBloc] Error sending message: the service refused it");
            // There was no exception, so the failure text is empty.
            showSendFailure(emit, "", optimistic.messageId);
            co_return;
        }
        storeWithAuthor(*sent, optimistic.userId, "sent");
        St s = state();
        const auto isOptimistic = [&](const SmsMessage& m) {
            return m.messageId == optimistic.messageId;
        };
        // The whole row is replaced, so the temporary id and the sending status give way to the
        // values of the sent message.
        s.messages.updateWhere(isOptimistic, [&](SmsMessage& m) { m = *sent; });
        // The stored copy may have come through the store first: one row of the id stays, the
        // first.
        bool first = true;
        // If a row X came through the store and the temporary row has just become X too, the
        // earlier one stays and the later one goes. Rows with an empty id are never treated as
        // duplicates. The flag relies on rows being visited in list order, once each.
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
        // By now the message has been sent, so a failure to update the thread is caught here. In
        // the outer catch it would be reported as a failed send.
        try {
            Thread updated = thread;
            // The stored thread is preferred over the copy taken before the wait, so other fields
            // changed meanwhile are not overwritten with old values.
            if (auto stored = _d.local->getThread(thread.id))
                updated = *stored;
            updated.lastMessage = sent->message;
            updated.updatedAt = sent->messageDate;
            _d.local->saveThreads({toRThread(updated)});
        } catch (...) {
            Log::printWrapped("[SmsMessagesBloc] Error updating thread after send: " +
                              errorText(std::current_exception()));
        }
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[SmsMessagesBloc] Error sending message: " + failure);
        // The row stays listed under its temporary id, which is how onResendMessage can find it
        // again.
        showSendFailure(emit, failure, optimistic.messageId);
    }
}

// Resends the text of a listed row in place, without adding a second row. An id that is not listed
// ends the handler with nothing changed.
QCoro::Task<> SmsMessagesBloc::onResendMessage(ResendMessageEvent e, Emit emit) {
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
    // Copied before the emit below, because row points into the current state's list and may not
    // remain valid once that state is replaced.
    const std::string text = row->message;
    const std::string threadId = state().currentThread->id;
    {
        St s = state();
        markSendStatus(s, e.messageId, MessageSendStatus::sending);
        emit(s);
    }
    try {
        auto sent = co_await _send.execute(threadId, text);
        if (emit.isDone())
            co_return;
        if (!sent) {
            Log::printWrapped("[SmsMessagesBloc] Error resending message: the service refused it");
            // The row goes back to failed, so it can be resent once more.
            showSendFailure(emit, "", e.messageId);
            co_return;
        }
        storeWithAuthor(*sent, viewerId().value_or(""), "resent");
        St s = state();
        // The row still carries the id from the event, as only its status was changed before the
        // wait.
        s.messages.updateWhere([&](const SmsMessage& m) { return m.messageId == e.messageId; },
                               [&](SmsMessage& m) { m = *sent; });
        if (sent->paginationId)
            s.paginationCursor = sent->paginationId;
        emit(s);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[SmsMessagesBloc] Error resending message: " + failure);
        showSendFailure(emit, failure, e.messageId);
    }
}

QCoro::Task<> SmsMessagesBloc::onCreateChannelAndSendMessage(CreateChannelAndSendMessageEvent e,
                                                             Emit emit) {
    {
        // Loading is shown while the conversation is created; both failure paths below must
        // replace it with error.
        St s = state();
        s.status = SmsMessagesStatus::loading;
        emit(s);
    }
    Log::printWrapped("[SmsMessagesBloc] CreateChannel: sending to " +
                      sms_log::number(e.toPhoneNumber));
    try {
        auto result =
            co_await _createAndSend.execute(e.contactId, e.contactName, e.message, e.toPhoneNumber);
        if (emit.isDone())
            co_return;
        Log::printWrapped("[SmsMessagesBloc] CreateChannel: channelId=" +
                          (result ? result->threadId : std::string("null")));
        if (!result) {
            Log::printWrapped("[SmsMessagesBloc] CreateChannel: mutation returned null");
            St s = state();
            s.status = SmsMessagesStatus::error;
            s.errorMessage = "Messages cannot be sent to this number.";
            // Raising the number makes the state differ from the previous one even when the same
            // error text comes twice in a row.
            s.errorNonce += 1;
            emit(s);
            co_return;
        }
        // A name of only whitespace trims to nothing, and the thread's contactName is then left
        // unset.
        const std::string name = ascii::trim(e.contactName.value_or(""));
        Thread thread;
        thread.id = result->threadId;
        // The phone number serves as the thread's name even when a contact name is known; that one
        // is kept separately.
        thread.name = e.toPhoneNumber;
        thread.updatedAt = result->messageDate;
        thread.lastMessage = result->message;
        thread.contactId = e.contactId;
        if (!name.empty())
            thread.contactName = name;
        thread.phoneNumber = e.toPhoneNumber;
        Log::printWrapped("[SmsMessagesBloc._onCreateChannelAndSendMessage] seeding Thread id=" +
                          thread.id + " name=\"" + sms_log::number(e.toPhoneNumber) +
                          "\" contactId=" + e.contactId.value_or("") + " contactName=\"" +
                          sms_log::text(name) + "\"");
        // A failed write is ignored because the event below carries the thread itself, so the
        // conversation can still be opened.
        try {
            _d.local->saveThreads({toRThread(thread)});
        } catch (...) {
        }
        // The status is still loading at this point; opening the new thread is left to the handler
        // of this event.
        add(InitMessagesEvent{.thread = thread});
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped(
            "[SmsMessagesBloc._onCreateChannelAndSendMessage] createChannelMessage failed: "
            "toPhoneNumber=\"" +
            sms_log::number(e.toPhoneNumber) + "\" contactId=" + e.contactId.value_or("") +
            " contactName=\"" + sms_log::text(e.contactName.value_or("")) + "\" error=" + failure);
        // Without this edit the status set at the start would remain loading after the failure.
        showFailure(emit, failure, "Your conversation could not be created, try again later.",
                    [](St& s) { s.status = SmsMessagesStatus::error; });
    }
}

void SmsMessagesBloc::onToggleEmojiPicker(ToggleEmojiPickerEvent, Emit emit) {
    St s = state();
    s.showEmojiPicker = !s.showEmojiPicker;
    emit(s);
}

}  // namespace vennari
