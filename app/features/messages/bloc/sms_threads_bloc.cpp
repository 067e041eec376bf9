/*
 * Keeps the list of SMS conversations in step with the local store, the service and the live
 * feeds, and publishes it as SmsThreadsState. Loads, syncs and deletes await the repository's use
 * cases, then build the next state from the current one, mostly by reading the store again.
 * Conversations being deleted are held in a tombstone set, so that late syncs and store notices do
 * not bring them back while the tombstone lives. A successful load or sync leads into paging and
 * message history prefetch, which runs in small paced batches. After a suspension, handlers check
 * emit or a life token, because the object may have been closed meanwhile.
 */
#include "app/features/messages/bloc/sms_threads_bloc.h"

#include "app/app_storage/generated/records/sync_status.h"
#include "app/features/messages/bloc/bloc_support.h"

#include <algorithm>
#include <numeric>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/object_db/storage_error.h"
#include "app/core/state/delay.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/log_mask.h"
#include "app/features/messages/data/message_sync_port.h"
#include "app/features/messages/data/open_conversation.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/data/text_util.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/subscription_manager.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

using sms_bloc::ms;
using sms_bloc::oldestPaginationId;

using namespace std::chrono_literals;

// How long a deleted conversation stays hidden when nothing lifts the tombstone sooner. A sync
// that began before the deletion can still write the conversation back, and this span covers such
// late arrivals.
constexpr auto kTombstoneLife = 30s;
// Serves two purposes: how many histories are fetched side by side, and how many of the first
// stored conversations are examined to tell whether a first sync had begun. Changing it changes
// both.
constexpr size_t kPrefetchBatch = 3;
constexpr auto kBatchPause = 200ms;
constexpr auto kPagePause = 100ms;
// A page with fewer rows than this is taken as the last one, so the value has to agree with the
// page size that _sync.execute fetches; the call passes only an offset.
constexpr int64_t kThreadPage = 100;
// Both the limit asked for and the mark for a short, hence last, page. The two uses have to stay
// equal, or paging would end too early or make needless requests.
constexpr int64_t kHistoryPage = 100;

// The int64_t seed sets the type of the sum; a plain 0 would add up in int. Unread counts of 2, 0
// and 5 give 7, and an empty list gives 0.
int64_t totalOf(const std::vector<Thread>& threads) {
    return std::accumulate(threads.begin(), threads.end(), int64_t{0},
                           [](int64_t sum, const Thread& t) { return sum + t.unreadCount; });
}

// Matches on lower-cased text, so the service's capitalisation does not matter: "Cannot archive
// this" gives the private-conversation sentence, while "timeout" gives the caller's fallback. The
// raw failure text is not shown to the user; callers log it.
std::string friendlyError(const std::string& failure, const std::string& fallback) {
    const std::string l = ascii::lower(failure);
    if (l.find("cannot archive") != std::string::npos ||
        l.find("private channel") != std::string::npos)
        return "This conversation is private and can't be deleted.";
    return fallback;
}

// Keeps the "first full message sync finished" flag in the app's sync status record, so it
// outlasts a restart. prefetchRun reads it to choose between a full and an incremental run, and
// sets it after a complete full run.
class StoredMessagesSyncedOnce final : public MessagesSyncedOnceFlag {
public:
    bool isSet() override {
        try {
            return AppStorage::instance().getSyncStatus().isMessagesSyncedOnce.value_or(false);
        } catch (...) {
            // An unreadable record counts as not synced. The cost is a repeated full run, whereas
            // answering true could leave histories unfetched.
            return false;
        }
    }
    // May throw when the store cannot be read or written; prefetchRun catches that, and the flag
    // then stays unset, so a later run is a full one again.
    void set() override {
        // Carry the other kinds' last-sync texts: the store's merge writes "now" into those
        // left null.
        RSyncStatus partial = AppStorage::instance().getSyncStatus();
        RSyncStatus only;
        only.id = AppStorage::syncStatusId();
        only.contactLastSyncTimestamp = partial.contactLastSyncTimestamp;
        only.callLastSyncTimestamp = partial.callLastSyncTimestamp;
        only.queueCallLastSyncTimestamp = partial.queueCallLastSyncTimestamp;
        only.teammateLastSyncTimestamp = partial.teammateLastSyncTimestamp;
        only.voicemailLastSyncTimestamp = partial.voicemailLastSyncTimestamp;
        only.teamLastSyncTimestamp = partial.teamLastSyncTimestamp;
        only.isMessagesSyncedOnce = true;
        AppStorage::instance().saveSyncStatus(only);
    }
};

}  // namespace

std::shared_ptr<IncomingSms> sharedIncomingSms() {
    // One reader of the feed for every holder alive: made for the first, ended with the last
    // (the session's threads holder), so nothing listens after sign-out and the next user's
    // reader writes to that user's store.
    static std::weak_ptr<IncomingSms> current;
    // The static holds only a weak reference, so it does not keep the reader alive by itself. Once
    // the last holder lets go, lock() gives null and the next call makes a new reader with a newly
    // created repository.
    if (auto alive = current.lock())
        return alive;
    auto made = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &SubscriptionManager::instance().messageStream,
        .store = incomingSmsStoreOf(MessageRepositoryImpl::createDefault()),
        .clock = &QtClock::instance(),
        .isOnScreen = [](const std::string& id) { return openConversation().isOpen(id); },
    });
    current = made;
    return made;
}

SmsThreadsDeps SmsThreadsDeps::standard(std::function<void(int64_t)> reportUnread) {
    auto repository = MessageRepositoryImpl::createDefault();
    // The local data source is taken from the same repository object that the use cases get, so
    // purge and the stored-message checks work on the data source that the repository itself uses.
    return SmsThreadsDeps{
        .repository = repository,
        .local = repository->parts().local,
        .subscriptions = &SubscriptionManager::instance(),
        .clock = &QtClock::instance(),
        .syncedOnce = std::make_shared<StoredMessagesSyncedOnce>(),
        .incoming = sharedIncomingSms(),
        .reportUnread = std::move(reportUnread),
    };
}

// The use cases are built from _d.repository after deps was moved into _d, so _d has to be
// declared before them in the class: members are initialised in declaration order, not in the
// order written here.
SmsThreadsBloc::SmsThreadsBloc(SmsThreadsDeps deps)
    : Bloc<SmsThreadsState>("SmsThreadsBloc", SmsThreadsState{}),
      _d(std::move(deps)),
      _sync(_d.repository),
      _getThreads(_d.repository),
      _getMessages(_d.repository),
      _search(_d.repository),
      _deleteThread(_d.repository),
      _findThreadByNumber(_d.repository) {
    on<LoadThreadsEvent>(&SmsThreadsBloc::onLoadThreads);
    on<ResumeInterruptedMessageSyncEvent>(&SmsThreadsBloc::onResumeInterruptedMessageSync);
    on<SyncThreadsEvent>(&SmsThreadsBloc::onSyncThreads);
    on<SearchThreadsEvent>(&SmsThreadsBloc::onSearchThreads);
    on<ClearSearchEvent>(&SmsThreadsBloc::onClearSearch);
    on<ThreadsChangedEvent>(&SmsThreadsBloc::onThreadsChanged);
    on<LoadMoreThreadsEvent>(&SmsThreadsBloc::onLoadMoreThreads);
    on<BackgroundPrefetchMessagesEvent>(&SmsThreadsBloc::onBackgroundPrefetch);
    on<DeleteThreadEvent>(&SmsThreadsBloc::onDeleteThread);
    on<OnRemoteThreadDeletedEvent>(&SmsThreadsBloc::onRemoteThreadDeleted);
    on<OnRemoteMessagesDeletedEvent>(&SmsThreadsBloc::onRemoteMessagesDeleted);

    // Subscribed only after the handlers are registered, so an event added at once finds its
    // handler. The callbacks here and in the feed events hold a bare this; that is valid because
    // close(), which the destructor also calls, cancels both.
    _threadsSubscription = _getThreads.watch(
        [this](const std::vector<Thread>& threads) { add(ThreadsChangedEvent{threads}); });
    if (_d.subscriptions)
        _feedEvents = MessageFeedEvents(
            *_d.subscriptions,
            {.threadDeleted =
                 [this](const std::string& id) { add(OnRemoteThreadDeletedEvent{id}); },
             .messagesDeleted =
                 [this](const DeletedMessages& deleted) {
                     add(OnRemoteMessagesDeletedEvent{deleted.channelId, deleted.messageIds});
                 },
             // Messages and deletions pushed while the feeds were cut never came through them:
             // a list that was loaded syncs again (a delta since the last sync).
             .feedsReopened =
                 [this] {
                     // A list that was never loaded has nothing to catch up on; its first
                     // LoadThreadsEvent will do a sync anyway.
                     if (isClosed() || state().status == SmsThreadsStatus::initial)
                         return;
                     Log::printWrapped(
                         "MessageRepository: [SmsThreadsBloc] feeds back — syncing threads");
                     add(LoadThreadsEvent{});
                 }});
}

// Restarts a first sync that an earlier run left unfinished. It does nothing when the flag is
// already set, or when no stored conversation among the first few has messages, since then the
// sync is taken as not begun and is left to the ordinary load.
void SmsThreadsBloc::onResumeInterruptedMessageSync(ResumeInterruptedMessageSyncEvent, Emit) {
    if (!_d.syncedOnce || _d.syncedOnce->isSet() || !_d.local)
        return;
    // The first run fetches the newest conversations first: one of them with stored
    // messages tells that it began. Messages pushed by the feed alone may also pass this,
    // and then the full run starts a little early, which costs nothing it would not later.
    bool begun = false;
    try {
        const auto threads = visibleStored();
        // The min keeps the index within a short list: with two stored conversations only two are
        // checked. The loop ends at the first one that has messages.
        for (size_t i = 0; i < std::min<size_t>(threads.size(), kPrefetchBatch) && !begun; ++i)
            begun = !_d.local->getMessages(threads[i].id).empty();
    } catch (...) {
        // With an unreadable store there is no telling whether a sync had begun, so nothing is
        // resumed.
        return;
    }
    if (!begun)
        return;
    Log::printWrapped(
        "MessageRepository: [SmsThreadsBloc] the first message sync did not finish — "
        "resuming it");
    reportAppEvent("message sync resumed");
    add(LoadThreadsEvent{});
}

SmsThreadsBloc::~SmsThreadsBloc() {
    close();
}

// Can be called more than once: an explicit close followed by the destructor runs the body a
// single time. The sources of new events are cut before the base class closes, so that they do not
// add events to a closed bloc.
void SmsThreadsBloc::close() {
    if (isClosed())
        return;
    // Set first, so that prefetch coroutines suspended in a fetch or a pause see it at their next
    // check and fetch no further pages.
    _prefetchCancelled = true;
    _threadsSubscription.cancel();
    _feedEvents.cancel();
    for (const auto& [id, timer] : _tombstoneTimers)
        _d.clock->cancelTimer(timer);
    _tombstoneTimers.clear();
    _tombstones.clear();
    Bloc<SmsThreadsState>::close();
}

// Hides a conversation for kTombstoneLife and asks the incoming reader to hold back its messages.
// Every path that ends the tombstone early goes through clearTombstone, which undoes both halves
// together; the timer below does the same on expiry.
void SmsThreadsBloc::tombstoneThread(const std::string& threadId) {
    if (threadId.empty())
        return;
    _tombstones.insert(threadId);
    if (_d.incoming)
        _d.incoming->holdBack(threadId);
    // A second tombstone for the same id starts the full span again. Marked at 0 s and again at 20
    // s, it ends at 50 s; without the cancel, the first timer would lift it at 30 s.
    if (auto it = _tombstoneTimers.find(threadId); it != _tombstoneTimers.end())
        _d.clock->cancelTimer(it->second);
    auto token = lifeToken();
    _tombstoneTimers[threadId] = _d.clock->startTimer(kTombstoneLife, [this, token, threadId] {
        // The token is captured by value and asked before any member is touched, because the
        // callback could otherwise run against a destroyed object.
        if (!token.alive())
            return;
        _tombstones.erase(threadId);
        _tombstoneTimers.erase(threadId);
        if (_d.incoming)
            _d.incoming->release(threadId);
    });
}

// Lifts the tombstone before its time, for a deletion that failed. The timer is cancelled too, or
// it would later cut short a newer tombstone for the same id.
void SmsThreadsBloc::clearTombstone(const std::string& threadId) {
    _tombstones.erase(threadId);
    if (_d.incoming)
        _d.incoming->release(threadId);
    if (auto it = _tombstoneTimers.find(threadId); it != _tombstoneTimers.end()) {
        _d.clock->cancelTimer(it->second);
        _tombstoneTimers.erase(it);
    }
}

void SmsThreadsBloc::saveThreadsLocally(const std::vector<Thread>& threads) {
    if (!threads.empty())
        _d.repository->saveThreadsLocally(threads);
}

// Filters by id and keeps the order of the rest. The list comes in by value, so callers that no
// longer need theirs move it in and no rows are copied.
std::vector<Thread> SmsThreadsBloc::visible(std::vector<Thread> threads) const {
    if (_tombstones.empty())
        return threads;
    std::erase_if(threads, [this](const Thread& t) { return _tombstones.count(t.id) > 0; });
    return threads;
}

std::vector<Thread> SmsThreadsBloc::visibleStored() {
    return visible(_getThreads.execute());
}

// Deletes tombstoned conversations from the store again, since a sync may just have written them
// back. Each id has its own try, so one failed deletion does not keep the others from being
// removed.
void SmsThreadsBloc::purge() {
    for (const auto& id : _tombstones) {
        try {
            _d.local->deleteThread(id);
        } catch (...) {
            Log::printWrapped("[SmsThreadsBloc] Failed to purge tombstoned thread " + id + ": " +
                              errorText(std::current_exception()));
        }
    }
}

void SmsThreadsBloc::report(int64_t total) {
    if (_d.reportUnread)
        _d.reportUnread(total);
}

// The nonce makes two equal failures in a row distinct: the same text with nonce 4 and then 5
// gives two different states, so the second error can be noticed as new.
void SmsThreadsBloc::reportError(St next, const std::string& failure, const std::string& fallback,
                                 const Emit& emit) {
    next.errorMessage = friendlyError(failure, fallback);
    next.errorNonce = state().errorNonce + 1;
    emit(next);
}

// Leaves totalUnreadCount as it was, because the results are only part of the list and their sum
// would be too low. onSyncThreads, which has a fresh total, sets it on the returned state.
SmsThreadsState SmsThreadsBloc::searchedState(std::vector<Thread> results,
                                              const std::string& query) const {
    St s = state();
    s.status = SmsThreadsStatus::loaded;
    s.threads = std::move(results);
    s.isSearching = true;
    s.searchQuery = query;
    return s;
}

// Tells whether an answer still belongs to the search on screen. If "an" is under way when the
// user types "ann", the text no longer matches and the late answer for "an" is dropped; a cleared
// search fails on isSearching.
bool SmsThreadsBloc::stillSearching(const std::string& query) const {
    return state().isSearching && state().searchQuery == query;
}

// Applies the caller's change to the state as it is now, not to a copy taken before the failed
// call was awaited, so that changes made by other handlers during the wait are kept.
void SmsThreadsBloc::showFailure(const Emit& emit, const std::string& failure,
                                 const std::string& fallback,
                                 const std::function<void(St&)>& change) {
    if (emit.isDone())
        return;
    St s = state();
    change(s);
    reportError(std::move(s), failure, fallback, emit);
}

SmsThreadsState SmsThreadsBloc::loadedState(std::vector<Thread> threads) const {
    St s = state();
    s.status = SmsThreadsStatus::loaded;
    // Summed before the move on the next line, which leaves threads without dependable contents.
    s.totalUnreadCount = totalOf(threads);
    s.threads = std::move(threads);
    return s;
}

// The purge comes before the read, so rows that a sync restored for a deleted conversation are
// gone from the store. visibleStored still filters, which covers any row whose deletion failed.
SmsThreadsState SmsThreadsBloc::loadedFromStore() {
    purge();
    return loadedState(visibleStored());
}

// Shows what is stored at once, then syncs and shows the result. The stored list can therefore be
// seen before the service answers, and "loading" appears only when there is nothing stored to
// show.
QCoro::Task<> SmsThreadsBloc::onLoadThreads(LoadThreadsEvent, Emit emit) {
    const auto start = _d.clock->monotonic();
    std::string failure;
    try {
        {
            auto threads = visibleStored();
            Log::printWrapped("[PERF][LoadThreads] localLoad=" + std::to_string(threads.size()));
            if (threads.empty()) {
                St s = state();
                s.status = SmsThreadsStatus::loading;
                emit(s);
            } else {
                emit(loadedState(std::move(threads)));
            }
        }
        auto token = lifeToken();
        // A copy, because tombstones can be added or expire while the sync is suspended. The sync
        // works with the ids that were protected when it began; later ones are handled by
        // loadedFromStore.
        const std::set<std::string> protectedIds = _tombstones;
        auto onFirstPage = [this, token, emit] {
            // The sync may call this after the bloc was closed or destroyed, so the token is
            // tested before loadedFromStore reaches through this.
            if (!token.alive() || emit.isDone())
                return;
            emit(loadedFromStore());
        };
        std::function<void()> callback = onFirstPage;
        co_await _sync.syncAll(protectedIds, std::move(callback));
        if (emit.isDone())
            co_return;
        St s = loadedFromStore();
        // syncAll has fetched the whole list, so there are no more pages, and LoadMoreThreadsEvent
        // returns at its first check.
        s.hasNextPage = false;
        s.pageOffset = static_cast<int64_t>(s.threads.size());
        emit(s);
        report(s.totalUnreadCount);
        Log::printWrapped("MessageRepository:  [PERF][LoadThreads] COMPLETE total=" +
                          std::to_string(ms(_d.clock->monotonic() - start)) +
                          "ms | threads=" + std::to_string(s.threads.size()) +
                          " | unread=" + std::to_string(s.totalUnreadCount));
        // Queued only after the sync, because prefetchRun takes its conversations from the store
        // and would miss those not yet saved.
        add(BackgroundPrefetchMessagesEvent{});
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (emit.isDone())
        co_return;
    Log::printWrapped("MessageRepository:  [PERF][LoadThreads] FAILED after " +
                      std::to_string(ms(_d.clock->monotonic() - start)) + "ms: " + failure);
    std::vector<Thread> threads;
    // A failed read here leaves the list empty and so leads to the error branch; the failure shown
    // to the user remains that of the sync.
    try {
        threads = visibleStored();
    } catch (...) {
    }
    // With stored conversations at hand, a failed sync is only logged and raises no new error: the
    // list stays usable offline. The error status is kept for the case where there is nothing to
    // show.
    if (!threads.empty()) {
        St s = loadedState(std::move(threads));
        s.hasNextPage = false;
        emit(s);
        add(BackgroundPrefetchMessagesEvent{});
    } else {
        St s = state();
        s.status = SmsThreadsStatus::error;
        reportError(s, failure, "Conversations could not be loaded, try again later.", emit);
    }
}

// Refreshes without a loading status or a first-page callback, so the list on screen stays put
// until the whole sync is done. Unlike onLoadThreads it starts no prefetch, and it reports a
// failure even when conversations are stored.
QCoro::Task<> SmsThreadsBloc::onSyncThreads(SyncThreadsEvent, Emit emit) {
    const auto start = _d.clock->monotonic();
    std::vector<Thread> threads;
    try {
        std::set<std::string> protectedIds = _tombstones;
        std::function<void()> noCallback;
        co_await _sync.syncAll(std::move(protectedIds), std::move(noCallback));
        if (emit.isDone())
            co_return;
        purge();
        threads = visibleStored();
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("MessageRepository:  [PERF][SyncThreads] FAILED after " +
                          std::to_string(ms(_d.clock->monotonic() - start)) + "ms: " + failure);
        showFailure(emit, failure, "Conversations could not be refreshed, try again later.",
                    [](St& s) { s.status = SmsThreadsStatus::error; });
        co_return;
    }
    const int64_t total = totalOf(threads);
    // During a search the screen shows results, not the full list, so the query is run again over
    // the synced data. The unread total is reported first, since it does not depend on the search
    // succeeding.
    if (state().isSearching && !state().searchQuery.empty()) {
        report(total);
        // Copied because the state can change during the await; the copy is what stillSearching
        // later compares with the current text.
        const std::string query = state().searchQuery;
        try {
            auto results = co_await _search.execute(query);
            // A search cleared or typed past meanwhile: the list shows what came after it.
            if (emit.isDone() || !stillSearching(query))
                co_return;
            St s = searchedState(std::move(results), query);
            s.totalUnreadCount = total;
            emit(s);
        } catch (...) {
            Log::printWrapped(
                "MessageRepository:  [SmsThreadsBloc] Re-search after sync failed, keeping "
                "current results: " +
                errorText(std::current_exception()));
            if (emit.isDone())
                co_return;
            // Only the total changes here; the rows on screen remain, as results from before the
            // sync serve better than an error for a search the user did not just start.
            St s = state();
            s.totalUnreadCount = total;
            emit(s);
        }
        co_return;
    }
    St s = state();
    s.status = SmsThreadsStatus::loaded;
    s.pageOffset = static_cast<int64_t>(threads.size());
    s.threads = std::move(threads);
    s.totalUnreadCount = total;
    s.hasNextPage = false;
    emit(s);
    report(total);
    Log::printWrapped("MessageRepository: [PERF][SyncThreads] total=" +
                      std::to_string(ms(_d.clock->monotonic() - start)) + "ms | threads=" +
                      std::to_string(s.threads.size()) + " | unread=" + std::to_string(total));
}

// Publishes the query before awaiting the search, because stillSearching compares the answer with
// the state. Without that first emit, every answer to a new query would look outdated.
QCoro::Task<> SmsThreadsBloc::onSearchThreads(SearchThreadsEvent e, Emit emit) {
    {
        St s = state();
        s.isSearching = true;
        s.searchQuery = e.query;
        emit(s);
    }
    try {
        auto results = co_await _search.execute(e.query);
        if (emit.isDone() || !stillSearching(e.query))
            co_return;  // the box was emptied or holds another text by now
        emit(searchedState(std::move(results), e.query));
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("MessageRepository:  [SmsThreadsBloc] Error searching threads: " +
                          failure);
        // A failure of a search that was since cleared or replaced is logged but not shown; it
        // would otherwise switch off isSearching for the newer search.
        if (!stillSearching(e.query))
            co_return;
        showFailure(emit, failure, "Search failed, try again later.", [](St& s) {
            s.status = SmsThreadsStatus::error;
            s.isSearching = false;
        });
    }
}

void SmsThreadsBloc::onClearSearch(ClearSearchEvent, Emit emit) {
    auto threads = _getThreads.execute();
    St s = state();
    s.totalUnreadCount = totalOf(threads);
    s.threads = std::move(threads);
    s.isSearching = false;
    s.searchQuery.clear();
    emit(s);
}

// Runs when the store's watch delivers a new list. Changes during a search are skipped so that
// they do not replace the results; onClearSearch reads the store afresh and so catches up.
void SmsThreadsBloc::onThreadsChanged(ThreadsChangedEvent e, Emit emit) {
    if (state().isSearching)
        return;
    try {
        auto threads = visible(std::move(e.threads));
        const int64_t total = totalOf(threads);
        // Before the first load is done, the status belongs to onLoadThreads: marking the list
        // loaded here would end its loading display too soon. The unread total is reported in any
        // case, so a count outside the list can be right before the list is opened.
        if (state().status != SmsThreadsStatus::initial &&
            state().status != SmsThreadsStatus::loading) {
            St s = state();
            s.status = SmsThreadsStatus::loaded;
            s.threads = std::move(threads);
            s.totalUnreadCount = total;
            emit(s);
        }
        report(total);
    } catch (...) {
        Log::printWrapped("MessageRepository:  [SmsThreadsBloc] Error handling threads changed: " +
                          errorText(std::current_exception()));
    }
}

QCoro::Task<> SmsThreadsBloc::onLoadMoreThreads(LoadMoreThreadsEvent, Emit emit) {
    // Keeps page loads from overlapping. isLoadingMore is emitted before the first await, so a
    // second scroll event that arrives during the fetch returns here instead of asking for the
    // same offset.
    if (state().isLoadingMore || !state().hasNextPage)
        co_return;
    const auto start = _d.clock->monotonic();
    const int64_t offset = state().pageOffset;
    {
        St s = state();
        s.isLoadingMore = true;
        emit(s);
    }
    try {
        auto page = co_await _sync.execute(offset);
        if (emit.isDone())
            co_return;
        St s = loadedFromStore();
        s.isLoadingMore = false;
        // A full page means there may be more. From offset 100, a page of 100 gives hasNextPage
        // true and offset 200; a page of 40 gives false and 140. When the list ends exactly on a
        // full page, one further request returns nothing and ends the paging.
        s.hasNextPage = static_cast<int64_t>(page.size()) >= kThreadPage;
        // Advances by the rows fetched, not by the rows shown: tombstoned conversations are
        // missing from the list but still take up places in the service's paging.
        s.pageOffset = offset + static_cast<int64_t>(page.size());
        emit(s);
        report(s.totalUnreadCount);
        Log::printWrapped("MessageRepository:  [PERF][LoadMoreThreads] " +
                          std::to_string(ms(_d.clock->monotonic() - start)) +
                          "ms | fetched=" + std::to_string(page.size()) +
                          " | total=" + std::to_string(s.threads.size()) +
                          " | hasNextPage=" + (s.hasNextPage ? "true" : "false"));
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("[PERF][LoadMoreThreads] FAILED after " +
                          std::to_string(ms(_d.clock->monotonic() - start)) + "ms: " + failure);
        // The offset is left unchanged, so the next attempt asks for the same page again.
        showFailure(emit, failure, "More conversations could not be loaded, try again later.",
                    [](St& s) { s.isLoadingMore = false; });
    }
}

// Takes the conversation off the list before the service has answered, and puts it back if the
// service refuses. The tombstone is set first, so that a store change or sync arriving during the
// wait does not show it again.
QCoro::Task<> SmsThreadsBloc::onDeleteThread(DeleteThreadEvent e, Emit emit) {
    if (e.threadId.empty())
        co_return;
    tombstoneThread(e.threadId);
    int64_t total = 0;
    {
        St s = state();
        std::erase_if(s.threads, [&](const Thread& t) { return t.id == e.threadId; });
        total = totalOf(s.threads);
        s.totalUnreadCount = total;
        emit(s);
    }
    try {
        co_await _deleteThread.execute(e.threadId);
        if (emit.isDone())
            co_return;
        report(total);
    } catch (...) {
        const std::string failure = errorText(std::current_exception());
        Log::printWrapped("MessageRepository: [SmsThreadsBloc] DeleteThread failed for " +
                          e.threadId + ": " + failure);
        if (emit.isDone())
            co_return;
        // Has to be lifted on failure: otherwise later store notices would keep the conversation
        // hidden until the timer ended, and a purge would delete its stored rows although the
        // service still has it.
        clearTombstone(e.threadId);
        auto threads = _getThreads.execute();
        St s = state();
        s.totalUnreadCount = totalOf(threads);
        s.threads = std::move(threads);
        reportError(s, failure, "Your conversation could not be deleted, try again later.", emit);
    }
}

// Handles a deletion announced by the feed. The same notice also arrives for a deletion made here,
// and may be repeated; the tombstone check lets those pass without a second state or a longer
// tombstone.
void SmsThreadsBloc::onRemoteThreadDeleted(OnRemoteThreadDeletedEvent e, Emit emit) {
    if (e.threadId.empty())
        return;
    if (_tombstones.count(e.threadId)) {
        Log::printWrapped(
            "MessageRepository: [SmsThreadsBloc] Remote threadDeleted ignored (already "
            "tombstoned): " +
            e.threadId);
        return;
    }
    Log::printWrapped("MessageRepository: [SmsThreadsBloc] Remote threadDeleted: " + e.threadId);
    // Set before the local delete, so that a store notice or a sync already under way cannot bring
    // the conversation back between the two steps.
    tombstoneThread(e.threadId);
    St s = state();
    std::erase_if(s.threads, [&](const Thread& t) { return t.id == e.threadId; });
    s.totalUnreadCount = totalOf(s.threads);
    emit(s);
    try {
        // A failure is only logged, since the list already leaves the conversation out; while the
        // tombstone lives, the purge of the next load or sync tries the deletion again.
        _d.repository->deleteLocalThread(e.threadId);
    } catch (...) {
        Log::printWrapped(
            "MessageRepository:  [SmsThreadsBloc] Local delete after remote threadDeleted "
            "failed: " +
            errorText(std::current_exception()));
    }
    report(s.totalUnreadCount);
}

// Removes the messages from the store by their ids and emits no state itself. The channel id
// serves only for the check and the log.
void SmsThreadsBloc::onRemoteMessagesDeleted(OnRemoteMessagesDeletedEvent e, Emit) {
    if (e.channelId.empty() || e.messageIds.empty())
        return;
    Log::printWrapped("[SmsThreadsBloc] Remote messagesDeleted: channel=" + e.channelId +
                      " count=" + std::to_string(e.messageIds.size()));
    try {
        _d.repository->deleteLocalMessages(e.messageIds);
    } catch (...) {
        Log::printWrapped("[SmsThreadsBloc] Local delete after remote messagesDeleted failed: " +
                          errorText(std::current_exception()));
    }
}

// --- background prefetch -----------------------------------------------------------------------

QCoro::Task<> SmsThreadsBloc::onBackgroundPrefetch(BackgroundPrefetchMessagesEvent, Emit emit) {
    // Runs do not overlap: two would fetch the same histories side by side and double the load
    // on the service. A request during a run makes that run go once more when it ends.
    if (_prefetchRunning) {
        _prefetchAgain = true;
        co_return;
    }
    _prefetchRunning = true;
    auto token = lifeToken();
    do {
        // Cleared before the run, not after it, so that a request made during the run survives
        // until the loop condition. Three requests during one run lead to one more run, not three.
        _prefetchAgain = false;
        co_await prefetchRun(emit);
    } while (token.alive() && !emit.isDone() && _prefetchAgain && !_prefetchCancelled);
    // The token guards the write: after the await the object, and the flag with it, may be gone.
    if (token.alive())
        _prefetchRunning = false;
}

// Fetches message histories for stored conversations. Without the synced-once flag it takes every
// conversation and its whole history; with the flag it takes only those marked for a top-up, and
// one page each.
QCoro::Task<> SmsThreadsBloc::prefetchRun(Emit emit) {
    _prefetchCancelled = false;
    auto token = lifeToken();
    // Refers to the clock itself, not to a member, so the pauses can still use it after the bloc
    // has gone, provided the clock lives longer.
    Clock& clock = *_d.clock;
    const auto start = clock.monotonic();
    std::vector<Thread> threads;
    try {
        threads = _getThreads.execute();
    } catch (...) {
        co_return;
    }
    if (threads.empty())
        co_return;
    const bool incremental = _d.syncedOnce && _d.syncedOnce->isSet();
    Log::printWrapped(std::string("MessageRepository: [PERF][BackgroundPrefetch] START | mode=") +
                      (incremental ? "incremental" : "full-first-time") +
                      " | totalThreads=" + std::to_string(threads.size()));
    reportAppEvent(incremental ? "message sync started incremental" : "message sync started full");
    std::vector<std::string> targets;
    if (incremental) {
        const auto pending = MessageRepositoryImpl::takePendingMessageTopUpIds();
        // Walks the stored list rather than the pending ids: targets keep the order of the list,
        // and ids without a stored conversation are dropped.
        for (const auto& t : threads)
            if (pending.count(t.id))
                targets.push_back(t.id);
        Log::printWrapped(
            "[PERF][BackgroundPrefetch] incremental: " + std::to_string(targets.size()) + "/" +
            std::to_string(threads.size()) + " threads need top-up");
    } else {
        for (const auto& t : threads)
            targets.push_back(t.id);
    }
    size_t handed = 0;
    size_t incomplete = 0;
    bool stopped = false;
    // With 7 targets the batches are 0 to 2, 3 to 5 and 6 alone; the min below keeps the last one
    // within the list, and handed grows to 3, 6 and 7.
    for (size_t i = 0; i < targets.size(); i += kPrefetchBatch) {
        // The token comes first because _prefetchCancelled is a member and may be read only while
        // the object lives.
        if (!token.alive() || _prefetchCancelled || emit.isDone()) {
            stopped = true;
            break;
        }
        const size_t end = std::min(targets.size(), i + kPrefetchBatch);
        handed += end - i;
        if (incremental) {
            // QCoro tasks start when they are called, so filling the vector sets the whole batch
            // going; the loop after it only waits for each to finish. Awaiting inside the first
            // loop would fetch them one after another.
            std::vector<QCoro::Task<>> running;
            for (size_t k = i; k < end; ++k)
                running.push_back(prefetchThread(targets[k]));
            for (auto& task : running)
                co_await std::move(task);
        } else {
            std::vector<QCoro::Task<bool>> running;
            for (size_t k = i; k < end; ++k)
                running.push_back(prefetchAllMessages(targets[k], token));
            // A false result means that the history was not saved or was cut short. One such
            // result is enough to keep the flag from being set at the end.
            for (auto& task : running)
                incomplete += (co_await std::move(task)) ? 0 : 1;
        }
        co_await delay(clock, kBatchPause);
        // The bloc may have been destroyed during the pause, and both the loop check and the lines
        // after it use members, so the run ends here.
        if (!token.alive())
            co_return;
    }
    // A history that failed to be saved (a full disk fails every save) leaves the first sync
    // undone, so the next start runs it again in full, as after a cut-short run.
    if (!incremental && incomplete > 0)
        Log::printWrapped("MessageRepository: [SmsThreadsBloc] First message sync incomplete: " +
                          std::to_string(incomplete) + " of " + std::to_string(targets.size()) +
                          " histories not saved; it runs again at the next start");
    // Each condition covers a different way to be incomplete. A cancel during the last batch, for
    // instance, ends the loop without setting stopped, so _prefetchCancelled is asked again.
    // Setting the flag wrongly would make later runs incremental and leave older messages
    // unfetched.
    if (!incremental && !stopped && incomplete == 0 && !_prefetchCancelled && !emit.isDone()) {
        try {
            _d.syncedOnce->set();
        } catch (...) {
            Log::printWrapped(
                "MessageRepository: [SmsThreadsBloc] Failed to mark messages synced: " +
                errorText(std::current_exception()));
        }
    }
    Log::printWrapped("MessageRepository: [PERF][BackgroundPrefetch] COMPLETE total=" +
                      std::to_string(ms(clock.monotonic() - start)) +
                      "ms | threadsPrefetched=" + std::to_string(handed) +
                      " | cancelled=" + (_prefetchCancelled ? "true" : "false"));
    reportAppEvent("message sync done");
}

// Tops up one conversation with a single page of up to 50 messages. The id is taken by value
// because the coroutine outlives the call expression that passed it. Failures are logged and not
// passed on, so the other fetches of the batch are still awaited.
QCoro::Task<> SmsThreadsBloc::prefetchThread(std::string threadId) {
    if (threadId.empty())
        co_return;
    Clock& clock = *_d.clock;
    const auto start = clock.monotonic();
    auto messages = _getMessages;  // the task may outlive a closed holder's use case member
    try {
        GetThreadMessagesArgs args1{.limit = 50};
        auto page = co_await messages.execute(threadId, std::move(args1));
        Log::printWrapped("MessageRepository: [PERF][prefetchThread] " +
                          std::to_string(ms(clock.monotonic() - start)) +
                          "ms | threadId=" + sms_log::idPrefix(threadId, 8) +
                          ".. | msgs=" + std::to_string(page.messages.size()));
    } catch (...) {
        Log::printWrapped("MessageRepository: [SmsThreadsBloc] Prefetch failed for " + threadId +
                          " after " + std::to_string(ms(clock.monotonic() - start)) +
                          "ms: " + errorText(std::current_exception()));
    }
}

// Pages back through a whole history, and returns whether it counts as done for the first sync.
// True also covers an empty id, an empty history and a refusal by the service; false means that
// saving failed or the run was cut short.
QCoro::Task<bool> SmsThreadsBloc::prefetchAllMessages(std::string threadId, LifeToken token) {
    if (threadId.empty())
        co_return true;
    Clock& clock = *_d.clock;
    const auto start = clock.monotonic();
    auto messages = _getMessages;
    int pages = 0;
    size_t fetched = 0;
    const std::string tag = sms_log::idPrefix(threadId, 8) + "..";
    try {
        // Starts from the oldest stored message, so an interrupted sync goes on where it stopped.
        // With 120 of 250 messages stored, it fetches the remaining 130 as pages of 100 and 30;
        // with none stored, the first page is asked for without a cursor.
        auto cursor = oldestPaginationId(messages.getLocal(threadId));
        if (!cursor) {
            GetThreadMessagesArgs args2{.limit = kHistoryPage};
            auto page = co_await messages.execute(threadId, std::move(args2));
            pages = 1;
            fetched = page.messages.size();
            if (page.messages.empty()) {
                Log::printWrapped("[PERF][prefetchAllMessages] " +
                                  std::to_string(ms(clock.monotonic() - start)) +
                                  "ms | threadId=" + tag + " | pages=1 | totalMsgs=0 (empty)");
                co_return true;
            }
            cursor = oldestPaginationId(page.messages);
            // Without a pagination id there is nothing to page back from, and a short page is
            // already the whole history; both count as complete.
            if (!cursor || static_cast<int64_t>(page.messages.size()) < kHistoryPage) {
                Log::printWrapped(
                    "[PERF][prefetchAllMessages] " + std::to_string(ms(clock.monotonic() - start)) +
                    "ms | threadId=" + tag + " | pages=1 | totalMsgs=" + std::to_string(fetched) +
                    " (complete)");
                co_return true;
            }
        }
        // Each round asks for messages before the oldest one known. For 250 messages with none
        // stored, the page above brings 100 and this loop 100 and 50, so it ends with pages=3 and
        // fetched=250.
        while (token.alive() && !_prefetchCancelled) {
            GetThreadMessagesArgs args3{.limit = kHistoryPage, .before = cursor};
            auto page = co_await messages.execute(threadId, std::move(args3));
            ++pages;
            fetched += page.messages.size();
            if (page.messages.empty())
                break;
            const auto next = oldestPaginationId(page.messages);
            if (!next)
                break;
            // An unchanged cursor would fetch the same page again without end, so it stops the
            // loop just as a short page does.
            if (next == cursor || static_cast<int64_t>(page.messages.size()) < kHistoryPage)
                break;
            co_await delay(clock, kPagePause);
            // Checked straight after the pause, before the loop condition reads a member. False
            // keeps the unfinished history from counting as synced.
            if (!token.alive())
                co_return false;
            cursor = next;
        }
        Log::printWrapped("MessageRepository: [PERF][prefetchAllMessages] " +
                          std::to_string(ms(clock.monotonic() - start)) + "ms | threadId=" + tag +
                          " | pages=" + std::to_string(pages) +
                          " | totalMsgs=" + std::to_string(fetched));
        // The loop also ends when the run is cancelled, so reaching this line does not by itself
        // mean the history is complete. The token is asked first, as the flag may be read only
        // while the object lives.
        co_return token.alive() && !_prefetchCancelled;
    } catch (const storage::StorageError& error) {
        Log::printWrapped("MessageRepository: [SmsThreadsBloc] Full prefetch not saved for " +
                          threadId + " after " + std::to_string(ms(clock.monotonic() - start)) +
                          "ms (pages=" + std::to_string(pages) +
                          ", fetched=" + std::to_string(fetched) + "): " + error.what());
        co_return false;
    } catch (...) {
        // A history the service would not give is not fetched again at every start.
        Log::printWrapped(
            "MessageRepository: [SmsThreadsBloc] Full prefetch failed for " + threadId + " after " +
            std::to_string(ms(clock.monotonic() - start)) + "ms (pages=" + std::to_string(pages) +
            ", fetched=" + std::to_string(fetched) + "): " + errorText(std::current_exception()));
    }
    // Reached only from the general handler above: the failure counts as done, so one conversation
    // that keeps failing does not force a full sync at each start.
    co_return true;
}

}  // namespace vennari
