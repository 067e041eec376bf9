#include "app/features/messages/presentation/conversation_face.h"

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/messages/presentation/conversation_face_support.h"
#include "app/loggers/app_events.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace conversation_face_detail;

namespace {

// The id of the conversation's newest message shown; none while it shows none.
std::optional<std::string> newestMessageId(const SmsMessagesState& s) {
    if (s.messages.empty())
        return std::nullopt;
    return s.messages[s.messages.size() - 1].messageId;
}

}  // namespace

ConversationFace::ConversationFace(QObject* parent)
    : ScopedFace(parent),
      _threadChoices({"title", "detail"}),
      _suggestions({"title", "number", "label", "initials"}),
      _crmEntities({"title"}) {}

ConversationFace::~ConversationFace() {
    QObject::disconnect(_appState);
    _waits.reset();
}

void ConversationFace::build(MessagesScope&) {
    _bloc.own(_scope->newConversation(), [this](const SmsMessagesState& s) { show(s); });
    const auto& initial = _bloc->state();
    _lastError = initial.errorMessage;
    _lastErrorNonce = initial.errorNonce;
    // The conversation that opened the contact form takes the contact saved there.
    connect(_scope, &MessagesScope::conversationContactSaved, this,
            [this](const QString& contactId, const QString& contactName) {
                const auto& current = _bloc->state().currentThread;
                if (_contactFormThread.empty() || !current || current->id != _contactFormThread)
                    return;
                _contactFormThread.clear();
                _company.reset();
                _bloc->add(UpdateCurrentThreadContactEvent{contactId.toStdString(),
                                                           contactName.toStdString()});
            });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _appState = connect(app, &QGuiApplication::applicationStateChanged, this,
                            [this](Qt::ApplicationState state) {
                                if (state == Qt::ApplicationActive)
                                    resumed();
                            });
    open();
}

void ConversationFace::open() {
    const auto extra = _scope->hooks().routeExtra ? _scope->hooks().routeExtra()
                                                  : nlohmann::ordered_json::object();
    if (extra.is_object()) {
        if (auto thread = threadFromExtra(extra)) {
            _bloc->add(
                InitMessagesEvent{.thread = std::move(*thread),
                                  .searchQuery = text(extra, "searchQuery"),
                                  .deepLinkStartDateInMs = text(extra, "deepLinkStartDateInMs"),
                                  .deepLinkEndDateInMs = text(extra, "deepLinkEndDateInMs"),
                                  .focusMessageId = text(extra, "focusMessageId")});
        } else if (extra.value("isNewThread", false)) {
            _draft = QString::fromStdString(text(extra, "initialDraftText").value_or(""));
            // Blanks alone are no draft: the composer starts empty.
            if (_draft.trimmed().isEmpty())
                _draft.clear();
            else
                Q_EMIT draftOffered();
            _bloc->add(
                InitNewThreadEvent{.recipientContactId = text(extra, "recipientContactId"),
                                   .recipientName = text(extra, "recipientName"),
                                   .recipientPhoneNumber = text(extra, "recipientPhoneNumber")});
        }
    }
    // Drawn as the holder stands now, whether or not the opening has emitted yet.
    show(_bloc->state());
}

void ConversationFace::show(const SmsMessagesState& s) {
    // Before the rows are drawn: a badge built now asks whether its reaction is new.
    watch(s);
    _model.show(s, [this](const std::string& text) { return hidden(text); });
    std::vector<RowListModel::Row> choices;
    for (const auto& t : s.recipientThreadChoices) {
        RowListModel::Row row;
        row["key"] = qtext(t.id);
        row["title"] = qtext(t.displayName());
        row["detail"] = qtext(
            PhoneNumberFormatter::formatPhoneNumber(ascii::trim(t.phoneNumber.value_or(t.name))));
        choices.push_back(std::move(row));
    }
    _threadChoices.setRows(std::move(choices));
    if (!_menuKey.empty() && !findMessage(_menuKey))
        _menuKey.clear();  // its message went (deleted here or elsewhere)
    if (s.navigateToThreads) {
        _pendingDeletedThreadId.reset();
        leave();
        return;
    }
    if (_pendingDeletedThreadId && s.errorNonce != _errorNonceAtDelete) {
        // The deletion failed: the thread list shows the conversation again.
        _scope->threads().clearTombstone(*_pendingDeletedThreadId);
        _pendingDeletedThreadId.reset();
    }
    if (s.errorMessage && (s.errorMessage != _lastError || s.errorNonce != _lastErrorNonce)) {
        _notice = *s.errorMessage;
        _waits->run(kNoticeWait, kNoticeTime, [this] {
            _notice.clear();
            Q_EMIT stateChanged();
        });
    }
    _lastError = s.errorMessage;
    _lastErrorNonce = s.errorNonce;
    if (!s.searchQuery.empty())
        _searchOpen = true;  // a conversation opened on a search shows it
    follow(s);
    cue(s);
    Q_EMIT stateChanged();
}

void ConversationFace::cue(const SmsMessagesState& s) {
    const bool chosen = s.isNewThread && s.recipientInfo &&
                        (!s.recipientInfo->phoneNumber.value_or("").empty() ||
                         !s.recipientInfo->contactId.value_or("").empty());
    if (chosen != _stateRecipientChosen) {
        _stateRecipientChosen = chosen;
        if (chosen)
            beginPreviousLoad();
    }
    if (_wasNewThread && !s.isNewThread) {
        Log::d(std::string("[messages_page] new\u2192conversation transition "
                           "loadedExistingConversation=") +
               (s.loadedExistingConversation ? "true" : "false") +
               " loadedDifferentContact=" + (s.loadedDifferentContact ? "true" : "false"));
        if (s.loadedExistingConversation && !s.loadedDifferentContact)
            previousConversationLoaded();
        else if (!s.loadedExistingConversation)
            clearPreviousLoad();
    }
    const std::string threadId = s.currentThread ? s.currentThread->id : "";
    if (s.loadedDifferentContact && !threadId.empty() && threadId != _differentShownFor) {
        _differentShownFor = threadId;
        showDifferentContact(s.currentThread);
    }
    _wasNewThread = s.isNewThread;
}

void ConversationFace::beginPreviousLoad() {
    _differentShownFor.reset();
    _previousLoading = true;
    _waits->run(kPreviousLoadingWait, kPreviousLoadingTime, [this] {
        _previousLoading = false;
        Q_EMIT stateChanged();
    });
    Q_EMIT stateChanged();
}

void ConversationFace::clearPreviousLoad() {
    _waits->cancel(kPreviousLoadingWait);
    _previousLoading = false;
}

void ConversationFace::previousConversationLoaded() {
    Log::d("[messages_page] _onPreviousConversationLoaded (same contact)");
    _waits->cancel(kPreviousLoadingWait);
    _previousLoading = false;
    _previousLoaded = true;
    _waits->run(kPreviousLoadedWait, kPreviousLoadedTime, [this] {
        _previousLoaded = false;
        Q_EMIT stateChanged();
    });
}

void ConversationFace::showDifferentContact(const std::optional<Thread>& thread) {
    Log::d("[messages_page] _showDifferentContactNotice (snackbar)");
    _waits->cancel(kPreviousLoadingWait);
    _waits->cancel(kPreviousLoadedWait);
    _previousLoading = false;
    _previousLoaded = false;
    _different = thread.value_or(Thread{});
    _waits->run(kDifferentContactWait, kDifferentContactTime, [this] {
        _different.reset();
        Q_EMIT stateChanged();
    });
}

QString ConversationFace::differentName() const {
    return _different ? qtext(_different->displayName()) : QString();
}

QString ConversationFace::differentNumber() const {
    if (!_different)
        return {};
    const std::string phone = ascii::trim(_different->phoneNumber.value_or(""));
    const std::string number = phone.empty() ? ascii::trim(_different->name) : phone;
    return number.empty() ? QString() : qtext(PhoneNumberFormatter::formatPhoneNumber(number));
}

QString ConversationFace::differentInitials() const {
    if (!_different)
        return {};
    const auto parts = _different->getContactNameParts();
    return initialsOf(parts.firstName, parts.lastName);
}

void ConversationFace::watch(const SmsMessagesState& s) {
    const auto& messages = s.messages;
    const std::string threadId = s.currentThread ? s.currentThread->id : "";
    if (!threadId.empty() && threadId != _followedThreadId) {
        _followedThreadId = threadId;
        _lastMessageId = newestMessageId(s);
        _knownMessageIds.clear();
        _knownReactionKeys.clear();
        _animatingReactionKeys.clear();
        for (const auto& m : messages) {
            _knownMessageIds.insert(m.messageId);
            for (const auto& r : m.reactions)
                _knownReactionKeys.insert(messages::reactionKey(m.messageId, r));
        }
    }
    // Reactions new since the last state pop in; one that went and comes back pops in again.
    // Only the messages from the first that changed are read: a live message in a long
    // conversation costs its own reactions.
    const size_t from = _reactionsSeen.commonPrefix(messages);
    std::unordered_set<std::string> present;
    for (size_t i = from; i < messages.size(); ++i)
        for (const auto& r : messages[i].reactions)
            present.insert(messages::reactionKey(messages[i].messageId, r));
    for (size_t i = from; i < _reactionsSeen.size(); ++i)
        for (const auto& r : _reactionsSeen[i].reactions) {
            const std::string key = messages::reactionKey(_reactionsSeen[i].messageId, r);
            if (!present.count(key))
                _knownReactionKeys.erase(key);
        }
    for (const auto& key : present)
        if (_knownReactionKeys.insert(key).second)
            _animatingReactionKeys.insert(key);
    _reactionsSeen = messages;
}

void ConversationFace::follow(const SmsMessagesState& s) {
    const auto& messages = s.messages;
    // The search lands on the holder's current hit, once for each new set of hits.
    if (!s.searchQuery.empty() && !s.searchResults.empty()) {
        const auto n = int64_t(s.searchResults.size());
        const int64_t hit = std::clamp<int64_t>(s.searchResultIndex, 0, n - 1);
        std::string key = s.searchQuery + "|" + std::to_string(hit) + "|" + std::to_string(n);
        if (key != _scrolledSearch) {
            _scrolledSearch = std::move(key);
            const int row = _model.rowOf(s.searchResults[size_t(hit)].messageId);
            if (row >= 0)
                Q_EMIT scrollToRow(row);
        }
    } else {
        _scrolledSearch.clear();
    }
    if (s.scrollToMessageId && !s.scrollToMessageId->empty()) {
        // A link's or a notification's message: it is not new, and the list goes to it once it
        // is shown (a message not loaded yet, or hidden, waits for a later state).
        _lastMessageId = newestMessageId(s);
        const int row = _model.rowOf(*s.scrollToMessageId);
        if (row < 0)
            return;
        Q_EMIT scrollToRow(row);
        // After this turn: the holder may be emitting the state shown here.
        QTimer::singleShot(0, this, [this] {
            if (_bloc)
                _bloc->add(ClearDeepLinkScrollTargetEvent{});
        });
        return;
    }
    const auto newest = newestMessageId(s);
    if (!newest) {
        _lastMessageId.reset();
        return;
    }
    if (newest == _lastMessageId)
        return;
    const bool first = !_lastMessageId;
    _lastMessageId = newest;
    if (first) {
        // The first messages of a page opened empty: no sound, and no movement to watch.
        Q_EMIT jumpToNewest();
        return;
    }
    if (_knownMessageIds.insert(*newest).second)
        playCue(messages[messages.size() - 1], s);
    Q_EMIT scrollToNewest();
}

void ConversationFace::playCue(const SmsMessage& message, const SmsMessagesState& s) {
    // A page on its way out: the notification sounds for its conversation now.
    if (_left)
        return;
    // A reaction with a sound of its own plays it, whoever sent it; any other message of this
    // side plays nothing.
    const auto reaction = MessageDisplayFilter::parseAnyReaction(message.message);
    const MediaItem* tapback =
        reaction ? Sound::tapbackMediaForEmoji(std::string_view(reaction->emoji)) : nullptr;
    const bool own =
        smsMessageIsOwn(message, s.agentInfo ? s.agentInfo->userId : std::nullopt, s.currentUserId);
    if (own && !tapback)
        return;
    Log::d(std::string("[ MessagesPage ] Playing in-conversation cue (") +
           (tapback ? "tapback" : "receivedmessage") + ") for msg=" + message.messageId);
    if (!_scope->hooks().playCue)
        return;
    try {
        _scope->hooks().playCue(tapback ? *tapback : Sound::messageReceivedMedia());
        reportAppEvent(std::string("message cue played ") +
                       (tapback ? "tapback " : "receivedmessage ") + message.messageId);
    } catch (const std::exception& error) {
        Log::d(std::string("[ MessagesPage ] in-conversation cue playback error: ") + error.what());
    }
}

bool ConversationFace::hidden(const std::string& text) {
    auto [it, added] = _hiddenTexts.try_emplace(text, false);
    if (added)
        it->second = MessageDisplayFilter::shouldHide(text);
    return it->second;
}

void ConversationFace::leave() {
    if (_left || !_scope)
        return;
    _left = true;
    // Its messages sound and count from now on, while the page still slides away.
    if (_bloc)
        _bloc->leaveConversation();
    // After this turn of the loop: leaving removes the page, and with it this face, which may
    // be answering its holder's state right now.
    QTimer::singleShot(0, this, [this] {
        _scope->threads().add(LoadThreadsEvent{});
        if (_scope->hooks().back)
            _scope->hooks().back();
    });
}

const SmsMessage* ConversationFace::findMessage(const std::string& id) const {
    // The menu's bindings ask with no key while it is closed: no walk of a long list for them.
    if (!_bloc || id.empty())
        return nullptr;
    for (const auto& m : _bloc->state().messages)
        if (m.messageId == id)
            return &m;
    return nullptr;
}

// A typed recipient: 9 to 12 digits, after at most one "+" or "0", written with the usual
// separators; its digits are the number itself, so no look-up rests on a part of it.
bool isWholeNumber(const std::string& text) {
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits.push_back(c);
        else if (!(c == '+' && i == 0) && c != ' ' && c != '-' && c != '(' && c != ')' && c != '.')
            return false;
    }
    if (!digits.empty() && digits.front() == '0' && text.front() != '+')
        digits.erase(0, 1);
    return digits.size() >= 9 && digits.size() <= 12;
}

}  // namespace vennari
