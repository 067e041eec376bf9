// The conversation page's face: what the page shows.
#include "app/features/messages/presentation/conversation_face.h"

#include "app/features/messages/presentation/conversation_face_support.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace conversation_face_detail;

// --- What the page shows ----------------------------------------------------------------

ConversationFace::Mode ConversationFace::mode() const {
    if (!_bloc)
        return Conversation;
    const auto& s = _bloc->state();
    // The new-thread test comes before the selection test, so a new thread reports NewMessage even
    // if message ids are selected. titleOpensContact, callShown and addContactShown all require
    // Conversation, so each of them turns false in both other modes.
    if (s.isNewThread)
        return NewMessage;
    if (!s.selectedMessageIds.empty())
        return Selection;
    return Conversation;
}

ListStatus::Value ConversationFace::status() const {
    if (!_bloc)
        return ListStatus::List;
    const auto& s = _bloc->state();
    // The loading state takes over the area only when there is nothing to show. With messages
    // present, or while _previousLoading is set, a load leaves the list in place.
    if (s.status == SmsMessagesStatus::loading && s.messages.empty())
        return _previousLoading ? ListStatus::List : ListStatus::Loading;
    // An error needs both an empty list and a message to display. An error that arrives over
    // loaded messages, or without errorMessage, still yields List.
    if (s.status == SmsMessagesStatus::error && s.messages.empty() && s.errorMessage)
        return ListStatus::Error;
    return ListStatus::List;
}

// Builds a key that names the content of the message area, so it changes when the area moves
// between loading, error and list, when another thread opens, or when the list goes from empty to
// filled.
QString ConversationFace::areaKey() const {
    const auto shown = status();
    if (shown == ListStatus::Loading)
        return QStringLiteral("msg-area-loading");
    if (shown == ListStatus::Error)
        return QStringLiteral("msg-area-error");
    if (!_bloc)
        return QStringLiteral("msg-area-list");
    const auto& s = _bloc->state();
    // Thread "42" with messages gives "msg-area-list-42-full", and "msg-area-list-42-empty"
    // without them. Only emptiness enters the key, so going from 5 to 6 messages leaves it
    // unchanged. With no current thread the id part is blank.
    return QStringLiteral("msg-area-list-") + qtext(s.currentThread ? s.currentThread->id : "") +
           (s.messages.empty() ? QStringLiteral("-empty") : QStringLiteral("-full"));
}

QString ConversationFace::errorText() const {
    return _bloc ? qtext(_bloc->state().errorMessage.value_or("")) : QString();
}

QString ConversationFace::title() const {
    if (!_bloc)
        return {};
    if (_bloc->state().isNewThread)
        return QStringLiteral("NEW MESSAGE");
    return qtext(messages::conversationTitle(_bloc->state()));
}

QString ConversationFace::subtitle() const {
    if (!_bloc)
        return {};
    const auto& t = _bloc->state().currentThread;
    // An absent or whitespace-only contact id becomes an empty string, which skips the company
    // lookup below.
    const std::string contactId = t ? ascii::trim(t->contactId.value_or("")) : "";
    std::string company;
    if (!contactId.empty() && _scope && _scope->hooks().storedCompany) {
        // The storedCompany hook is called once per contact id and its answer kept in _company,
        // since a getter like this can be read many times. An empty answer is kept too, so the
        // same contact is not looked up again here until a different id replaces the entry.
        if (!_company || _company->first != contactId)
            _company.emplace(contactId, _scope->hooks().storedCompany(contactId));
        company = _company->second;
    }
    return qtext(messages::conversationSubtitle(_bloc->state(), company));
}

QString ConversationFace::titleInitials() const {
    if (!_bloc || !_bloc->state().currentThread || _bloc->state().isNewThread)
        return {};
    const auto parts = _bloc->state().currentThread->getContactNameParts();
    // initialsOf falls back to "#" when neither name part starts with a letter, so an open
    // existing thread never gets an empty result from here.
    return initialsOf(parts.firstName, parts.lastName);
}

// The title acts as a link only in plain conversation mode, with the openContact hook installed
// and a contact id that is not blank after trimming. openContact relies on this same test.
bool ConversationFace::titleOpensContact() const {
    if (!_bloc || !_scope || !_scope->hooks().openContact || mode() != Conversation)
        return false;
    const auto& t = _bloc->state().currentThread;
    return t && !ascii::trim(t->contactId.value_or("")).empty();
}

void ConversationFace::openContact() {
    // This guard has already established the bloc, the scope, the hook, the current thread and its
    // contact id, so the dereferences below need no checks of their own. Loosening
    // titleOpensContact would break them.
    if (!titleOpensContact())
        return;
    const auto& t = *_bloc->state().currentThread;
    // An absent and an empty contactName are treated alike: both fall back to the thread's own
    // name.
    const std::string name = !t.contactName.value_or("").empty() ? *t.contactName : t.name;
    _scope->hooks().openContact(ascii::trim(*t.contactId), name);
}

bool ConversationFace::showComposer() const {
    if (!_bloc)
        return false;
    const auto& s = _bloc->state();
    // With search closed the first term is true and the rest decide. With search open the composer
    // stays only while composerFaded holds, so typing the first character of a query hides it. It
    // also needs a thread or a new message to write to.
    return (!_searchOpen || composerFaded()) && !s.showUnreadOnly && s.selectedMessageIds.empty() &&
           s.searchQuery.empty() && !s.conversationNotFound && (s.currentThread || s.isNewThread);
}

bool ConversationFace::composerFaded() const {
    if (!_bloc || !_searchOpen)
        return false;
    const auto& s = _bloc->state();
    // Holds while search is open but nothing has been typed, selected or filtered yet.
    // showComposer keeps the composer visible in that stage, while emojiPickerOpen treats it as
    // unavailable.
    return s.searchQuery.empty() && s.selectedMessageIds.empty() && !s.showUnreadOnly;
}

bool ConversationFace::noResults() const {
    if (!_bloc || !_searchOpen)
        return false;
    const auto& s = _bloc->state();
    // The isSearching test keeps the empty-result state from appearing before the current search
    // has finished.
    return !s.searchQuery.empty() && !s.isSearching && s.searchResults.empty() && !s.showUnreadOnly;
}

bool ConversationFace::canSend() const {
    if (!_bloc || _textLength == 0)
        return false;
    const auto& s = _bloc->state();
    // A new message needs a phone number, from the recipient or pending. A recipient with only a
    // contact id satisfies recipientChosen but not this, so it can be displayed as chosen while
    // sending stays disabled.
    if (s.isNewThread)
        return (s.recipientInfo && !s.recipientInfo->phoneNumber.value_or("").empty()) ||
               _pendingRecipientPhone;
    return s.currentThread.has_value();
}

bool ConversationFace::recipientChosen() const {
    if (!_bloc || !_bloc->state().isNewThread)
        return false;
    const auto& r = _bloc->state().recipientInfo;
    // Either a number or a contact id is enough here. A pending phone counts by its presence
    // alone, even when recipientInfo is not set.
    return (r && (!r->phoneNumber.value_or("").empty() || !r->contactId.value_or("").empty())) ||
           _pendingRecipientPhone;
}

QString ConversationFace::recipientTitle() const {
    if (!recipientChosen())
        return {};
    const auto& r = _bloc->state().recipientInfo;
    const std::string name = r ? ascii::trim(r->name.value_or("")) : "";
    const std::string phone =
        r && r->phoneNumber ? *r->phoneNumber : _pendingRecipientPhone.value_or("");
    // A name that is itself a number is not used as it stands. It falls through to the formatted
    // phone, so the title has the same number format whether or not a name was stored.
    if (!name.empty() && !PhoneNumberFormatter::isNumericWithOptionalPlus(name))
        return qtext(name);
    return qtext(PhoneNumberFormatter::formatPhoneNumber(ascii::trim(phone)));
}

QString ConversationFace::recipientSubtitle() const {
    if (!recipientChosen())
        return {};
    const auto& r = _bloc->state().recipientInfo;
    const std::string name = r ? ascii::trim(r->name.value_or("")) : "";
    // This return also covers a missing recipientInfo, because name is empty then. That is what
    // makes it valid to dereference r below when only a pending phone exists.
    if (name.empty() || PhoneNumberFormatter::isNumericWithOptionalPlus(name))
        return {};  // the title is the number already
    return qtext(PhoneNumberFormatter::formatPhoneNumber(ascii::trim(r->phoneNumber.value_or(""))));
}

QString ConversationFace::counter() const {
    return qtext(messages::counterText(_textLength));
}

QString ConversationFace::selectedText() const {
    const size_t n = _bloc ? _bloc->state().selectedMessageIds.size() : 0;
    return n ? QString::number(n) + QStringLiteral(" selected") : QString();
}

QString ConversationFace::dialogTitle() const {
    switch (_dialog) {
        case Dialog::conversation:
            return QStringLiteral("Delete conversation");
        case Dialog::message:
            return QStringLiteral("Delete Message");
        case Dialog::selected:
            return QStringLiteral("Delete Messages");
        case Dialog::none:
            break;
    }
    return {};
}

QString ConversationFace::dialogText() const {
    switch (_dialog) {
        case Dialog::conversation:
            return QStringLiteral(
                "Are you sure you want to delete this conversation? This action cannot be undone.");
        case Dialog::message:
            return QStringLiteral("Delete this message? This cannot be undone.");
        case Dialog::selected:
            return qtext(messages::deleteSelectedQuestion(
                _bloc ? _bloc->state().selectedMessageIds.size() : 0));
        case Dialog::none:
            break;
    }
    return {};
}

bool ConversationFace::menuOwn() const {
    const SmsMessage* m = findMessage(_menuKey);
    if (!m)
        return false;
    const auto& s = _bloc->state();
    return smsMessageIsOwn(*m, s.agentInfo ? s.agentInfo->userId : std::nullopt, s.currentUserId);
}

QVariantList ConversationFace::menuActions() const {
    if (_menuKey.empty())
        return {};
    // Mark Unread is offered only for messages that are not the user's own. menuOwn is also false
    // when the key matches no message, so that case gets the longer list.
    if (menuOwn())
        return {MenuCopy, MenuSelectAndDelete, MenuDelete};
    return {MenuCopy, MenuMarkUnread, MenuSelectAndDelete, MenuDelete};
}

QString ConversationFace::menuActionText(int action) const {
    switch (action) {
        case MenuCopy:
            return QStringLiteral("Copy");
        case MenuMarkUnread:
            return QStringLiteral("Mark Unread");
        case MenuSelectAndDelete:
            return QStringLiteral("Select & Delete");
        case MenuDelete:
            return QStringLiteral("Delete");
    }
    return {};
}

QStringList ConversationFace::menuEmoji() const {
    return reactionEmoji();
}

QString ConversationFace::menuCurrentEmoji() const {
    const SmsMessage* m = findMessage(_menuKey);
    if (!m)
        return {};
    const auto& s = _bloc->state();
    // The user id comes from currentUserId first, then from agentInfo, and is empty if neither has
    // one. It selects whose reaction is reported as the current one.
    const std::string user = s.currentUserId
                                 ? *s.currentUserId
                                 : (s.agentInfo ? s.agentInfo->userId.value_or("") : std::string());
    const auto own = m->ownReactionFor(user);
    return own ? qtext(own->e) : QString();
}

QString ConversationFace::menuText() const {
    const SmsMessage* m = findMessage(_menuKey);
    return m ? qtext(m->message) : QString();
}

QString ConversationFace::menuTime() const {
    const SmsMessage* m = findMessage(_menuKey);
    return m ? qtext(Formatter::timeJMFormat(m->messageTime)) : QString();
}

bool ConversationFace::callShown() const {
    if (!_bloc || mode() != Conversation || !_bloc->state().currentThread)
        return false;
    const auto& t = *_bloc->state().currentThread;
    // A call makes sense for a saved contact, or for a thread whose name is a number. This decides
    // visibility only; callNumber separately finds what to dial and may still return nothing.
    return !t.contactId.value_or("").empty() ||
           PhoneNumberFormatter::isNumericWithOptionalPlus(ascii::trim(t.name));
}

std::string ConversationFace::callNumber() const {
    if (!_bloc || !_bloc->state().currentThread)
        return "";
    const auto& s = _bloc->state();
    const auto& t = *s.currentThread;
    const std::string name = ascii::trim(t.name);
    // Candidates are in order of preference: the thread's number, the recipient's number, then the
    // thread name if it is numeric. Unusable ones are empty strings, which the loop skips.
    const std::string candidates[] = {
        ascii::trim(t.phoneNumber.value_or("")),
        s.recipientInfo ? ascii::trim(s.recipientInfo->phoneNumber.value_or("")) : "",
        PhoneNumberFormatter::isNumericWithOptionalPlus(name) ? name : "",
    };
    for (const auto& c : candidates)
        if (!c.empty() && PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(c).size() >= 7)
            return c;
    return "";
}

QString ConversationFace::callTooltip() const {
    return callEnabled() ? QStringLiteral("Call") : QString::fromUtf8("Loading recipient\u2026");
}

bool ConversationFace::searchCountShown() const {
    return _searchOpen && _bloc && !_bloc->state().searchQuery.empty() &&
           _bloc->state().selectedMessageIds.empty();
}

QString ConversationFace::searchCount() const {
    const size_t n = _bloc ? _bloc->state().searchResults.size() : 0;
    // Zero results give no text here, since noResults covers that case. One match reads "Found 1
    // result" and three read "Found 3 results".
    if (!searchCountShown() || n == 0)
        return {};
    return QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" result") +
           (n == 1 ? QString() : QStringLiteral("s"));
}

QString ConversationFace::searchQuery() const {
    return _bloc ? qtext(_bloc->state().searchQuery) : QString();
}

bool ConversationFace::addContactShown() const {
    if (!_bloc || !_scope || !_scope->hooks().addContact || mode() != Conversation)
        return false;
    const auto& t = _bloc->state().currentThread;
    // Offered only when the thread has no contact id and is named by a number, that is, when there
    // is an unsaved number to add.
    return t && t->contactId.value_or("").empty() &&
           PhoneNumberFormatter::isNumericWithOptionalPlus(ascii::trim(t->name));
}

bool ConversationFace::emojiPickerOpen() const {
    // The showEmojiPicker flag alone is not enough: the picker also closes when the composer is
    // hidden or faded, without the flag having to be reset.
    return _bloc && _bloc->state().showEmojiPicker && showComposer() && !composerFaded();
}

}  // namespace vennari
