#include "app/features/messages/presentation/conversation_face.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "app/features/messages/presentation/bloc/sms_messages_bloc.h"
#include "app/features/messages/presentation/bloc/sms_threads_bloc.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/resources/sound.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"
#include "app/utils/link_values.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using namespace std::chrono_literals;

namespace {

constexpr size_t kSmsLimit = 160;
constexpr auto kLimitWarningTime = 4s;
constexpr const char* kLimitWait = "conversation_limit_warning";
constexpr auto kNoticeTime = 4s;
constexpr const char* kNoticeWait = "conversation_notice";
constexpr auto kSearchDelay = 250ms;
constexpr const char* kSearchWait = "conversation_search";
constexpr auto kCallRepeatGuard = 5s;
constexpr auto kMenuDismissGuard = 300ms;
constexpr const char* kMenuGuardWait = "conversation_menu_guard";
constexpr auto kPreviousLoadingTime = 2200ms;
constexpr auto kPreviousLoadedTime = 2600ms;
constexpr auto kDifferentContactTime = 3s;
constexpr const char* kPreviousLoadingWait = "conversation_previous_loading";
constexpr const char* kPreviousLoadedWait = "conversation_previous_loaded";
constexpr const char* kDifferentContactWait = "conversation_different_contact";

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

std::optional<std::string> text(const nlohmann::ordered_json& extra, const char* key) {
    if (!extra.contains(key) || !extra[key].is_string())
        return std::nullopt;
    auto value = extra[key].get<std::string>();
    return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

// The route carries the thread as the navigation wrote it.
std::optional<Thread> threadFromExtra(const nlohmann::ordered_json& extra) {
    if (!extra.contains("thread") || !extra["thread"].is_object())
        return std::nullopt;
    const auto& t = extra["thread"];
    Thread thread;
    thread.id = text(t, "id").value_or("");
    thread.name = text(t, "name").value_or("");
    if (t.contains("unreadCount") && t["unreadCount"].is_number_integer())
        thread.unreadCount = t["unreadCount"].get<int64_t>();
    if (auto at = text(t, "updatedAt"))
        thread.updatedAt = parseDateTime(*at);
    thread.lastMessage = text(t, "lastMessage");
    thread.contactId = text(t, "contactId");
    thread.contactName = text(t, "contactName");
    thread.messageId = text(t, "messageId");
    thread.paginationId = text(t, "paginationId");
    thread.phoneNumber = text(t, "phoneNumber");
    return thread;
}

// The first letters of the first and last name; "#" for a contact known by its number only.
QString initialsOf(const std::string& firstName, const std::string& lastName) {
    QString out;
    for (const auto& part : {firstName, lastName}) {
        const QString text = QString::fromStdString(ascii::trim(part));
        if (!text.isEmpty() && text.front().isLetter())
            out += text.front().toUpper();
    }
    return out.isEmpty() ? QStringLiteral("#") : out;
}

QString initialsOf(const messages::RecipientChip& chip) {
    return initialsOf(chip.firstName, chip.lastName);
}

const QStringList& reactionEmoji() {
    static const QStringList emoji = {
        QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F44D"),
        QString::fromUtf8("\U0001F44E"),   QString::fromUtf8("\U0001F4AF"),
        QString::fromUtf8("\U0001F602"),   QString::fromUtf8("\u203C\uFE0F"),
        QString::fromUtf8("\u2753"),       QString::fromUtf8("\U0001F622")};
    return emoji;
}

}  // namespace

ConversationFace::ConversationFace(QObject* parent)
    : StateHolderFace(parent),
      _threadChoices({"title", "detail"}),
      _suggestions({"title", "number", "label", "initials"}),
      _crmEntities({"title"}) {}

ConversationFace::~ConversationFace() {
    QObject::disconnect(_appState);
    _waits.reset();
    _state = Subscription();
    unregisterActive();
    if (_bloc)
        _bloc->close();
}

void ConversationFace::componentComplete() {
    _scope = MessagesScope::of(qmlEngine(this));
    if (!_scope)
        return;
    _waits = std::make_unique<Debouncer>(_scope->clock());
    _bloc = _scope->newConversation();
    const auto& initial = _bloc->state();
    _lastError = initial.errorMessage;
    _lastErrorNonce = initial.errorNonce;
    _state = _bloc->listen([this](const SmsMessagesState& s) { show(s); });
    // The conversation that opened the contact form takes the contact saved there.
    connect(_scope, &MessagesScope::conversationContactSaved, this,
            [this](const QString& contactId, const QString& contactName) {
                const auto& current = _bloc->state().currentThread;
                if (_contactFormThread.empty() || !current || current->id != _contactFormThread)
                    return;
                _contactFormThread.clear();
                _company.reset();
                _bloc->add(
                    UpdateCurrentThreadContact{contactId.toStdString(), contactName.toStdString()});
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
            _bloc->add(InitMessages{.thread = std::move(*thread),
                                    .searchQuery = text(extra, "searchQuery"),
                                    .deepLinkStartDateInMs = text(extra, "deepLinkStartDateInMs"),
                                    .deepLinkEndDateInMs = text(extra, "deepLinkEndDateInMs"),
                                    .focusMessageId = text(extra, "focusMessageId")});
        } else if (extra.value("isNewThread", false)) {
            _draft = QString::fromStdString(text(extra, "initialDraftText").value_or(""));
            if (!_draft.isEmpty())
                Q_EMIT draftOffered();
            _bloc->add(InitNewThread{.recipientContactId = text(extra, "recipientContactId"),
                                     .recipientName = text(extra, "recipientName"),
                                     .recipientPhoneNumber = text(extra, "recipientPhoneNumber")});
        }
    }
    // Drawn as the holder stands now, whether or not the opening has emitted yet.
    show(_bloc->state());
}

void ConversationFace::show(const SmsMessagesState& s) {
    if (s.currentThread && !s.currentThread->id.empty())
        registerActive(s.currentThread->id);
    // Before the rows are drawn: a badge built now asks whether its reaction is new.
    watch(s);
    _model.show(s, [this](const std::string& text) { return hidden(text); });
    std::vector<history::Row> choices;
    for (const auto& t : s.recipientThreadChoices) {
        history::Row row;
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
    const auto newestId = [&]() -> std::optional<std::string> {
        if (messages.empty())
            return std::nullopt;
        return messages[messages.size() - 1].messageId;
    };
    const std::string threadId = s.currentThread ? s.currentThread->id : "";
    if (!threadId.empty() && threadId != _followedThreadId) {
        _followedThreadId = threadId;
        _lastMessageId = newestId();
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
    const auto newestId = [&]() -> std::optional<std::string> {
        if (messages.empty())
            return std::nullopt;
        return messages[messages.size() - 1].messageId;
    };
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
        _lastMessageId = newestId();
        const int row = _model.rowOf(*s.scrollToMessageId);
        if (row < 0)
            return;
        Q_EMIT scrollToRow(row);
        // After this turn: the holder may be emitting the state shown here.
        QTimer::singleShot(0, this, [this] {
            if (_bloc)
                _bloc->add(ClearDeepLinkScrollTarget{});
        });
        return;
    }
    const auto newest = newestId();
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
    // After this turn of the loop: leaving removes the page, and with it this face, which may
    // be answering its holder's state right now.
    QTimer::singleShot(0, this, [this] {
        _scope->threads().add(LoadThreads{});
        if (_scope->hooks().back)
            _scope->hooks().back();
    });
}

void ConversationFace::registerActive(const std::string& threadId) {
    if (_activeThreadId == threadId)
        return;
    unregisterActive();
    _activeThreadId = threadId;
    if (_scope->hooks().setActiveConversation)
        _scope->hooks().setActiveConversation(threadId, this);
}

void ConversationFace::unregisterActive() {
    if (!_activeThreadId)
        return;
    _activeThreadId.reset();
    if (_scope && _scope->hooks().clearActiveConversation)
        _scope->hooks().clearActiveConversation(this);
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

// --- What the page shows ----------------------------------------------------------------

QString ConversationFace::mode() const {
    if (!_bloc)
        return QStringLiteral("conversation");
    const auto& s = _bloc->state();
    if (s.isNewThread)
        return QStringLiteral("newMessage");
    if (!s.selectedMessageIds.empty())
        return QStringLiteral("selection");
    return QStringLiteral("conversation");
}

QString ConversationFace::status() const {
    if (!_bloc)
        return QStringLiteral("list");
    const auto& s = _bloc->state();
    if (s.status == SmsMessagesStatus::loading && s.messages.empty())
        return _previousLoading ? QStringLiteral("list") : QStringLiteral("loading");
    if (s.status == SmsMessagesStatus::error && s.messages.empty() && s.errorMessage)
        return QStringLiteral("error");
    return QStringLiteral("list");
}

QString ConversationFace::areaKey() const {
    const QString shown = status();
    if (shown != QLatin1String("list") || !_bloc)
        return QStringLiteral("msg-area-") + shown;
    const auto& s = _bloc->state();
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
    const std::string contactId = t ? ascii::trim(t->contactId.value_or("")) : "";
    std::string company;
    if (!contactId.empty() && _scope && _scope->hooks().storedCompany) {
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
    return initialsOf(parts.firstName, parts.lastName);
}

bool ConversationFace::titleOpensContact() const {
    if (!_bloc || !_scope || !_scope->hooks().openContact ||
        mode() != QLatin1String("conversation"))
        return false;
    const auto& t = _bloc->state().currentThread;
    return t && !ascii::trim(t->contactId.value_or("")).empty();
}

void ConversationFace::openContact() {
    if (!titleOpensContact())
        return;
    const auto& t = *_bloc->state().currentThread;
    const std::string name = !t.contactName.value_or("").empty() ? *t.contactName : t.name;
    _scope->hooks().openContact(ascii::trim(*t.contactId), name);
}

bool ConversationFace::showComposer() const {
    if (!_bloc)
        return false;
    const auto& s = _bloc->state();
    return (!_searchOpen || composerFaded()) && !s.showUnreadOnly && s.selectedMessageIds.empty() &&
           s.searchQuery.empty() && !s.conversationNotFound && (s.currentThread || s.isNewThread);
}

bool ConversationFace::composerFaded() const {
    if (!_bloc || !_searchOpen)
        return false;
    const auto& s = _bloc->state();
    return s.searchQuery.empty() && s.selectedMessageIds.empty() && !s.showUnreadOnly;
}

bool ConversationFace::noResults() const {
    if (!_bloc || !_searchOpen)
        return false;
    const auto& s = _bloc->state();
    return !s.searchQuery.empty() && !s.isSearching && s.searchResults.empty() && !s.showUnreadOnly;
}

bool ConversationFace::canSend() const {
    if (!_bloc || _textLength == 0)
        return false;
    const auto& s = _bloc->state();
    if (s.isNewThread)
        return (s.recipientInfo && !s.recipientInfo->phoneNumber.value_or("").empty()) ||
               _pendingRecipientPhone;
    return s.currentThread.has_value();
}

bool ConversationFace::recipientChosen() const {
    if (!_bloc || !_bloc->state().isNewThread)
        return false;
    const auto& r = _bloc->state().recipientInfo;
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
    if (!name.empty() && !PhoneNumberFormatter::isNumericWithOptionalPlus(name))
        return qtext(name);
    return qtext(PhoneNumberFormatter::formatPhoneNumber(ascii::trim(phone)));
}

QString ConversationFace::recipientSubtitle() const {
    if (!recipientChosen())
        return {};
    const auto& r = _bloc->state().recipientInfo;
    const std::string name = r ? ascii::trim(r->name.value_or("")) : "";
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

QStringList ConversationFace::menuActions() const {
    if (_menuKey.empty())
        return {};
    if (menuOwn())
        return {QStringLiteral("Copy"), QStringLiteral("Select & Delete"),
                QStringLiteral("Delete")};
    return {QStringLiteral("Copy"), QStringLiteral("Mark Unread"),
            QStringLiteral("Select & Delete"), QStringLiteral("Delete")};
}

QStringList ConversationFace::menuEmoji() const {
    return reactionEmoji();
}

QString ConversationFace::menuCurrentEmoji() const {
    const SmsMessage* m = findMessage(_menuKey);
    if (!m)
        return {};
    const auto& s = _bloc->state();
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
    if (!_bloc || mode() != QLatin1String("conversation") || !_bloc->state().currentThread)
        return false;
    const auto& t = *_bloc->state().currentThread;
    return !t.contactId.value_or("").empty() ||
           PhoneNumberFormatter::isNumericWithOptionalPlus(ascii::trim(t.name));
}

std::string ConversationFace::callNumber() const {
    if (!_bloc || !_bloc->state().currentThread)
        return "";
    const auto& s = _bloc->state();
    const auto& t = *s.currentThread;
    const std::string name = ascii::trim(t.name);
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
    if (!searchCountShown() || n == 0)
        return {};
    return QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" result") +
           (n == 1 ? QString() : QStringLiteral("s"));
}

QString ConversationFace::searchQuery() const {
    return _bloc ? qtext(_bloc->state().searchQuery) : QString();
}

bool ConversationFace::addContactShown() const {
    if (!_bloc || !_scope || !_scope->hooks().addContact || mode() != QLatin1String("conversation"))
        return false;
    const auto& t = _bloc->state().currentThread;
    return t && t->contactId.value_or("").empty() &&
           PhoneNumberFormatter::isNumericWithOptionalPlus(ascii::trim(t->name));
}

bool ConversationFace::emojiPickerOpen() const {
    return _bloc && _bloc->state().showEmojiPicker && showComposer() && !composerFaded();
}

// --- What the user does -----------------------------------------------------------------

void ConversationFace::textEdited(const QString& text) {
    if (!_bloc)
        return;
    _textLength = size_t(text.size());  // QString counts UTF-16 code units
    _bloc->add(UpdateCanSendMessage{!text.isEmpty()});
    if (_textLength < kSmsLimit) {
        _bloc->add(SetLimitWarningShown{false});
    } else if (!_bloc->state().showLimitWarning && !_limitWarning) {
        // Once each time the text grows past the limit; it goes by itself after a while.
        _limitWarning = true;
        _waits->run(kLimitWait, kLimitWarningTime, [this] { closeLimitWarning(); });
        _bloc->add(SetLimitWarningShown{true});
    }
    Q_EMIT stateChanged();
}

void ConversationFace::closeLimitWarning() {
    if (!_limitWarning)
        return;
    _limitWarning = false;
    if (_waits)
        _waits->cancel(kLimitWait);
    Q_EMIT stateChanged();
}

bool ConversationFace::send(const QString& text) {
    if (!_bloc || !canSend())
        return false;
    const std::string message = text.trimmed().toStdString();
    if (message.empty())
        return false;  // the blanks stay in the composer
    const auto& s = _bloc->state();
    if (!s.isNewThread && s.currentThread) {
        _bloc->add(SendMessage{message});
        _bloc->add(UpdateCanSendMessage{false});
        Q_EMIT scrollToNewest();
    } else if (s.isNewThread && s.recipientInfo &&
               !s.recipientInfo->phoneNumber.value_or("").empty()) {
        const auto& r = *s.recipientInfo;
        const auto given = [](const std::optional<std::string>& v) {
            return v && !v->empty() ? v : std::nullopt;
        };
        beginPreviousLoad();
        _bloc->add(CreateChannelAndSendMessage{.message = message,
                                               .toPhoneNumber = *r.phoneNumber,
                                               .contactId = given(r.contactId),
                                               .contactName = given(r.name)});
        _bloc->add(UpdateCanSendMessage{false});
    } else if (s.isNewThread && _pendingRecipientPhone) {
        // Chosen, and not yet shown by the holder.
        beginPreviousLoad();
        const auto given = [](const std::string& v) {
            return v.empty() ? std::nullopt : std::optional<std::string>(v);
        };
        _bloc->add(CreateChannelAndSendMessage{.message = message,
                                               .toPhoneNumber = *_pendingRecipientPhone,
                                               .contactId = given(_pendingRecipientContactId),
                                               .contactName = given(_pendingRecipientName)});
        _bloc->add(UpdateCanSendMessage{false});
    } else {
        return false;
    }
    textEdited(QString());
    return true;
}

bool ConversationFace::chooseNumber(const QString& text) {
    if (!_bloc || !_bloc->state().isNewThread)
        return false;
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
    setRecipient(local ? local->id : "", local ? local->name : "", typed, "", "");
    return true;
}

bool ConversationFace::commitTypedNumber(const QString& text) {
    if (!_bloc || !_bloc->state().isNewThread || recipientChosen() ||
        !isWholeNumber(ascii::trim(text.toStdString())))
        return false;
    return chooseNumber(text);
}

void ConversationFace::setRecipient(std::string contactId, std::string name, std::string phone,
                                    std::string pickedId, std::string pickedName) {
    const int64_t seq = ++_recipientSeq;
    ++_searchSeq;  // a search still running offers nothing now
    _searchingContacts = false;
    _suggestionChips.clear();
    _suggestions.setRows({});
    _pendingRecipientPhone = phone;
    _pendingRecipientContactId = contactId;
    _pendingRecipientName = name;
    beginPreviousLoad();
    SetRecipient sent{.contactId = std::move(contactId),
                      .name = std::move(name),
                      .phoneNumber = std::move(phone),
                      .pickedContactId = std::move(pickedId),
                      .pickedName = std::move(pickedName)};
    Log::d("[_onRecipientChanged] \u2192 SetRecipient (immediate) contactId=" + sent.contactId);
    _bloc->add(sent);
    Q_EMIT stateChanged();
    (void)refineRecipient(std::move(sent), seq);
}

QCoro::Task<> ConversationFace::refineRecipient(SetRecipient sent, int64_t seq) {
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
    if (!better)
        better = messages::localContactFor(_contactCache, _scope->storedThreads(), phone);
    if (seq != _recipientSeq || !_bloc) {
        Log::p("[MessagesPage] recipient check dropped: the recipient changed");
        co_return;
    }
    if (!better || (better->id == sent.contactId && better->name == sent.name))
        co_return;
    _pendingRecipientContactId = better->id;
    _pendingRecipientName = better->name;
    Log::d("[_onRecipientChanged] \u2192 SetRecipient (refined) contactId=" + better->id);
    _bloc->add(SetRecipient{.contactId = better->id,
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
    (void)findSuggestions(query, seq);
}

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
    if (!failed)
        _contactCache = std::move(suggestions.kept);  // the last search to finish wins
    if (seq != _searchSeq)
        co_return;  // the text changed since: its own search shows
    _searchingContacts = false;
    std::vector<history::Row> rows;
    for (size_t i = 0; i < suggestions.chips.size(); ++i) {
        const auto& chip = suggestions.chips[i];
        history::Row row;
        row["key"] = QString::number(i);
        row["title"] = qtext(chip.title);
        row["number"] = qtext(
            chip.subtitle.empty() ? "" : PhoneNumberFormatter::formatPhoneNumber(chip.subtitle));
        row["label"] = qtext(chip.typeEntityLabel());
        row["initials"] = initialsOf(chip);
        rows.push_back(std::move(row));
    }
    _suggestionChips = failed ? std::vector<messages::RecipientChip>{} : suggestions.chips;
    _suggestions.setRows(failed ? std::vector<history::Row>{} : std::move(rows));
    Q_EMIT stateChanged();
}

void ConversationFace::pickSuggestion(const QString& key) {
    bool ok = false;
    const auto index = size_t(key.toULongLong(&ok));
    if (!_bloc || !ok || index >= _suggestionChips.size())
        return;
    const auto chip = _suggestionChips[index];
    _recipientError.clear();
    setRecipient(chip.id, chip.title, chip.subtitle, chip.id, chip.title);
}

void ConversationFace::clearRecipient() {
    ++_recipientSeq;
    _contactCache.clear();
    _pendingRecipientPhone.reset();
    _pendingRecipientContactId.clear();
    _pendingRecipientName.clear();
    _recipientError.clear();
    if (_bloc)
        _bloc->add(ClearRecipient{});
    Q_EMIT stateChanged();
}

void ConversationFace::chooseThread(const QString& key) {
    if (_bloc)
        _bloc->add(ChooseRecipientThread{key.toStdString()});
}

void ConversationFace::resend(const QString& key) {
    if (_bloc)
        _bloc->add(ResendMessage{key.toStdString()});
}

void ConversationFace::loadMore() {
    if (_bloc)
        _bloc->add(LoadMoreMessages{});
}

void ConversationFace::tapped(const QString& key) {
    if (!_bloc || _bloc->state().selectedMessageIds.empty())
        return;  // outside selection a tap does nothing
    if (const SmsMessage* m = findMessage(key.toStdString()))
        _bloc->add(SelectMessage{*m});
}

void ConversationFace::clearSelection() {
    if (_bloc)
        _bloc->add(ClearSelection{});
}

void ConversationFace::openMenu(const QString& key) {
    if (!findMessage(key.toStdString()))
        return;
    _menuKey = key.toStdString();
    _menuDismissable = false;
    _waits->run(kMenuGuardWait, kMenuDismissGuard, [this] { _menuDismissable = true; });
    Q_EMIT stateChanged();
}

void ConversationFace::closeMenu() {
    _menuKey.clear();
    if (_waits)
        _waits->cancel(kMenuGuardWait);
    Q_EMIT stateChanged();
}

void ConversationFace::backdropTapped() {
    if (_menuDismissable)
        closeMenu();
}

void ConversationFace::chooseAction(const QString& action) {
    const SmsMessage* m = findMessage(_menuKey);
    if (!m)
        return closeMenu();
    const SmsMessage message = *m;
    closeMenu();
    if (action == QLatin1String("Copy")) {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(qtext(message.message));
        if (_scope->hooks().toast)
            _scope->hooks().toast("Copied to clipboard");
    } else if (action == QLatin1String("Mark Unread")) {
        Log::d("[MarkUnread] context menu tapped: messageId=\"" + message.messageId + "\"");
        _bloc->add(MarkMessagesUnread{{message.messageId}});
    } else if (action == QLatin1String("Select & Delete")) {
        _bloc->add(SelectMessage{message});
    } else if (action == QLatin1String("Delete")) {
        _dialog = Dialog::message;
        _dialogMessageId = message.messageId;
        Q_EMIT stateChanged();
    }
}

void ConversationFace::react(const QString& emoji) {
    const std::string id = _menuKey;
    closeMenu();
    if (_bloc && findMessage(id))
        _bloc->add(ReactToMessage{id, emoji.toStdString()});
}

void ConversationFace::reactionTapped(const QString& key, int index) {
    const SmsMessage* m = findMessage(key.toStdString());
    if (!m || index < 0 || size_t(index) >= m->reactions.size())
        return;
    // The bubble shows this side's badges in stored order, the other side's mirrored.
    const auto& s = _bloc->state();
    const bool own =
        smsMessageIsOwn(*m, s.agentInfo ? s.agentInfo->userId : std::nullopt, s.currentUserId);
    const size_t at = own ? size_t(index) : m->reactions.size() - 1 - size_t(index);
    const auto& reaction = m->reactions[at];
    _attribution = {reaction.e, messages::reactionAttribution(*m, reaction, s)};
    Q_EMIT stateChanged();
}

bool ConversationFace::takeReactionAnimation(const QString& reactionKey) {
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
    if (_lastCallTap && now - *_lastCallTap < kCallRepeatGuard) {
        Log::p("[MessagesPage] call tap within 5 s of the last one ignored");
        return;  // an ignored tap does not extend the guard
    }
    _lastCallTap = now;
    const auto& t = *_bloc->state().currentThread;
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
    if (_waits)
        _waits->cancel(kSearchWait);
    if (_bloc)
        _bloc->add(ClearMessageSearch{});
    Q_EMIT stateChanged();
}

void ConversationFace::searchEdited(const QString& text) {
    if (!_bloc)
        return;
    _waits->cancel(kSearchWait);
    const std::string query = text.trimmed().toStdString();
    if (query.empty())
        return _bloc->add(ClearMessageSearch{});
    _waits->run(kSearchWait, kSearchDelay, [this, query] { _bloc->add(SearchMessages{query}); });
}

void ConversationFace::askAddContact() {
    if (!addContactShown())
        return;
    const auto& hooks = _scope->hooks();
    _crmOffered = hooks.crmEntities && hooks.openCrmLink && hooks.crmContactsAllowed &&
                  hooks.crmContactsAllowed();
    _addContactAsked = true;
    Q_EMIT stateChanged();
}

void ConversationFace::addInCrm() {
    if (!_addContactAsked || !_crmOffered)
        return;
    _addContactAsked = false;
    _crmSheetOpen = true;
    retryCrm();
}

void ConversationFace::retryCrm() {
    if (!_crmSheetOpen)
        return;
    _crmStatus = QStringLiteral("loading");
    _crmLinks.clear();
    _crmEntities.setRows({});
    Q_EMIT stateChanged();
    loadCrmEntities(++_crmSeq);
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
    if (!self || seq != _crmSeq || !_crmSheetOpen)
        co_return;  // closed, or asked again, meanwhile
    std::vector<history::Row> rows;
    for (const auto& entity : found) {
        const std::string name = ascii::trim(entity.name.value_or(""));
        const std::string url = ascii::trim(entity.url.value_or(""));
        // Only a web address opens: anything else could start a program on this machine.
        if (name.empty() || !link_values::isWebAddress(url))
            continue;
        history::Row row;
        row["key"] = QString::number(rows.size());
        row["title"] = qtext(name);
        rows.push_back(std::move(row));
        _crmLinks.push_back(url);
    }
    _crmStatus = failed         ? QStringLiteral("error")
                 : rows.empty() ? QStringLiteral("empty")
                                : QStringLiteral("list");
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
    ++_crmSeq;
    Q_EMIT stateChanged();
}

void ConversationFace::cancelAddContact() {
    _addContactAsked = false;
    Q_EMIT stateChanged();
}

void ConversationFace::createContact() {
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
        _bloc->add(ToggleEmojiPicker{});
}

void ConversationFace::closeEmojiPicker() {
    if (_bloc && _bloc->state().showEmojiPicker)
        _bloc->add(ToggleEmojiPicker{});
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
                _errorNonceAtDelete = s.errorNonce;
                _scope->threads().tombstoneThread(s.currentThread->id);
            }
            _bloc->add(DeleteConversation{});
            break;
        }
        case Dialog::message:
            _bloc->add(DeleteMessages{{messageId}});
            break;
        case Dialog::selected:
            _bloc->add(DeleteSelectedMessages{});
            break;
        case Dialog::none:
            break;
    }
}

void ConversationFace::back() {
    if (!_bloc)
        return leave();
    const auto& s = _bloc->state();
    if (s.isNewThread)
        return leave();
    if (!s.selectedMessageIds.empty())
        return clearSelection();
    if (s.showUnreadOnly)
        return _bloc->add(FilterUnreadMessages{});
    leave();
}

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
        return _bloc->add(FilterUnreadMessages{});
    if (_searchOpen)
        return closeSearch();
    leave();
}

void ConversationFace::resumed() {
    if (!_bloc || !_bloc->state().currentThread)
        return;
    const auto& s = _bloc->state();
    _bloc->add(InitMessages{
        .thread = *s.currentThread,
        .searchQuery = s.searchQuery.empty() ? std::nullopt : std::optional(s.searchQuery)});
}

}  // namespace vennari
