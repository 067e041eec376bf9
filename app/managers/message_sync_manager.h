// MessageSyncManager: brings the local SMS store up to date right after sign-in (one full thread
// synchronisation, the "eager sync") without losing the channel messages the real-time feed
// pushes meanwhile: they are queued and stored once the synchronisation has rewritten the
// threads (or failed). It also keeps when each thread's unread state was cleared, tells the
// conversation open on screen (the messages feature keeps it), and prepares a conversation that
// opens from a notification.
//
// The message repository itself belongs to the messages feature, which installs it; what the
// synchronisation needs of it is MessageSyncRepository. Process-wide, created on first use; UI
// thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/core/state/subscription.h"
#include "app/graphql/generated/schema_types.h"
#include "app/managers/open_conversation_port.h"
#include "platform/clock/clock.h"

namespace vennari {

template <class T>
class BroadcastStream;

// What the synchronisation uses of the message repository. Futures fail by throwing.
class MessageSyncRepository {
public:
    struct PlaceholderThread {
        std::string id;
        std::string name;
        int64_t unreadCount = 1;
        std::string updatedAt;
        std::string lastMessage;
        std::string phoneNumber;
    };
    virtual ~MessageSyncRepository() = default;
    virtual QCoro::Task<> syncAllThreads() = 0;
    // Fetches the thread of a number from the service and stores it when there is one.
    virtual QCoro::Task<> findThreadByNumber(std::string phoneNumber) = 0;
    virtual QCoro::Task<> getThreadMessages(std::string threadId, int limit) = 0;
    virtual QCoro::Task<> updateUnreadCount(std::string threadId, int64_t count) = 0;
    virtual QCoro::Task<> updateReadStatus(std::string threadId,
                                           std::vector<std::string> messageIds, bool read) = 0;
    // The pushed message, converted, in the local store.
    virtual QCoro::Task<> saveMessageLocally(graphql::PublishChannelMessageResult event,
                                             std::string conversationId) = 0;
    virtual QCoro::Task<> saveThreadLocally(PlaceholderThread thread) = 0;
    virtual bool hasLocalThread(const std::string& threadId) = 0;
    virtual bool hasLocalMessage(const std::string& threadId, const std::string& messageId) = 0;
};

class MessageSyncManager {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        // Built once, on first need; none: the messages feature has not installed one.
        std::function<std::shared_ptr<MessageSyncRepository>()> repositoryFactory;
        // The real-time feed's channel messages (SubscriptionManager.messageStream).
        BroadcastStream<graphql::PublishChannelMessageResult>* messageStream = nullptr;
        // The conversation open on screen; null: the messages feature's, through its port.
        OpenConversationReader openConversation;
    };

    static MessageSyncManager& instance();
    static void setInstanceForTesting(std::unique_ptr<MessageSyncManager> manager);
    static std::unique_ptr<MessageSyncManager> create(Dependencies dependencies);
    // The messages feature installs its repository's factory at start-up.
    static void setRepositoryFactory(
        std::function<std::shared_ptr<MessageSyncRepository>()> factory);
    ~MessageSyncManager();

    QCoro::Task<> performEagerSync();
    QCoro::Task<> prefetchConversationForOpen(std::string threadId,
                                              std::optional<std::string> messageId);
    void clearUnreadForOpenedConversation(const std::string& threadId,
                                          const std::optional<std::string>& messageId);
    void noteUnreadCleared(const std::string& threadId);
    void noteUnreadRestored(const std::string& threadId);
    std::optional<WallTime> unreadClearedAt(const std::string& threadId) const;
    void reset();

    // The conversation open on screen.
    std::optional<std::string> activeThreadId() const;

    bool eagerSyncDone() const { return _eagerSyncDone; }
    bool eagerSyncRunning() const { return _eagerSyncRunning; }
    size_t queuedMessages() const { return _queuedMessages.size(); }

    // The conversation a pushed channel message belongs to: its channel, else its thread's
    // top message id; none when neither is there or both are empty. The same rule as the
    // messages' reader of the feed (IncomingSms::conversationOf), which this layer cannot reach.
    static std::optional<std::string> conversationIdFromChannelMessageEvent(
        const graphql::PublishChannelMessageResult& event);

private:
    explicit MessageSyncManager(Dependencies dependencies);
    Clock& clock() const;
    bool ensureRepository();
    QCoro::Task<> flushQueuedMessages();
    QCoro::Task<> persistIncomingMessage(graphql::PublishChannelMessageResult event);
    void listenToMessages();

    Dependencies _deps;
    bool _eagerSyncDone = false;
    bool _eagerSyncRunning = false;
    std::vector<graphql::PublishChannelMessageResult> _queuedMessages;
    Subscription _messageSubscription;
    std::shared_ptr<MessageSyncRepository> _repository;
    std::map<std::string, WallTime> _unreadClearedAt;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
