// SmsMessagesBloc: the state holder of one SMS conversation, or of a new message that has no
// conversation yet. The conversation route makes one per visit of the page and closes it when
// the page goes. It shows stored rows first, then the newest page from the service, then pages
// through the rest of the history; it sends with optimistic rows, folds reactions, keeps read
// marks, deletes, and follows live messages and the service's deletions.
//
// UI thread only. Owns its repository, use cases and subscriptions; handlers run as tasks of
// their own and interleave at their awaits, re-reading the state after each.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/messages/bloc/sms_messages_state.h"
#include "app/features/messages/data/incoming_sms.h"
#include "app/features/messages/data/message_feed_events.h"
#include "app/features/messages/data/use_cases/message_use_cases.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class Clock;
class MessageLocalDataSourceImpl;
class MessageSyncPort;
class SubscriptionManager;

// Events, named as commands or facts.
struct InitMessagesEvent {
    Thread thread;
    std::optional<std::string> searchQuery;
    std::optional<std::string> deepLinkStartDateInMs;
    std::optional<std::string> deepLinkEndDateInMs;
    std::optional<std::string> focusMessageId;
    bool loadedExistingConversation = false;
    bool loadedDifferentContact = false;
};
struct InitNewThreadEvent {
    std::optional<std::string> recipientContactId;
    std::optional<std::string> recipientName;
    std::optional<std::string> recipientPhoneNumber;
    bool hasRecipient() const {
        return (recipientPhoneNumber && !recipientPhoneNumber->empty()) ||
               (recipientContactId && !recipientContactId->empty());
    }
};
struct SetRecipientEvent {
    std::string contactId;
    std::string name;
    std::string phoneNumber;
    std::optional<std::string> pickedContactId;
    std::optional<std::string> pickedName;
};
struct ClearRecipientEvent {};
// The answer to recipientThreadChoices: the conversation to open.
struct ChooseRecipientThreadEvent {
    std::string threadId;
};
struct UpdateCurrentThreadContactEvent {
    std::string contactId;
    std::string contactName;
};
struct LoadMoreMessagesEvent {};
struct FilterUnreadMessagesEvent {};
struct SearchMessagesEvent {
    std::string query;
};
struct ClearMessageSearchEvent {};
struct MessagesChangedEvent {
    std::vector<SmsMessage> messages;
};
// What a change of the store added, changed and removed among the open thread's messages.
struct StoredMessagesChangedEvent {
    std::vector<SmsMessage> added;
    std::vector<SmsMessage> changed;
    std::vector<std::string> removedIds;
    size_t stored = 0;  // the thread's stored messages now
};
struct OnNewSmsReceivedMessagesEvent {
    IncomingSmsArrival arrival;
};
struct OnRemoteThreadDeletedMessagesEvent {
    std::string threadId;
};
struct OnRemoteMessagesDeletedMessagesEvent {
    std::string channelId;
    std::vector<std::string> messageIds;
};
struct ClearDeepLinkScrollTargetEvent {};
struct SendMessageEvent {
    std::string message;
};
struct CreateChannelAndSendMessageEvent {
    std::string message;
    std::string toPhoneNumber;
    std::optional<std::string> contactId;
    std::optional<std::string> contactName;
};
struct ResendMessageEvent {
    std::string messageId;
};
struct UpdateCanSendMessageEvent {
    bool canSend = false;
};
struct SetLimitWarningShownEvent {
    bool shown = false;
};
struct ToggleEmojiPickerEvent {};
struct ReactToMessageEvent {
    std::string messageId;
    std::string emoji;
};
struct MarkMessagesReadEvent {
    std::vector<std::string> messageIds;
};
struct MarkMessagesUnreadEvent {
    std::vector<std::string> messageIds;
};
struct UpdateUnreadCountEvent {};
struct SelectMessageEvent {
    SmsMessage message;
};
struct ClearSelectionEvent {};
struct CopySelectedMessagesEvent {};
struct DeleteSelectedMessagesEvent {};
struct DeleteMessagesEvent {
    std::vector<std::string> messageIds;
};
struct DeleteConversationEvent {};

struct SmsMessagesDeps {
    std::shared_ptr<MessageRepositoryImpl> repository;
    std::shared_ptr<MessageLocalDataSourceImpl> local;
    SubscriptionManager* subscriptions = nullptr;
    // The pushed messages' one reader and writer: the holder shows them, the store keeps them.
    std::shared_ptr<IncomingSms> incoming;
    MessageSyncPort* sync = nullptr;
    Clock* clock = nullptr;
    // The signed-in user's id at construction.
    std::function<std::optional<std::string>()> currentUserId;
    std::function<void(const std::string&)> setClipboard;
    // Over the process-wide store, service, subscription manager and message-sync facts; the
    // user id from the stored user, else the access token's claim.
    static SmsMessagesDeps standard();
};

class SmsMessagesBloc final : public Bloc<SmsMessagesState> {
public:
    explicit SmsMessagesBloc(SmsMessagesDeps deps = SmsMessagesDeps::standard());
    ~SmsMessagesBloc() override;
    void close() override;
    // The page is going: its conversation is no longer the one open on screen, while the holder
    // keeps its state for the page's last frames.
    void leaveConversation();

    // Process-wide: ids the user marked unread during this run of the application.
    static std::set<std::string>& sessionMarkedUnreadIds();

private:
    using Emit = Emitter<SmsMessagesState>;
    using St = SmsMessagesState;

    QCoro::Task<> onInitMessages(InitMessagesEvent e, Emit emit);
    QCoro::Task<> onInitNewThread(InitNewThreadEvent e, Emit emit);
    QCoro::Task<> onSetRecipient(SetRecipientEvent e, Emit emit);
    void onClearRecipient(ClearRecipientEvent e, Emit emit);
    void onChooseRecipientThread(ChooseRecipientThreadEvent e, Emit emit);
    void onUpdateCurrentThreadContact(UpdateCurrentThreadContactEvent e, Emit emit);
    QCoro::Task<> onLoadMoreMessages(LoadMoreMessagesEvent e, Emit emit);
    QCoro::Task<> onFilterUnreadMessages(FilterUnreadMessagesEvent e, Emit emit);
    QCoro::Task<> onSearchMessages(SearchMessagesEvent e, Emit emit);
    void onClearMessageSearch(ClearMessageSearchEvent e, Emit emit);
    void onMessagesChanged(MessagesChangedEvent e, Emit emit);
    void onStoredMessagesChanged(StoredMessagesChangedEvent e, Emit emit);
    // The displayed list made from every stored row of the thread and the rows still sending.
    void showStoredRows(std::vector<SmsMessage> rows, const Emit& emit);
    // A change applied to the displayed list where it lands, when that gives the list that
    // showStoredRows would; false when it cannot tell (a removal, a reaction text, a row out of
    // time order), and nothing was emitted.
    bool applyStoredChangesInPlace(const StoredMessagesChangedEvent& e, const Emit& emit);
    void onNewSmsReceived(OnNewSmsReceivedMessagesEvent e, Emit emit);
    void onRemoteThreadDeleted(OnRemoteThreadDeletedMessagesEvent e, Emit emit);
    void onRemoteMessagesDeleted(OnRemoteMessagesDeletedMessagesEvent e, Emit emit);
    void onClearDeepLinkScrollTarget(ClearDeepLinkScrollTargetEvent e, Emit emit);
    QCoro::Task<> onSendMessage(SendMessageEvent e, Emit emit);
    QCoro::Task<> onCreateChannelAndSendMessage(CreateChannelAndSendMessageEvent e, Emit emit);
    QCoro::Task<> onResendMessage(ResendMessageEvent e, Emit emit);
    void onToggleEmojiPicker(ToggleEmojiPickerEvent e, Emit emit);
    QCoro::Task<> onReactToMessage(ReactToMessageEvent e, Emit emit);
    void onMarkMessagesRead(MarkMessagesReadEvent e, Emit emit);
    QCoro::Task<> onMarkMessagesUnread(MarkMessagesUnreadEvent e, Emit emit);
    QCoro::Task<> onUpdateUnreadCount(UpdateUnreadCountEvent e, Emit emit);
    void onSelectMessage(SelectMessageEvent e, Emit emit);
    void onClearSelection(ClearSelectionEvent e, Emit emit);
    void onCopySelectedMessages(CopySelectedMessagesEvent e, Emit emit);
    QCoro::Task<> onDeleteSelectedMessages(DeleteSelectedMessagesEvent e, Emit emit);
    QCoro::Task<> onDeleteMessages(DeleteMessagesEvent e, Emit emit);
    QCoro::Task<> onDeleteConversation(DeleteConversationEvent e, Emit emit);

    // The list rules that read the held state (the rest are the domain's, message_list).
    std::vector<SmsMessage> preserveReactions(std::vector<SmsMessage> rows) const;
    // The current state without its message list, for handlers that replace the list: copying
    // a long conversation only to overwrite it would cost more than the rest of the update.
    SmsMessagesState stateWithoutMessages() const;
    std::vector<SmsMessage> applyLocalReadOverrides(std::vector<SmsMessage> rows) const;

    QCoro::Task<> syncFullHistory(int64_t generation, std::string threadId, Emit emit);
    QCoro::Task<> loadDeepLinkTarget(std::optional<std::string> startText,
                                     std::optional<std::string> endText, std::string threadId,
                                     Emit emit);
    void markNotificationFocus(const std::optional<std::string>& id, const Emit& emit);
    void autoMarkConversationAsRead();
    void sendReadStatusMutation(const std::string& threadId, std::vector<std::string> ids);
    QCoro::Task<> sendReadStatusInBackground(std::string threadId, std::vector<std::string> ids);
    // The first delivery is the rows the opening has just shown, unless `skipFirst` is false
    // (taken up again after a read that saved rows meanwhile).
    void subscribeToMessagesWatch(const std::string& threadId, bool skipFirst = true);
    void appendInboundMessage(SmsMessage message, const Emit& emit);
    QCoro::Task<> deleteMessagesOf(std::vector<std::string> ids, bool clearAll, Emit emit);
    QCoro::Task<std::optional<Thread>> resolveThread(std::string contactId, std::string phone,
                                                     bool logLines);
    // The stored threads of the contact, else every stored thread of the number.
    std::vector<Thread> findLocalThreads(const std::string& contactId, const std::string& phone);
    // The recipient's stored conversation; none, with `asked` set, when several have its
    // number: the state then asks which to open.
    std::optional<Thread> localThreadOf(const SetRecipientEvent& recipient, const Emit& emit,
                                        bool& asked);
    std::optional<std::string> viewerId() const;
    bool stale(int64_t generation, const std::string& threadId, const Emit& emit) const;
    // A failed request's state, unless the handler has ended: `change` made, and the error the
    // screen tells (the service's own text, else `fallback`), counted: a second try that fails
    // alike is told again.
    void showFailure(const Emit& emit, const std::string& failure, const std::string& fallback,
                     const std::function<void(St&)>& change = {});
    // A send or a retry of the row `messageId` that failed: the row marked failed, and the error.
    void showSendFailure(const Emit& emit, const std::string& failure,
                         const std::string& messageId);
    // A sent message the service answered without its author gets `author` and is stored again
    // with it; `what` names the send in the log line.
    void storeWithAuthor(SmsMessage& sent, std::string author, const char* what);

    SmsMessagesDeps _d;
    GetThreadMessagesUseCase _getMessages;
    SendMessageUseCase _send;
    CreateChannelSendMessageUseCase _createAndSend;
    DeleteMessagesUseCase _deleteMessages;
    DeleteThreadUseCase _deleteThread;
    UpdateReadStatusUseCase _updateReadStatus;
    UpdateUnreadCountUseCase _updateUnreadCount;
    FindThreadByNumberUseCase _findThreadByNumber;

    std::set<std::string> _visitStartMarkedUnreadIds;
    std::set<std::string> _autoMarkedReadIds;
    int64_t _loadGeneration = 0;
    // The recipient whose number matched several conversations, for the answer.
    std::optional<SetRecipientEvent> _choosingFor;
    // Raised by every recipient pick and removal: a resolution that finishes under another
    // value belongs to a recipient that is no longer chosen.
    int64_t _recipientGeneration = 0;
    // Left since it last opened a conversation: what arrives for it is no longer shown read.
    bool _left = false;
    Subscription _channelMessageSubscription;
    MessageFeedEvents _feedEvents;
    Subscription _messagesWatchSubscription;
    // The list does not follow the store row by row for now (a change was passed over while it
    // loaded, or the unread filter's page replaced it): the next change reads the whole thread.
    bool _readWholeThreadNext = false;
};

}  // namespace vennari
