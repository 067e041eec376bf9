// SmsThreadsBloc: the one application-wide state holder of the SMS conversation list. It keeps
// the list current from the store, from thread synchronisation and from real-time events, runs
// searches, paging and deletes, reports the unread total, keeps deleted threads out of every
// list for 30 seconds (tombstones), and fills the message store in the background after each
// load (one prefetch run at a time).
//
// UI thread only. Created by the root view for the life of the window; owns its repository, use
// cases, subscriptions and tombstone timers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/messages/data/incoming_sms.h"
#include "app/features/messages/data/message_feed_events.h"
#include "app/features/messages/data/use_cases/message_use_cases.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

namespace vennari {

class AppStorage;
class MessageLocalDataSourceImpl;
class SubscriptionManager;

enum class SmsThreadsStatus { initial, loading, loaded, error };

struct SmsThreadsState {
    SmsThreadsStatus status = SmsThreadsStatus::initial;
    std::vector<Thread> threads;
    int64_t totalUnreadCount = 0;
    bool isSearching = false;
    std::string searchQuery;
    bool isLoadingMore = false;
    bool hasNextPage = true;
    int64_t pageOffset = 0;
    std::optional<std::string> errorMessage;
    int64_t errorNonce = 0;
    bool operator==(const SmsThreadsState&) const = default;
};

struct LoadThreadsEvent {};
struct SyncThreadsEvent {};
struct SearchThreadsEvent {
    std::string query;
};
struct ClearSearchEvent {};
struct ThreadsChangedEvent {
    std::vector<Thread> threads;
};
struct LoadMoreThreadsEvent {};
struct BackgroundPrefetchMessagesEvent {};
// At sign-in: a first full message prefetch that began in an earlier run and never finished (the
// process was killed or closed) goes on now, without waiting for the list to be opened.
struct ResumeInterruptedMessageSyncEvent {};
struct DeleteThreadEvent {
    std::string threadId;
};
struct OnRemoteThreadDeletedEvent {
    std::string threadId;
};
struct OnRemoteMessagesDeletedEvent {
    std::string channelId;
    std::vector<std::string> messageIds;
};

// Whether full message history has been prefetched once (the sync-status record's flag).
class MessagesSyncedOnceFlag {
public:
    virtual ~MessagesSyncedOnceFlag() = default;
    virtual bool isSet() = 0;  // false on any failure
    virtual void set() = 0;    // may throw
};

struct SmsThreadsDeps {
    std::shared_ptr<MessageRepositoryImpl> repository;
    std::shared_ptr<MessageLocalDataSourceImpl> local;
    SubscriptionManager* subscriptions = nullptr;
    Clock* clock = nullptr;
    std::shared_ptr<MessagesSyncedOnceFlag> syncedOnce;
    // The pushed messages' one writer; the list observes the store it writes.
    std::shared_ptr<IncomingSms> incoming;
    // Where the unread total goes (the application state holder's messages badge).
    std::function<void(int64_t)> reportUnread;
    static SmsThreadsDeps standard(std::function<void(int64_t)> reportUnread);
};

// The process-wide reader of the subscription manager's channel messages, over the process-wide
// store; created on first use.
std::shared_ptr<IncomingSms> sharedIncomingSms();

class SmsThreadsBloc final : public Bloc<SmsThreadsState> {
public:
    explicit SmsThreadsBloc(SmsThreadsDeps deps);
    ~SmsThreadsBloc() override;
    void close() override;

    // Keeps the thread out of every list for 30 s; the conversation page calls it before it
    // deletes a thread, and clearTombstone when that delete fails.
    void tombstoneThread(const std::string& threadId);
    void clearTombstone(const std::string& threadId);
    bool isTombstoned(const std::string& threadId) const { return _tombstones.count(threadId) > 0; }
    void saveThreadsLocally(const std::vector<Thread>& threads);
    GetThreadsUseCase& getThreadsUseCase() { return _getThreads; }
    FindThreadByNumberUseCase& findThreadByNumberUseCase() { return _findThreadByNumber; }
    bool prefetchRunning() const { return _prefetchRunning; }

private:
    using Emit = Emitter<SmsThreadsState>;
    using St = SmsThreadsState;

    QCoro::Task<> onLoadThreads(LoadThreadsEvent e, Emit emit);
    QCoro::Task<> onSyncThreads(SyncThreadsEvent e, Emit emit);
    QCoro::Task<> onSearchThreads(SearchThreadsEvent e, Emit emit);
    void onClearSearch(ClearSearchEvent e, Emit emit);
    void onThreadsChanged(ThreadsChangedEvent e, Emit emit);
    QCoro::Task<> onLoadMoreThreads(LoadMoreThreadsEvent e, Emit emit);
    QCoro::Task<> onBackgroundPrefetch(BackgroundPrefetchMessagesEvent e, Emit emit);
    QCoro::Task<> onDeleteThread(DeleteThreadEvent e, Emit emit);
    void onRemoteThreadDeleted(OnRemoteThreadDeletedEvent e, Emit emit);
    void onRemoteMessagesDeleted(OnRemoteMessagesDeletedEvent e, Emit emit);

    std::vector<Thread> visible(std::vector<Thread> threads) const;
    std::vector<Thread> visibleStored();
    // The state listing these threads, loaded, with their unread count.
    St loadedState(std::vector<Thread> threads) const;
    // The same for the stored threads, once the deleted ones are purged.
    St loadedFromStore();
    // The state listing a search's results, with its query.
    St searchedState(std::vector<Thread> results, const std::string& query) const;
    // Whether the list still shows the search for this query: one the user cleared or typed
    // past meanwhile has no say in it any more.
    bool stillSearching(const std::string& query) const;
    void purge();
    void report(int64_t total);
    void reportError(St next, const std::string& failure, const std::string& fallback,
                     const Emit& emit);
    // The same for the current state with `change` made, unless the handler has ended.
    void showFailure(const Emit& emit, const std::string& failure, const std::string& fallback,
                     const std::function<void(St&)>& change);
    QCoro::Task<> prefetchRun(Emit emit);
    QCoro::Task<> prefetchThread(std::string threadId);
    // False when a save of the thread's history failed (a full disk) or the run was cut short;
    // a fetch the service refused counts as done, as it would fail again.
    QCoro::Task<bool> prefetchAllMessages(std::string threadId, LifeToken token);

    SmsThreadsDeps _d;
    SyncThreadsUseCase _sync;
    GetThreadsUseCase _getThreads;
    GetThreadMessagesUseCase _getMessages;
    SearchThreadsUseCase _search;
    DeleteThreadUseCase _deleteThread;
    FindThreadByNumberUseCase _findThreadByNumber;

    std::set<std::string> _tombstones;
    std::map<std::string, Clock::TimerId> _tombstoneTimers;
    bool _prefetchCancelled = false;
    bool _prefetchRunning = false;
    bool _prefetchAgain = false;
    Subscription _threadsSubscription;
    MessageFeedEvents _feedEvents;
    void onResumeInterruptedMessageSync(ResumeInterruptedMessageSyncEvent, Emit);
};

}  // namespace vennari
