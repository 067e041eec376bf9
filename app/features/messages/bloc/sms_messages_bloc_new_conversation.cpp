// The conversation holder: a new conversation, its recipient and the thread it finds.
#include "app/features/messages/bloc/sms_messages_bloc.h"

#include "app/features/messages/bloc/sms_messages_bloc_support.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using namespace sms_messages_detail;

// --- new conversation --------------------------------------------------------------------------

std::vector<Thread> SmsMessagesBloc::findLocalThreads(const std::string& contactId,
                                                      const std::string& phone) {
    // A contact match settles the search at once: the first thread holding that contact id is
    // returned alone. Numbers are compared when no contact matched, and that step can return
    // several threads, which localThreadOf turns into a question for the user.
    std::vector<Thread> threads;
    try {
        threads = _d.local->getThreads();
    } catch (...) {
        // An unreadable store counts as no local thread, so the callers go on to ask the service
        // by number.
        return {};
    }
    // An empty id means no contact was given. Without this check it could match a thread whose
    // stored contact id is an empty string.
    if (!contactId.empty())
        for (const auto& t : threads)
            if (t.contactId == contactId)
                return {t};
    std::vector<Thread> matches;
    if (!phone.empty())
        for (const auto& t : threads) {
            // A thread with a missing or blank number is compared by its name instead, so a
            // conversation titled with the bare number is still found.
            const std::string own = ascii::trim(t.phoneNumber.value_or(""));
            if (PhoneNumberFormatter::numbersMatch(phone, own.empty() ? t.name : own))
                matches.push_back(t);
        }
    return matches;
}

// No match returns nullopt with asked false, one match returns that thread, and three matches set
// asked, publish the three choices and return nullopt. Callers must test asked before reading
// nullopt as "not found", or they would start a remote lookup while the user is still choosing.
std::optional<Thread> SmsMessagesBloc::localThreadOf(const SetRecipientEvent& recipient,
                                                     const Emit& emit, bool& asked) {
    auto matches = findLocalThreads(recipient.contactId, recipient.phoneNumber);
    asked = matches.size() > 1;
    if (asked) {
        Log::d("[_onSetRecipient] decision → ask: " + std::to_string(matches.size()) +
               " conversations have this number");
        // Kept for onChooseRecipientThread, whose event brings just a thread id and not the
        // recipient it was asked for.
        _choosingFor = recipient;
        St s = state();
        s.recipientThreadChoices = std::move(matches);
        emit(s);
        return std::nullopt;
    }
    // Nothing is left to ask, so a late choice made for an earlier recipient finds no pending
    // question and is dropped.
    _choosingFor.reset();
    if (matches.empty())
        return std::nullopt;
    return matches.front();
}

void SmsMessagesBloc::onChooseRecipientThread(ChooseRecipientThreadEvent e, Emit emit) {
    // A copy, because chosen points into this list and is still read after the emit below has
    // replaced the state with one whose choices are empty.
    const auto choices = state().recipientThreadChoices;
    const auto chosen = std::find_if(choices.begin(), choices.end(),
                                     [&](const Thread& t) { return t.id == e.threadId; });
    // An id that is not among the offered threads, or a choice with no question pending, changes
    // nothing.
    if (chosen == choices.end() || !_choosingFor)
        return;
    const SetRecipientEvent picked = *_choosingFor;
    _choosingFor.reset();
    St s = state();
    s.recipientThreadChoices.clear();
    emit(s);
    const auto pickedId =
        picked.pickedContactId ? picked.pickedContactId : std::optional(picked.contactId);
    // The contact comparison takes the thread as stored, not the enriched one: enriching may write
    // the picked contact into it and so hide the difference being tested.
    add(InitMessagesEvent{
        .thread = enrichThreadWithRecipient(picked.contactId, picked.name, *chosen),
        .loadedExistingConversation = true,
        .loadedDifferentContact = isDifferentContact(*chosen, pickedId, picked.pickedName)});
}

QCoro::Task<> SmsMessagesBloc::onInitNewThread(InitNewThreadEvent e, Emit emit) {
    // The former conversation is left and its watch cancelled before the state is emptied, so its
    // stored changes stop feeding the list of the new one.
    leaveConversation();
    _messagesWatchSubscription.cancel();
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
    // The empty conversation is shown before any lookup, so the screen does not wait for the store
    // or the service.
    emit(s);
    if (!e.hasRecipient())
        co_return;
    bool asked = false;
    auto thread =
        localThreadOf(SetRecipientEvent{.contactId = e.recipientContactId.value_or(""),
                                        .name = e.recipientName.value_or(""),
                                        .phoneNumber = e.recipientPhoneNumber.value_or(""),
                                        .pickedContactId = e.recipientContactId,
                                        .pickedName = e.recipientName},
                      emit, asked);
    if (asked)
        co_return;
    // The service is asked when the store gave no thread and there is a number to ask with. A
    // failed call counts as no thread found.
    if (!thread && e.recipientPhoneNumber && !e.recipientPhoneNumber->empty()) {
        try {
            thread = co_await _findThreadByNumber.execute(*e.recipientPhoneNumber);
        } catch (...) {
            thread.reset();
        }
        // Other events may have run during the wait. If this call took generation 4 and a newer
        // recipient raised the counter to 5, the answer is dropped instead of opening the wrong
        // thread.
        if (emit.isDone() || generation != _recipientGeneration)
            co_return;
    }
    // A thread without an id cannot be opened, so the user stays in the new conversation.
    if (thread && !thread->id.empty())
        add(InitMessagesEvent{.thread = *thread,
                              .loadedExistingConversation = true,
                              .loadedDifferentContact = isDifferentContact(
                                  *thread, e.recipientContactId, e.recipientName)});
}

QCoro::Task<> SmsMessagesBloc::onSetRecipient(SetRecipientEvent e, Emit emit) {
    // Names and numbers are personal data: the log line carries them masked.
    Log::d("[_onSetRecipient] contactId=" + e.contactId + " name=\"" + sms_log::text(e.name) +
           "\" pickedContactId=" + e.pickedContactId.value_or("") + " pickedName=\"" +
           sms_log::text(e.pickedName.value_or("")) + "\" phone=\"" +
           sms_log::number(e.phoneNumber) + "\"");
    // Each new choice of recipient makes the earlier lookups stale. Of two quick picks with
    // generations 7 and 8, the first one sees 8 after its wait and ends without opening anything.
    const int64_t generation = ++_recipientGeneration;
    {
        // The recipient appears at once, and choices offered for the previous one are withdrawn
        // before localThreadOf may publish new ones.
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
                   sms_log::number(e.phoneNumber) + "\": " + errorText(std::current_exception()));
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
    // Without an explicitly picked contact, the recipient's own contact id is the one compared
    // with the thread.
    const auto pickedId = e.pickedContactId ? e.pickedContactId : std::optional(e.contactId);
    // Decided before the enrichment below, which may replace the very contact fields compared
    // here.
    const bool different = isDifferentContact(*thread, pickedId, e.pickedName);
    Log::d(std::string("[_onSetRecipient] differentContact=") + (different ? "true" : "false") +
           " (picked id=" + pickedId.value_or("") + " name=\"" +
           sms_log::text(e.pickedName.value_or("")) +
           "\" vs channel id=" + thread->contactId.value_or("") + " name=\"" +
           sms_log::text(thread->contactName.value_or("")) + "\")");
    Thread enriched = enrichThreadWithRecipient(e.contactId, e.name, *thread);
    // The store is written when the enrichment changed the contact's name or id. A failed save
    // does not stop the conversation from opening with the enriched thread.
    if (enriched.contactName != thread->contactName || enriched.contactId != thread->contactId) {
        try {
            _d.local->saveThreads({toRThread(enriched)});
        } catch (...) {
        }
    }
    add(InitMessagesEvent{.thread = enriched,
                          .loadedExistingConversation = true,
                          .loadedDifferentContact = different});
}

void SmsMessagesBloc::onClearRecipient(ClearRecipientEvent, Emit emit) {
    ++_recipientGeneration;  // cancels a resolution still running for the removed recipient
    _choosingFor.reset();
    leaveConversation();
    _messagesWatchSubscription.cancel();
    St s = state();
    s.recipientInfo.reset();
    s.recipientThreadChoices.clear();
    s.currentThread.reset();
    s.isNewThread = true;
    s.messages.clear();
    emit(s);
}

// Both the id and the name are required, so a half-known contact never replaces the one held. A
// repeat of the present values ends early, without a write or an emit.
void SmsMessagesBloc::onUpdateCurrentThreadContact(UpdateCurrentThreadContactEvent e, Emit emit) {
    if (!state().currentThread || e.contactId.empty() || e.contactName.empty())
        return;
    const Thread& current = *state().currentThread;
    if (current.contactId == e.contactId && current.contactName == e.contactName)
        return;
    Thread updated = current;
    updated.contactId = e.contactId;
    updated.contactName = e.contactName;
    // A failed save is logged and the shown thread still takes the new contact, so state and store
    // can differ until a later save.
    try {
        _d.local->saveThreads({toRThread(updated)});
    } catch (...) {
        Log::printWrapped("[UpdateCurrentThreadContact] failed to persist mapping for " +
                          current.id + ": " + errorText(std::current_exception()));
    }
    // current refers to the thread inside the held state, so the previous values are logged before
    // the emit replaces it.
    Log::printWrapped("[UpdateCurrentThreadContact] threadId=" + sms_log::idPrefix(current.id, 12) +
                      ".. previousContactId=\"" + current.contactId.value_or("") +
                      "\" previousContactName=\"" +
                      sms_log::text(current.contactName.value_or("")) + "\" → contactId=\"" +
                      e.contactId + "\" contactName=\"" + sms_log::text(e.contactName) + "\"");
    St s = state();
    s.currentThread = updated;
    emit(s);
}

}  // namespace vennari
