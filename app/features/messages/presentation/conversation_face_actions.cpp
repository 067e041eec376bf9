// The conversation page's face: what the user does.
#include "app/features/messages/presentation/conversation_face.h"

#include "app/components/row_list_model.h"
#include "app/core/state/run_detached.h"
#include "app/features/messages/presentation/conversation_face_support.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace conversation_face_detail;

// --- What the user does -----------------------------------------------------------------

void ConversationFace::textEdited(const QString& text) {
    if (!_bloc)
        return;
    _textLength = size_t(text.size());  // QString counts UTF-16 code units
    _bloc->add(UpdateCanSendMessageEvent{!text.isEmpty()});
    // Two flags work together here. showLimitWarning in the holder remembers that the warning was
    // raised for this stretch of long text, while _limitWarning says whether it is on screen.
    // Closing it clears only _limitWarning, so typing on above the limit does not bring it back;
    // the text must first drop below kSmsLimit, which resets the holder's flag. A text of exactly
    // kSmsLimit units already counts as long.
    if (_textLength < kSmsLimit) {
        _bloc->add(SetLimitWarningShownEvent{false});
    } else if (!_bloc->state().showLimitWarning && !_limitWarning) {
        // Once each time the text grows past the limit; it goes by itself after a while.
        _limitWarning = true;
        _waits->run(kLimitWait, kLimitWarningTime, [this] { closeLimitWarning(); });
        _bloc->add(SetLimitWarningShownEvent{true});
    }
    Q_EMIT stateChanged();
}

void ConversationFace::closeLimitWarning() {
    if (!_limitWarning)
        return;
    _limitWarning = false;
    // Closing by hand also ends the wait, so no timer is left running for a warning that is
    // already gone.
    if (_waits)
        _waits->cancel(kLimitWait);
    Q_EMIT stateChanged();
}

// Returns true only when an event carrying the message was added; on false the view must keep the
// text. The three cases are an open conversation, a new message whose recipient the holder already
// shows, and a new message whose recipient is so far known only to this face.
bool ConversationFace::send(const QString& text) {
    if (!_bloc || !canSend())
        return false;
    // The message goes out without its leading and trailing blanks, so a text of blanks alone
    // counts as empty.
    const std::string message = text.trimmed().toStdString();
    if (message.empty())
        return false;  // the blanks stay in the composer
    const auto& s = _bloc->state();
    if (!s.isNewThread && s.currentThread) {
        _bloc->add(SendMessageEvent{message});
        _bloc->add(UpdateCanSendMessageEvent{false});
        Q_EMIT scrollToNewest();
    } else if (s.isNewThread && s.recipientInfo &&
               !s.recipientInfo->phoneNumber.value_or("").empty()) {
        // Both dereferences rest on the condition above: a phone number that is not empty after
        // value_or is also set.
        const auto& r = *s.recipientInfo;
        const auto given = [](const std::optional<std::string>& v) {
            // An empty id or name becomes nullopt, so the event carries either a real value or
            // none.
            return v && !v->empty() ? v : std::nullopt;
        };
        beginPreviousLoad();
        _bloc->add(CreateChannelAndSendMessageEvent{.message = message,
                                                    .toPhoneNumber = *r.phoneNumber,
                                                    .contactId = given(r.contactId),
                                                    .contactName = given(r.name)});
        _bloc->add(UpdateCanSendMessageEvent{false});
    } else if (s.isNewThread && _pendingRecipientPhone) {
        // Chosen, and not yet shown by the holder.
        beginPreviousLoad();
        const auto given = [](const std::string& v) {
            return v.empty() ? std::nullopt : std::optional<std::string>(v);
        };
        _bloc->add(CreateChannelAndSendMessageEvent{.message = message,
                                                    .toPhoneNumber = *_pendingRecipientPhone,
                                                    .contactId = given(_pendingRecipientContactId),
                                                    .contactName = given(_pendingRecipientName)});
        _bloc->add(UpdateCanSendMessageEvent{false});
    } else {
        return false;
    }
    // Runs the same path as an emptied composer: the length returns to 0, the send state goes off
    // and the holder's limit flag is reset, so the next long text can warn again.
    textEdited(QString());
    return true;
}

bool ConversationFace::chooseNumber(const QString& text) {
    if (!_bloc || !_bloc->state().isNewThread)
        return false;
    // Blanks around the number are dropped before the check, and an empty field is refused without
    // giving a reason.
    const std::string typed = ascii::trim(text.toStdString());
    if (!isWholeNumber(typed)) {
        _recipientError = typed.empty() ? "" : "Enter a phone number of 9 to 12 digits";
        Q_EMIT stateChanged();
        return false;
    }
    _recipientError.clear();
    // A typed number is matched against the contacts of the last search; the holder then looks
    // for the conversation of that number.
    const auto local = messages::localContactFor(_contactCache, _scope->storedThreads(), typed);
    // Without a local match the id and name go out empty, and refineRecipient may still fill them
    // in. The last two arguments stay empty because no suggestion was picked.
    setRecipient(local ? local->id : "", local ? local->name : "", typed, "", "");
    return true;
}

// The recipientChosen() test matters when the field loses the focus after a choice: without it,
// text still in the field could replace a picked contact with a bare number.
bool ConversationFace::commitTypedNumber(const QString& text) {
    if (!_bloc || !_bloc->state().isNewThread || recipientChosen() ||
        !isWholeNumber(ascii::trim(text.toStdString())))
        return false;
    return chooseNumber(text);
}

// The common end of typing a number and picking a suggestion. It works in two steps: the recipient
// goes to the holder at once, so the page need not wait for the service, and refineRecipient then
// corrects the contact if a better one is found.
void ConversationFace::setRecipient(std::string contactId, std::string name, std::string phone,
                                    std::string pickedId, std::string pickedName) {
    // This value travels with the check started below; a later choice or removal raises the
    // counter and so outdates that check.
    const int64_t seq = ++_recipientSeq;
    ++_searchSeq;  // a search still running offers nothing now
    _searchingContacts = false;
    _suggestionChips.clear();
    _suggestions.setRows({});
    // send() falls back on these three while the holder's state does not show the recipient yet,
    // so they must be set before the event is added. They are copied here because the strings are
    // moved into the event below.
    _pendingRecipientPhone = phone;
    _pendingRecipientContactId = contactId;
    _pendingRecipientName = name;
    beginPreviousLoad();
    SetRecipientEvent sent{.contactId = std::move(contactId),
                           .name = std::move(name),
                           .phoneNumber = std::move(phone),
                           .pickedContactId = std::move(pickedId),
                           .pickedName = std::move(pickedName)};
    Log::d("[_onRecipientChanged] \u2192 SetRecipient (immediate) contactId=" + sent.contactId);
    _bloc->add(sent);
    Q_EMIT stateChanged();
    // The event was added as a copy above, so this one can be moved into the coroutine, which
    // keeps it by value across its wait.
    runDetached(refineRecipient(std::move(sent), seq));
}

// Looks for a better contact for the number, first at the service when asksServiceFor says so,
// then among the contacts at hand. It sends a second SetRecipientEvent only if the result differs
// from what was already sent.
QCoro::Task<> ConversationFace::refineRecipient(SetRecipientEvent sent, int64_t seq) {
    // The page can go while the service is being asked. After the wait, self must be tested before
    // any member is touched, in the catch block too.
    QPointer<ConversationFace> self(this);
    const std::string phone = sent.phoneNumber;
    if (!messages::isCompleteNumber(phone))
        co_return;
    std::optional<messages::ContactPick> better;
    if (messages::asksServiceFor(_contactCache, phone)) {
        try {
            auto pending = _scope->defaultContactOf(phone);
            auto contact = co_await std::move(pending);
            if (!self)
                co_return;
            // The trim covers a missing half of the name: no first name and the last name "Rossi"
            // give " Rossi", which becomes "Rossi". A contact with no name at all is not taken.
            const std::string name = contact ? ascii::trim(contact->firstName.value_or("") + " " +
                                                           contact->lastName.value_or(""))
                                             : "";
            if (contact && !contact->id.empty() && !name.empty())
                better = messages::ContactPick{contact->id, name};
        } catch (const std::exception& error) {
            if (!self)
                co_return;
            Log::p(std::string("[MessagesPage] default contact look-up failed: ") + error.what());
        }
    }
    // Reached when the service was not asked, failed, or had no contact with both an id and a
    // name.
    if (!better)
        better = messages::localContactFor(_contactCache, _scope->storedThreads(), phone);
    // If the first choice started this check with 4 and the user then chose again, _recipientSeq
    // is 5 and the result is dropped, so it cannot overwrite the newer recipient.
    if (seq != _recipientSeq || !_bloc) {
        Log::p("[MessagesPage] recipient check dropped: the recipient changed");
        co_return;
    }
    // The first event already said the same, so a second one would add nothing.
    if (!better || (better->id == sent.contactId && better->name == sent.name))
        co_return;
    // The pending values follow the correction, so a message sent before the holder shows it goes
    // to the better contact.
    _pendingRecipientContactId = better->id;
    _pendingRecipientName = better->name;
    Log::d("[_onRecipientChanged] \u2192 SetRecipient (refined) contactId=" + better->id);
    // The number and the user's own pick pass through unchanged; only the contact id and name are
    // replaced.
    _bloc->add(SetRecipientEvent{.contactId = better->id,
                                 .name = better->name,
                                 .phoneNumber = phone,
                                 .pickedContactId = sent.pickedContactId,
                                 .pickedName = sent.pickedName});
    Q_EMIT stateChanged();
}

void ConversationFace::recipientTyped(const QString& text) {
    if (!_bloc)
        return;
    _recipientError.clear();
    const std::string query = text.toStdString();
    // Raised even when no new search follows. If "ann" is still being searched when the text
    // shrinks to "an", its answer finds another value and cannot refill the emptied list.
    const int64_t seq = ++_searchSeq;
    if (recipientChosen() || text.size() < 3) {
        _searchingContacts = false;
        _suggestionChips.clear();
        _suggestions.setRows({});
        Q_EMIT stateChanged();
        return;
    }
    _searchingContacts = true;
    Q_EMIT stateChanged();
    runDetached(findSuggestions(query, seq));
}

// Runs one search and fills the suggestion rows. Several can be under way at once, one for each
// edit, and they may finish in any order; seq tells whether this one still belongs to the text in
// the field.
QCoro::Task<> ConversationFace::findSuggestions(std::string query, int64_t seq) {
    QPointer<ConversationFace> self(this);
    std::vector<graphql::Contact> found;
    bool failed = false;
    try {
        auto pending = _scope->searchContacts(query);
        found = co_await std::move(pending);
    } catch (const std::exception& error) {
        failed = true;
        if (self)
            Log::p(std::string("[MessagesPage] Error querying contacts: ") + error.what());
    }
    if (!self)
        co_return;
    auto suggestions = messages::suggestionsOf(found, query, _scope->storedThreads());
    // The cache is updated before the check for a newer search, so even an outdated answer can
    // help match a typed number to a contact. A failed search leaves the earlier contacts in
    // place.
    if (!failed)
        _contactCache = std::move(suggestions.kept);  // the last search to finish wins
    if (seq != _searchSeq)
        co_return;  // the text changed since: its own search shows
    _searchingContacts = false;
    std::vector<RowListModel::Row> rows;
    for (size_t i = 0; i < suggestions.chips.size(); ++i) {
        const auto& chip = suggestions.chips[i];
        RowListModel::Row row;
        // The key is the position in _suggestionChips, which pickSuggestion reads back. Rows and
        // chips must therefore keep the same order and be replaced together.
        row["key"] = QString::number(i);
        row["title"] = qtext(chip.title);
        row["number"] = qtext(
            chip.subtitle.empty() ? "" : PhoneNumberFormatter::formatPhoneNumber(chip.subtitle));
        row["label"] = qtext(chip.typeEntityLabel());
        row["initials"] = initialsOf(chip);
        rows.push_back(std::move(row));
    }
    // After a failure both lists are emptied, so the suggestions of an earlier text do not stay on
    // screen.
    _suggestionChips = failed ? std::vector<messages::RecipientChip>{} : suggestions.chips;
    _suggestions.setRows(failed ? std::vector<RowListModel::Row>{} : std::move(rows));
    Q_EMIT stateChanged();
}

void ConversationFace::pickSuggestion(const QString& key) {
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    // A key that is not a number, or one past the end because the list has since shrunk, is
    // ignored.
    if (!_bloc || !ok || index >= _suggestionChips.size())
        return;
    const auto chip = _suggestionChips[index];
    _recipientError.clear();
    // The chip's id and title go in twice: as the recipient, which refineRecipient may replace,
    // and as the user's pick, which it leaves alone.
    setRecipient(chip.id, chip.title, chip.subtitle, chip.id, chip.title);
}

void ConversationFace::clearRecipient() {
    // Outdates a contact check still running; otherwise it could set the removed recipient again.
    ++_recipientSeq;
    // The contacts of the earlier search must not match the next number typed.
    _contactCache.clear();
    _pendingRecipientPhone.reset();
    _pendingRecipientContactId.clear();
    _pendingRecipientName.clear();
    _recipientError.clear();
    if (_bloc)
        _bloc->add(ClearRecipientEvent{});
    Q_EMIT stateChanged();
}

void ConversationFace::chooseThread(const QString& key) {
    if (_bloc)
        _bloc->add(ChooseRecipientThreadEvent{key.toStdString()});
}

void ConversationFace::resend(const QString& key) {
    if (_bloc)
        _bloc->add(ResendMessageEvent{key.toStdString()});
}

void ConversationFace::loadMore() {
    if (_bloc)
        _bloc->add(LoadMoreMessagesEvent{});
}

void ConversationFace::tapped(const QString& key) {
    // Selection starts from the context menu, through chooseAction; from then on a tap sends the
    // same SelectMessageEvent for the tapped message.
    if (!_bloc || _bloc->state().selectedMessageIds.empty())
        return;  // outside selection a tap does nothing
    if (const SmsMessage* m = findMessage(key.toStdString()))
        _bloc->add(SelectMessageEvent{*m});
}

void ConversationFace::clearSelection() {
    if (_bloc)
        _bloc->add(ClearSelectionEvent{});
}

void ConversationFace::openMenu(const QString& key) {
    if (!findMessage(key.toStdString()))
        return;
    _menuKey = key.toStdString();
    // Reset at each opening, because closeMenu leaves the flag as it was and the last menu may
    // have set it to true.
    _menuDismissable = false;
    _waits->run(kMenuGuardWait, kMenuDismissGuard, [this] { _menuDismissable = true; });
    Q_EMIT stateChanged();
}

void ConversationFace::closeMenu() {
    _menuKey.clear();
    // A menu closed early, for example by Escape after 100 ms, must not leave a wait behind that
    // sets the flag for the next menu.
    if (_waits)
        _waits->cancel(kMenuGuardWait);
    Q_EMIT stateChanged();
}

void ConversationFace::backdropTapped() {
    if (_menuDismissable)
        closeMenu();
}

void ConversationFace::chooseAction(int action) {
    // The message may have left the conversation while its menu was open; the menu then just
    // closes.
    const SmsMessage* m = findMessage(_menuKey);
    if (!m)
        return closeMenu();
    // Copied before the menu closes: closeMenu clears the key the message was found by and
    // notifies the view, and the rest of this method should not depend on a pointer into the
    // message list.
    const SmsMessage message = *m;
    closeMenu();
    if (action == MenuCopy) {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(qtext(message.message));
        if (_scope->hooks().toast)
            _scope->hooks().toast("Copied to clipboard");
    } else if (action == MenuMarkUnread) {
        Log::d("[MarkUnread] context menu tapped: messageId=\"" + message.messageId + "\"");
        _bloc->add(MarkMessagesUnreadEvent{{message.messageId}});
    } else if (action == MenuSelectAndDelete) {
        _bloc->add(SelectMessageEvent{message});
    } else if (action == MenuDelete) {
        // Only asks the question; confirmDialog deletes the message by the id kept here.
        _dialog = Dialog::message;
        _dialogMessageId = message.messageId;
        Q_EMIT stateChanged();
    }
}

void ConversationFace::react(const QString& emoji) {
    // Kept aside because closeMenu empties _menuKey.
    const std::string id = _menuKey;
    closeMenu();
    if (_bloc && findMessage(id))
        _bloc->add(ReactToMessageEvent{id, emoji.toStdString()});
}

void ConversationFace::reactionTapped(const QString& key, int index) {
    const SmsMessage* m = findMessage(key.toStdString());
    if (!m || index < 0 || size_t(index) >= m->reactions.size())
        return;
    // The bubble shows this side's badges in stored order, the other side's mirrored.
    const auto& s = _bloc->state();
    const bool own =
        smsMessageIsOwn(*m, s.agentInfo ? s.agentInfo->userId : std::nullopt, s.currentUserId);
    // On the other side's message with 3 reactions, a tap on index 0 gives 3 - 1 - 0 = 2, the last
    // one stored, and index 2 gives 0. The range check above keeps the subtraction from going
    // below zero.
    const size_t at = own ? size_t(index) : m->reactions.size() - 1 - size_t(index);
    const auto& reaction = m->reactions[at];
    _attribution = {reaction.e, messages::reactionAttribution(*m, reaction, s)};
    Q_EMIT stateChanged();
}

bool ConversationFace::takeReactionAnimation(const QString& reactionKey) {
    // erase returns 1 the first time and 0 afterwards, so asking also uses up the animation and a
    // badge that is drawn again does not pop in twice.
    return _animatingReactionKeys.erase(reactionKey.toStdString()) > 0;
}

void ConversationFace::closeAttribution() {
    _attribution = {};
    Q_EMIT stateChanged();
}

void ConversationFace::askDeleteConversation() {
    _dialog = Dialog::conversation;
    Q_EMIT stateChanged();
}

void ConversationFace::callTapped() {
    if (!_bloc || !callShown() || !callEnabled())
        return;
    const WallTime now = _scope->clock().now();
    // With taps at 0, 3 and 6 s, the first calls, the second is ignored, and the third calls again
    // because it is measured from 0 and not from 3.
    if (_lastCallTap && now - *_lastCallTap < kCallRepeatGuard) {
        Log::p("[MessagesPage] call tap within 5 s of the last one ignored");
        return;  // an ignored tap does not extend the guard
    }
    _lastCallTap = now;
    const auto& t = *_bloc->state().currentThread;
    // The number is always given; the contact's id and name are added only when they are not
    // empty.
    nlohmann::ordered_json party{{"number", callNumber()}};
    if (!t.contactId.value_or("").empty())
        party["contactId"] = *t.contactId;
    if (!t.contactName.value_or("").empty())
        party["name"] = *t.contactName;
    if (_scope->hooks().call)
        _scope->hooks().call(Participant::makeCallParticipant(party));
}

void ConversationFace::toggleSearch() {
    if (_searchOpen)
        return closeSearch();
    _searchOpen = true;
    Q_EMIT stateChanged();
}

void ConversationFace::closeSearch() {
    _searchOpen = false;
    // A search still waiting for its pause would otherwise start after the bar closed and bring
    // the results back.
    if (_waits)
        _waits->cancel(kSearchWait);
    if (_bloc)
        _bloc->add(ClearMessageSearchEvent{});
    Q_EMIT stateChanged();
}

void ConversationFace::searchEdited(const QString& text) {
    if (!_bloc)
        return;
    // Cancelled before the test for empty text, so clearing the field also stops the search of the
    // earlier text. Edits at 0, 100 and 200 ms lead to one search, at 450 ms, for the last text.
    _waits->cancel(kSearchWait);
    const std::string query = text.trimmed().toStdString();
    if (query.empty())
        return _bloc->add(ClearMessageSearchEvent{});
    _waits->run(kSearchWait, kSearchDelay,
                [this, query] { _bloc->add(SearchMessagesEvent{query}); });
}

void ConversationFace::askAddContact() {
    if (!addContactShown())
        return;
    const auto& hooks = _scope->hooks();
    // The hooks are tested before crmContactsAllowed is called. The answer is worked out at each
    // opening of the sheet and guards addInCrm, so the later CRM steps call crmEntities and
    // openCrmLink without testing them again.
    _crmOffered = hooks.crmEntities && hooks.openCrmLink && hooks.crmContactsAllowed &&
                  hooks.crmContactsAllowed();
    _addContactAsked = true;
    Q_EMIT stateChanged();
}

void ConversationFace::addInCrm() {
    if (!_addContactAsked || !_crmOffered)
        return;
    _addContactAsked = false;
    // Must be set before retryCrm, which does nothing while the sheet is closed.
    _crmSheetOpen = true;
    retryCrm();
}

// Serves the first load as well as a repeated one. Rows and links are emptied together, so no old
// row can point to a new link.
void ConversationFace::retryCrm() {
    if (!_crmSheetOpen)
        return;
    _crmStatus = ListStatus::Loading;
    _crmLinks.clear();
    _crmEntities.setRows({});
    Q_EMIT stateChanged();
    runDetached(loadCrmEntities(++_crmSeq));
}

QCoro::Task<> ConversationFace::loadCrmEntities(int64_t seq) {
    QPointer<ConversationFace> self(this);
    std::vector<graphql::CrmEntities> found;
    bool failed = false;
    try {
        auto pending = _scope->hooks().crmEntities();
        found = co_await std::move(pending);
    } catch (const std::exception& error) {
        failed = true;
        if (self)
            Log::d(std::string("[MessagesPage] CRM entities could not be read: ") + error.what());
    }
    // self comes first, since the other two tests read members of a face that may be gone. An
    // outdated failure is dropped here too and does not show as an error.
    if (!self || seq != _crmSeq || !_crmSheetOpen)
        co_return;  // closed, or asked again, meanwhile
    std::vector<RowListModel::Row> rows;
    for (const auto& entity : found) {
        const std::string name = ascii::trim(entity.name.value_or(""));
        const std::string url = ascii::trim(entity.url.value_or(""));
        // Only a web address opens: anything else could start a program on this machine.
        if (name.empty() || !link_values::isWebAddress(url))
            continue;
        RowListModel::Row row;
        // The key counts the rows kept, not the entities received, so it equals the link's
        // position in _crmLinks. If the second of three entities is skipped, the other two get the
        // keys 0 and 1.
        row["key"] = QString::number(rows.size());
        row["title"] = qtext(name);
        rows.push_back(std::move(row));
        _crmLinks.push_back(url);
    }
    // Chosen before the rows are moved away below. An answer in which no entity passed the checks
    // shows as Empty, not as Error.
    _crmStatus = failed ? ListStatus::Error : rows.empty() ? ListStatus::Empty : ListStatus::List;
    _crmEntities.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

void ConversationFace::chooseCrmEntity(const QString& key) {
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    if (!_crmSheetOpen || !ok || index >= _crmLinks.size())
        return;
    const std::string url = _crmLinks[index];
    closeCrmSheet();
    _scope->hooks().openCrmLink(url);
}

void ConversationFace::closeCrmSheet() {
    if (!_crmSheetOpen)
        return;
    _crmSheetOpen = false;
    // An answer still on its way is now outdated, even if the sheet is opened again before it
    // comes.
    ++_crmSeq;
    Q_EMIT stateChanged();
}

void ConversationFace::cancelAddContact() {
    _addContactAsked = false;
    Q_EMIT stateChanged();
}

void ConversationFace::createContact() {
    // Read before the sheet closes; the sheet goes in either case, but the form opens only if the
    // conversation still allows adding a contact.
    const bool shown = addContactShown();
    cancelAddContact();
    if (!shown)
        return;
    const auto& t = *_bloc->state().currentThread;
    _contactFormThread = t.id;
    _scope->hooks().addContact(t.name, t.id);
}

void ConversationFace::toggleEmojiPicker() {
    if (_bloc)
        _bloc->add(ToggleEmojiPickerEvent{});
}

void ConversationFace::closeEmojiPicker() {
    // The holder is sent a toggle, so without this test closing a picker that is already closed
    // would open it.
    if (_bloc && _bloc->state().showEmojiPicker)
        _bloc->add(ToggleEmojiPickerEvent{});
}

void ConversationFace::askDeleteSelected() {
    if (!_bloc || _bloc->state().selectedMessageIds.empty())
        return;
    _dialog = Dialog::selected;
    Q_EMIT stateChanged();
}

void ConversationFace::cancelDialog() {
    _dialog = Dialog::none;
    _dialogMessageId.clear();
    Q_EMIT stateChanged();
}

void ConversationFace::confirmDialog() {
    // Both are copied first because cancelDialog resets them. The question is closed before the
    // deletion starts, so a second confirmation finds Dialog::none and does nothing.
    const Dialog dialog = _dialog;
    const std::string messageId = _dialogMessageId;
    cancelDialog();
    if (!_bloc)
        return;
    switch (dialog) {
        case Dialog::conversation: {
            const auto& s = _bloc->state();
            if (s.currentThread && !s.currentThread->id.empty()) {
                // Hidden from the thread list at once; shown again if the service refuses.
                _pendingDeletedThreadId = s.currentThread->id;
                // Noted before the delete event is added, so that an error from before the
                // deletion can be told from one that comes after it.
                _errorNonceAtDelete = s.errorNonce;
                _scope->threads().tombstoneThread(s.currentThread->id);
            }
            _bloc->add(DeleteConversationEvent{});
            break;
        }
        case Dialog::message:
            _bloc->add(DeleteMessagesEvent{{messageId}});
            break;
        case Dialog::selected:
            _bloc->add(DeleteSelectedMessagesEvent{});
            break;
        case Dialog::none:
            break;
    }
}

void ConversationFace::back() {
    if (!_bloc)
        return leave();
    const auto& s = _bloc->state();
    // A new message is left at once; in a conversation, back first clears the selection, then the
    // unread filter, and only then goes. Unlike Escape, it does not close the search bar first.
    if (s.isNewThread)
        return leave();
    if (!s.selectedMessageIds.empty())
        return clearSelection();
    if (s.showUnreadOnly)
        return _bloc->add(FilterUnreadMessagesEvent{});
    leave();
}

// Each press undoes one layer, in the order of the tests. With a menu open over selected messages,
// the first press closes the menu, the second clears the selection, and a later one leaves the
// page once nothing else is open.
void ConversationFace::escapePressed() {
    if (!_attribution.first.empty())
        return closeAttribution();
    if (!_menuKey.empty())
        return closeMenu();
    if (_crmSheetOpen)
        return closeCrmSheet();
    if (_addContactAsked)
        return cancelAddContact();
    if (_dialog != Dialog::none)
        return cancelDialog();
    if (!_bloc)
        return leave();
    const auto& s = _bloc->state();
    if (!s.selectedMessageIds.empty())
        return clearSelection();
    if (s.showUnreadOnly)
        return _bloc->add(FilterUnreadMessagesEvent{});
    if (_searchOpen)
        return closeSearch();
    leave();
}

void ConversationFace::resumed() {
    // Nothing is reloaded once the page is going, or for a new message that has no conversation
    // yet.
    if (_left || !_bloc || !_bloc->state().currentThread)
        return;
    const auto& s = _bloc->state();
    // Opens the same thread again with the current search, so that the reload does not lose it; an
    // empty query is passed as none.
    _bloc->add(InitMessagesEvent{
        .thread = *s.currentThread,
        .searchQuery = s.searchQuery.empty() ? std::nullopt : std::optional(s.searchQuery)});
}

}  // namespace vennari
