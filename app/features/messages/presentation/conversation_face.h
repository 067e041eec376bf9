// QML face of the conversation page: one visit's SMS conversation holder, made through the
// MessagesScope when QML completes the face and opened from the route's inputs (a thread, or a
// new message with its recipient), closed when the page goes. It shows the holder's state as
// the message list model, the header's texts, the composer's counter and send state, the
// 160-character warning, the context menu of one message, the selection and the delete
// questions; errors come once each as errorShown. It also registers the conversation on screen
// with the real-time service while it shows one. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <qcoro/qcorotask.h>
#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/debouncer.h"
#include "app/core/state/owned_holder.h"
#include "app/core/state/scoped_face.h"
#include "app/features/messages/presentation/conversation_model.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/features/messages/presentation/recipient_suggestions.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class SmsMessagesBloc;
struct SmsMessagesState;
struct SetRecipientEvent;

class ConversationFace : public vennari::ScopedFace, public vennari::ScopeOf<MessagesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Conversation)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // The header's mode.
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged)
    // What the message area shows: ListStatus.Loading, ListStatus.Error or ListStatus.List.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    // Tells one shown content from another: "msg-area-loading", "msg-area-error", or
    // "msg-area-list-" with the thread's id and "-empty" or "-full"; a new name cross-fades.
    Q_PROPERTY(QString areaKey READ areaKey NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // A new message's recipient: chosen or not, its name or number and the number under it,
    // and why a typed recipient was refused (empty when it was not).
    Q_PROPERTY(bool recipientChosen READ recipientChosen NOTIFY stateChanged)
    Q_PROPERTY(QString recipientTitle READ recipientTitle NOTIFY stateChanged)
    Q_PROPERTY(QString recipientSubtitle READ recipientSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString recipientError READ recipientError NOTIFY stateChanged)
    // The conversations that share the chosen number, while the page asks which to open.
    Q_PROPERTY(QAbstractListModel* threadChoices READ threadChoices CONSTANT)
    Q_PROPERTY(bool askingThread READ askingThread NOTIFY stateChanged)
    // A new message turning into the number's earlier conversation: the card while it loads,
    // then the banner once it has; the notice when that conversation is another contact's
    // (with the conversation's name, number and initials).
    Q_PROPERTY(bool previousLoading READ previousLoading NOTIFY stateChanged)
    Q_PROPERTY(bool previousLoaded READ previousLoaded NOTIFY stateChanged)
    Q_PROPERTY(bool differentContact READ differentContact NOTIFY stateChanged)
    Q_PROPERTY(QString differentName READ differentName NOTIFY stateChanged)
    Q_PROPERTY(QString differentNumber READ differentNumber NOTIFY stateChanged)
    Q_PROPERTY(QString differentInitials READ differentInitials NOTIFY stateChanged)
    // The error bar's text; empty while none shows.
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // The title chip's avatar, and whether a tap on it opens the conversation's contact.
    Q_PROPERTY(QString titleInitials READ titleInitials NOTIFY stateChanged)
    Q_PROPERTY(bool titleOpensContact READ titleOpensContact NOTIFY stateChanged)
    Q_PROPERTY(bool showComposer READ showComposer NOTIFY stateChanged)
    // While the search bar is open and empty the composer keeps its place, unseen.
    Q_PROPERTY(bool composerFaded READ composerFaded NOTIFY stateChanged)
    // The text a new conversation was opened with, for the composer to start from.
    Q_PROPERTY(QString draft READ draft NOTIFY draftOffered)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY stateChanged)
    Q_PROPERTY(bool limitWarning READ limitWarning NOTIFY stateChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY stateChanged)
    // The open confirmation; both empty while none is asked.
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY stateChanged)
    Q_PROPERTY(QString dialogText READ dialogText NOTIFY stateChanged)
    // The context menu of one message: its key (empty while closed), its actions in order
    // (MenuAction values; menuActionText names each), the emoji offered and the user's own
    // reaction among them.
    Q_PROPERTY(QString menuKey READ menuKey NOTIFY stateChanged)
    Q_PROPERTY(bool menuOwn READ menuOwn NOTIFY stateChanged)
    Q_PROPERTY(QVariantList menuActions READ menuActions NOTIFY stateChanged)
    Q_PROPERTY(QStringList menuEmoji READ menuEmoji CONSTANT)
    Q_PROPERTY(QString menuCurrentEmoji READ menuCurrentEmoji NOTIFY stateChanged)
    // The copy of the message's bubble the menu keeps in place: its text and time.
    Q_PROPERTY(QString menuText READ menuText NOTIFY stateChanged)
    Q_PROPERTY(QString menuTime READ menuTime NOTIFY stateChanged)
    // The card naming who gave the tapped reaction badge: its emoji, the name and whether it is
    // this user's (all empty while no card shows).
    Q_PROPERTY(QString attributionEmoji READ attributionEmoji NOTIFY stateChanged)
    Q_PROPERTY(QString attributionName READ attributionName NOTIFY stateChanged)
    Q_PROPERTY(bool attributionMine READ attributionMine NOTIFY stateChanged)
    // The header's Call action: shown for a contact's or a bare number's conversation, enabled
    // once a number of at least 7 digits is known, with its tooltip.
    Q_PROPERTY(bool callShown READ callShown NOTIFY stateChanged)
    Q_PROPERTY(bool callEnabled READ callEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString callTooltip READ callTooltip NOTIFY stateChanged)
    // The conversation's search bar: open or not, and "Found n results" (empty without hits).
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY stateChanged)
    Q_PROPERTY(bool searchCountShown READ searchCountShown NOTIFY stateChanged)
    Q_PROPERTY(QString searchCount READ searchCount NOTIFY stateChanged)
    // A finished search of the open bar found nothing: "No results found" in place of the list.
    Q_PROPERTY(bool noResults READ noResults NOTIFY stateChanged)
    // The query the holder searches for, for the search field to start from.
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY stateChanged)
    // The header's Add contact (a bare number's conversation without contact) and its sheet.
    Q_PROPERTY(bool addContactShown READ addContactShown NOTIFY stateChanged)
    Q_PROPERTY(bool addContactAsked READ addContactAsked NOTIFY stateChanged)
    // The sheet's "Add contact in CRM" (offered while the user's plan and rights have CRM
    // contacts), and its own sheet: open or not, what its area shows (Loading, Error, Empty, List),
    // and the CRM's kinds of contact, each opening the CRM's form for it (role title).
    Q_PROPERTY(bool crmOffered READ crmOffered NOTIFY stateChanged)
    Q_PROPERTY(bool crmSheetOpen READ crmSheetOpen NOTIFY stateChanged)
    Q_PROPERTY(vennari::ListStatus::Value crmStatus READ crmStatus NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* crmEntities READ crmEntities CONSTANT)
    // The emoji picker under the composer.
    Q_PROPERTY(bool emojiPickerOpen READ emojiPickerOpen NOTIFY stateChanged)
    // A new message's contact suggestions for the typed text (title, number, label) and whether
    // a search for them runs.
    // (roles title, number, label, initials)
    Q_PROPERTY(QAbstractListModel* suggestions READ suggestions CONSTANT)
    Q_PROPERTY(bool searchingContacts READ searchingContacts NOTIFY stateChanged)
public:
    // A thread's messages, a new message's recipient and text, or messages being selected.
    enum Mode { Conversation, NewMessage, Selection };
    Q_ENUM(Mode)
    // An action of a message's context menu.
    enum MenuAction { MenuCopy, MenuMarkUnread, MenuSelectAndDelete, MenuDelete };
    Q_ENUM(MenuAction)
    explicit ConversationFace(QObject* parent = nullptr);
    ~ConversationFace() override;
    void build(MessagesScope& scope) override;

    QAbstractListModel* model() { return &_model; }
    Mode mode() const;
    ListStatus::Value status() const;
    QString areaKey() const;
    QString errorText() const;
    QString notice() const { return QString::fromStdString(_notice); }
    bool previousLoading() const { return _previousLoading; }
    bool previousLoaded() const { return _previousLoaded; }
    bool differentContact() const { return _different.has_value(); }
    QString differentName() const;
    QString differentNumber() const;
    QString differentInitials() const;
    bool recipientChosen() const;
    QString recipientTitle() const;
    QString recipientSubtitle() const;
    QString recipientError() const { return QString::fromStdString(_recipientError); }
    QAbstractListModel* threadChoices() { return &_threadChoices; }
    bool askingThread() const { return _threadChoices.count() > 0; }
    QString title() const;
    QString subtitle() const;
    QString titleInitials() const;
    bool titleOpensContact() const;
    bool showComposer() const;
    bool composerFaded() const;
    bool noResults() const;
    bool canSend() const;
    QString counter() const;
    bool limitWarning() const { return _limitWarning; }
    QString selectedText() const;
    QString dialogTitle() const;
    QString dialogText() const;
    QString menuKey() const { return QString::fromStdString(_menuKey); }
    bool menuOwn() const;
    QVariantList menuActions() const;
    // "Copy", "Mark Unread", "Select & Delete" or "Delete".
    Q_INVOKABLE QString menuActionText(int action) const;
    QStringList menuEmoji() const;
    QString menuCurrentEmoji() const;
    QString menuText() const;
    QString menuTime() const;
    QString attributionEmoji() const { return QString::fromStdString(_attribution.first); }
    QString attributionName() const { return QString::fromStdString(_attribution.second.name); }
    bool attributionMine() const { return _attribution.second.mine; }
    bool callShown() const;
    bool callEnabled() const { return !callNumber().empty(); }
    QString callTooltip() const;
    bool searchOpen() const { return _searchOpen; }
    bool searchCountShown() const;
    QString searchCount() const;
    QString searchQuery() const;
    bool emojiPickerOpen() const;
    bool addContactShown() const;
    bool addContactAsked() const { return _addContactAsked; }
    bool crmOffered() const { return _crmOffered; }
    bool crmSheetOpen() const { return _crmSheetOpen; }
    ListStatus::Value crmStatus() const { return _crmStatus; }
    QAbstractListModel* crmEntities() { return &_crmEntities; }
    QAbstractListModel* suggestions() { return &_suggestions; }
    bool searchingContacts() const { return _searchingContacts; }

    // Every edit of the composer: the send state, the counter and the 160-character warning.
    Q_INVOKABLE void textEdited(const QString& text);
    // Enter or the send button: true when the text went (the view then empties the composer).
    Q_INVOKABLE bool send(const QString& text);
    Q_INVOKABLE void resend(const QString& key);
    // Enter in the recipient field: a whole number becomes the recipient; false, with the
    // reason in recipientError, when the text is not one.
    Q_INVOKABLE bool chooseNumber(const QString& text);
    // The recipient field lost the focus: a whole number becomes the recipient, any other text
    // stays (no reason given, the user may be picking a suggestion).
    Q_INVOKABLE bool commitTypedNumber(const QString& text);
    Q_INVOKABLE void clearRecipient();
    // Every edit of the recipient field: three characters or more search the contacts.
    Q_INVOKABLE void recipientTyped(const QString& text);
    // A suggestion chosen: its contact and number become the recipient.
    Q_INVOKABLE void pickSuggestion(const QString& key);
    // The answer to the question which conversation of the number to open.
    Q_INVOKABLE void chooseThread(const QString& key);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void closeLimitWarning();
    // A tap on a bubble or its selection circle: toggles it while messages are selected.
    Q_INVOKABLE void tapped(const QString& key);
    Q_INVOKABLE void clearSelection();
    // A long press, right-click or Control-click on a bubble.
    Q_INVOKABLE void openMenu(const QString& key);
    Q_INVOKABLE void closeMenu();
    // A tap on the menu's backdrop: it closes the menu once the menu has been open for 300 ms,
    // so the press that opened it cannot close it.
    Q_INVOKABLE void backdropTapped();
    // `action`: a MenuAction.
    Q_INVOKABLE void chooseAction(int action);
    Q_INVOKABLE void react(const QString& emoji);
    // A tap on the message's reaction badge at `index` (in the order the bubble shows them).
    Q_INVOKABLE void reactionTapped(const QString& key, int index);
    Q_INVOKABLE void closeAttribution();
    // A badge is drawn for the first time: true, once, when its reaction came while the
    // conversation showed (the badge then pops in).
    Q_INVOKABLE bool takeReactionAnimation(const QString& reactionKey);
    Q_INVOKABLE void askDeleteConversation();
    // The header's Call: one call per 5 s however often it is tapped.
    Q_INVOKABLE void callTapped();
    // The header's Search opens the bar, or closes it and drops the search.
    Q_INVOKABLE void toggleSearch();
    // Every edit of the search field: a pause of 250 ms searches; emptied, the search goes.
    Q_INVOKABLE void searchEdited(const QString& text);
    Q_INVOKABLE void closeSearch();
    // The title chip: the conversation's contact opens.
    Q_INVOKABLE void openContact();
    Q_INVOKABLE void askAddContact();
    // "Create new contact": the contact form opens for the conversation's number.
    Q_INVOKABLE void createContact();
    Q_INVOKABLE void cancelAddContact();
    // "Add contact in CRM": the sheet closes and the CRM's sheet opens, asking the service for
    // the CRM's kinds of contact (again with retryCrm after a failure).
    Q_INVOKABLE void addInCrm();
    Q_INVOKABLE void retryCrm();
    // A kind chosen: the CRM's form for it opens in the desktop's browser.
    Q_INVOKABLE void chooseCrmEntity(const QString& key);
    Q_INVOKABLE void closeCrmSheet();
    // The composer's emoji button opens and closes the picker; a tap elsewhere closes it.
    Q_INVOKABLE void toggleEmojiPicker();
    Q_INVOKABLE void closeEmojiPicker();
    Q_INVOKABLE void askDeleteSelected();
    Q_INVOKABLE void confirmDialog();
    Q_INVOKABLE void cancelDialog();
    // The header's back action, and the Escape key: one layer at a time, then the page goes.
    Q_INVOKABLE void back();
    Q_INVOKABLE void escapePressed();
    // The application came back to the foreground: the open conversation reloads.
    Q_INVOKABLE void resumed();

    QString draft() const { return _draft; }

signals:
    // The list should move to its newest message: after this side sent one or a new message
    // came (scrollToNewest), or at once when the first messages arrive (jumpToNewest).
    void scrollToNewest();
    void jumpToNewest();
    // The list should bring the model's row to the middle of its view (a link's or a
    // notification's message, the search hit).
    void scrollToRow(int row);
    void draftOffered();

private:
    enum class Dialog { none, conversation, message, selected };
    // Sends the route's opening event.
    void open();
    void show(const SmsMessagesState& state);
    void leave();
    // What counts as new in a state (messages, reactions); a thread switch seeds it anew.
    void watch(const SmsMessagesState& state);
    // The scrolling rules and the in-conversation cue, for each state shown.
    void follow(const SmsMessagesState& state);
    void playCue(const SmsMessage& message, const SmsMessagesState& state);
    // The previous-conversation cues of a new message, and the different-contact notice.
    void cue(const SmsMessagesState& state);
    void beginPreviousLoad();
    void clearPreviousLoad();
    void previousConversationLoaded();
    void showDifferentContact(const std::optional<Thread>& thread);
    const SmsMessage* findMessage(const std::string& id) const;
    bool hidden(const std::string& text);
    QCoro::Task<> findSuggestions(std::string query, int64_t seq);
    QCoro::Task<> loadCrmEntities(int64_t seq);
    // Sends the recipient at once, then checks it once more (the number's default contact at
    // the service) and sends the better contact when it differs.
    void setRecipient(std::string contactId, std::string name, std::string phone,
                      std::string pickedId, std::string pickedName);
    QCoro::Task<> refineRecipient(SetRecipientEvent sent, int64_t seq);
    // The number the header's Call dials; empty while none of at least 7 digits is known.
    std::string callNumber() const;

    messages::ConversationModel _model;
    RowListModel _threadChoices;
    std::unordered_map<std::string, bool> _hiddenTexts;
    size_t _textLength = 0;
    bool _limitWarning = false;
    bool _left = false;
    Dialog _dialog = Dialog::none;
    std::string _dialogMessageId;
    std::string _menuKey;
    bool _menuDismissable = false;
    std::optional<std::string> _pendingDeletedThreadId;
    int64_t _errorNonceAtDelete = 0;
    std::optional<std::string> _lastError;
    std::string _notice;
    std::string _recipientError;
    // The recipient chosen while the holder has not shown it yet (sending uses it).
    std::optional<std::string> _pendingRecipientPhone;
    std::string _pendingRecipientContactId;
    std::string _pendingRecipientName;
    RowListModel _suggestions;
    std::vector<messages::RecipientChip> _suggestionChips;
    std::vector<graphql::Contact> _contactCache;
    bool _searchingContacts = false;
    int64_t _searchSeq = 0;
    // Raised by every choice and removal of the recipient: a check that finishes under another
    // value belongs to a recipient no longer chosen.
    int64_t _recipientSeq = 0;
    int64_t _lastErrorNonce = 0;
    QMetaObject::Connection _appState;
    bool _searchOpen = false;
    bool _addContactAsked = false;
    bool _crmOffered = false;
    bool _crmSheetOpen = false;
    ListStatus::Value _crmStatus = ListStatus::None;
    RowListModel _crmEntities;
    std::vector<std::string> _crmLinks;  // each kind's form, by row
    // Raised by every load and by closing the sheet: an answer under another value is dropped.
    int64_t _crmSeq = 0;
    // The thread whose header opened the contact form, until the form saves a contact.
    std::string _contactFormThread;
    std::optional<WallTime> _lastCallTap;
    QString _draft;
    // The conversation the bookkeeping below belongs to; a switch seeds it anew, so nothing
    // already in the new conversation counts as new.
    std::optional<std::string> _followedThreadId;
    // The newest message the new-message rule has handled, and every message seen on the page.
    std::optional<std::string> _lastMessageId;
    std::unordered_set<std::string> _knownMessageIds;
    // The reaction keys shown so far, and those whose badge has not popped in yet.
    std::unordered_set<std::string> _knownReactionKeys;
    std::unordered_set<std::string> _animatingReactionKeys;
    ChunkedList<SmsMessage> _reactionsSeen;  // the messages the two sets were worked out from
    // The search hit last scrolled to (query, hit index, hit count).
    std::string _scrolledSearch;
    // The stored company of the conversation's contact, read once per contact.
    mutable std::optional<std::pair<std::string, std::string>> _company;
    // The shown attribution card's emoji and name.
    std::pair<std::string, messages::ReactionAttribution> _attribution;
    bool _previousLoading = false;
    bool _previousLoaded = false;
    // The conversation the different-contact notice shows (and last showed for).
    std::optional<Thread> _different;
    std::optional<std::string> _differentShownFor;
    bool _wasNewThread = false;
    bool _stateRecipientChosen = false;
    // Last: it closes the holder before the face's other members go.
    OwnedHolder<SmsMessagesBloc> _bloc;
};

}  // namespace vennari
