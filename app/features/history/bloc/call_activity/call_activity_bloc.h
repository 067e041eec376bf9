// CallActivityBloc: the two call-history lists of the Calls page, the user's direct calls and
// the queue interactions. Its state never changes (CallActivityInitial); the lists travel on two
// replaying streams (null while a search runs, an empty list when nothing is held) that the list
// models bind to. Behind each stream an in-memory set mirrors the store and takes the pages
// fetched from the service; the user's own finished calls from the live-call stream are listed
// at once and later replaced by the service's row. Both lists reload on sign-in and when the
// connection comes back.
//
// Application-wide: the root view creates it with the shared AppBloc and CallFilterBloc and keeps
// it for the life of the window. UI thread only; members are destroyed subscriptions first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/core/state/bloc.h"
#include "app/core/state/debouncer.h"
#include "app/features/history/bloc/call_activity/call_filter_bloc.h"
#include "app/features/history/bloc/call_activity/call_list_slice.h"
#include "app/features/history/data/call_activity/call_repository.h"
#include "app/features/history/data/call_activity/queue_call_repository.h"

namespace vennari {

struct CallActivityInitial {
    bool operator==(const CallActivityInitial&) const = default;
};
using CallActivityState = CallActivityInitial;

struct LoadCallActivityEvent {};
struct LoadQueueCallActivityEvent {};
struct OnAllFilterEvent {};
struct OnIncomingFilterEvent {};
struct OnOutgoingFilterEvent {};
struct OnMissedFilterEvent {};
struct OnQueueAllFilterEvent {};
struct OnQueueAbandonedFilterEvent {};
struct OnSearchEvent {
    std::optional<std::string> query;
};
struct OnQueueCallSearchEvent {
    std::optional<std::string> query;
};
struct CallLoadMoreEvent {};
struct QueueCallLoadMoreEvent {};
struct ResetSearchQueriesEvent {};
struct AddLastCallEvent {
    std::string callId;
    int retryCount = 1;
};
struct AddLastQueueCallEvent {
    std::string interactionId;
    int retryCount = 1;
};
struct LiveCallEndedEvent {
    graphql::LiveCallResult liveCall;
};
struct LiveQueueCallEndedEvent {
    graphql::LiveCallResult liveCall;
};
struct CallActivitySelectedEvent {};
struct QueueCallSelectedEvent {};
struct RefreshCallActivityEvent {
    std::string callId;
};
struct RefreshQueueCallActivityEvent {
    std::string createdAtId;
};

// What the holder reads of the call state holder: the consent answer of the call that ended
// last (none without such a call), and forgetting that call once it is listed.
struct CallActivityCallPort {
    std::function<std::optional<std::optional<bool>>()> lastEndedCallConsent;
    std::function<void()> clearLastEndedCall;
};

class CallActivityBloc : public Bloc<CallActivityState> {
public:
    CallActivityBloc(HistoryContext context, AppBloc* appBloc, CallFilterBloc& callFilterBloc,
                     CallActivityCallPort callPort = {});
    ~CallActivityBloc() override;

    ReplayLatestStream<std::optional<std::vector<Call>>>& callStream() { return _direct.stream; }
    ReplayLatestStream<std::optional<std::vector<QueueCall>>>& queueCallStream() {
        return _queue.stream;
    }
    bool isSearchingCalls() const { return _direct.isSearching; }
    bool isSearchingQueueCalls() const { return _queue.isSearching; }

    // The held lists, first entry per call id (queue: per createdAtId), in insertion order.
    std::vector<Call> allCalls() const;
    std::vector<QueueCall> allQueueCalls() const;
    UICallFilterType selectedCallFilter() const { return _selectedCallFilter; }
    UIQueueFilterType selectedQueueCallFilter() const { return _selectedQueueCallFilter; }
    int callPageOffset() const { return _direct.pageOffset; }
    int queueCallPageOffset() const { return _queue.pageOffset; }
    int callSearchPageOffset() const { return _direct.searchPageOffset; }
    int callSearchRequestId() const { return _direct.searchRequestId; }

    // Local matches (public for their tests).
    static std::vector<Call> filterCallsBySearchQuery(const std::vector<Call>& calls,
                                                      const std::string& query);
    static std::string cleanPhone(const std::string& number);
    static bool queueInteractionWasAbandoned(const std::string& eventType,
                                             std::optional<int64_t> interactionIsAbandoned,
                                             std::optional<int64_t> isMissed);
    static bool shouldSaveQueueInteraction(const std::string& eventType,
                                           std::optional<int64_t> interactionIsAbandoned,
                                           std::optional<int64_t> isMissed);
    // The history rows a finished live call stands for until the service's rows arrive.
    static Call callFromLiveCall(const graphql::LiveCallResult& result,
                                 std::optional<bool> consentGranted);
    static QueueCall queueCallFromLiveCall(const graphql::LiveCallResult& result,
                                           std::optional<bool> consentGranted);

    void close() override;

private:
    struct DebouncedCallSearchEvent {
        std::string query;
    };
    struct DebouncedQueueCallSearchEvent {
        std::string query;
    };

    QCoro::Task<> onLoad(LoadCallActivityEvent, Emitter<CallActivityState> emit);
    QCoro::Task<> onLoadQueue(LoadQueueCallActivityEvent, Emitter<CallActivityState> emit);
    void applyCallFilter(UICallFilterType filter);
    void applyQueueFilter(UIQueueFilterType filter);
    // A pill's event applies its filter.
    template <class Event, class Filter>
    void onFilterEvent(void (CallActivityBloc::*apply)(Filter), Filter filter);
    QCoro::Task<> onSearch(OnSearchEvent event, Emitter<CallActivityState> emit);
    QCoro::Task<> onQueueSearch(OnQueueCallSearchEvent event, Emitter<CallActivityState> emit);
    QCoro::Task<> onDebouncedCallSearch(DebouncedCallSearchEvent event, Emitter<CallActivityState>);
    QCoro::Task<> onDebouncedQueueCallSearch(DebouncedQueueCallSearchEvent event,
                                             Emitter<CallActivityState>);
    QCoro::Task<> onLoadMore(CallLoadMoreEvent, Emitter<CallActivityState> emit);
    QCoro::Task<> onQueueLoadMore(QueueCallLoadMoreEvent, Emitter<CallActivityState> emit);
    QCoro::Task<> onAddLastCall(AddLastCallEvent event, Emitter<CallActivityState> emit);
    QCoro::Task<> onAddLastQueueCall(AddLastQueueCallEvent event, Emitter<CallActivityState> emit);
    void onLiveCallEnded(LiveCallEndedEvent event, Emitter<CallActivityState>);
    void onLiveQueueCallEnded(LiveQueueCallEndedEvent event, Emitter<CallActivityState>);

    QCoro::Task<> searchCalls(std::optional<std::string> query, bool isLoadMore = false);
    QCoro::Task<> searchQueueCalls(std::string query, bool isLoadMore = false);
    // One search of a list at the service. Without a query, or while a search of the list is on
    // its way, the selected filter is sent again (`resend`). `what` and `filterName` name it in
    // the log; `fetch` asks for a page; `matched` shows what matches once the page is held and
    // ends the search.
    template <class Entry>
    struct SearchRun {
        std::string what;
        std::optional<std::string> query;
        std::string filterName;
        std::function<QCoro::Task<std::vector<Entry>>(int page)> fetch;
        std::function<void()> matched;
        void (CallActivityBloc::*resend)();
    };
    template <class List>
    QCoro::Task<> runSearch(List& list, SearchRun<typename List::EntryType> run, bool isLoadMore);
    Microseconds retryBackoffDelay(int delaySeconds) const;
    // Asks `fetch` until it finds the call, up to `retriesLeft` more times, waiting longer each
    // time; nothing once the holder is gone. `what` names the call in the log.
    template <class Entry>
    QCoro::Task<std::optional<Entry>> fetchWithRetry(
        std::function<QCoro::Task<std::optional<Entry>>()> fetch, std::string what, int retriesLeft,
        int delaySeconds);

    // A call of `list` that has just ended: fetched after a moment (the service lists it late,
    // and it is asked again once), kept in front, then the list is shown again by `show`. `what`
    // and `eventName` name it in the log.
    template <class List>
    QCoro::Task<> addLastEntry(List& list, std::string id, int retryCount, std::string what,
                               std::string eventName, void (CallActivityBloc::*show)(),
                               Emitter<CallActivityState> emit);
    // The consent answer of the call that ended last, which is then forgotten.
    std::optional<bool> takeEndedCallConsent();

    // The first page of a list again: the held calls cleared, the store watched (shown by
    // `show` unless a search runs), then the service's first page.
    template <class List>
    QCoro::Task<> loadFirstPage(List& list, void (CallActivityBloc::*show)(),
                                Emitter<CallActivityState> emit);
    // The next page of a list from the service, shown by `show`.
    template <class List>
    QCoro::Task<> loadNextPage(List& list, void (CallActivityBloc::*show)(),
                               Emitter<CallActivityState> emit);
    // A filter chosen: the list's pages count from the first again. A typed search runs again
    // after the pause (as a `SearchAgain` event); otherwise the held calls are cleared and true
    // is returned, and the caller watches the store.
    template <class SearchAgain, class List>
    bool restartAfterFilter(List& list, const char* debounceKey);

    void onLiveCall(const graphql::LiveCallResult& result);
    void sendSelectedCallFilter();
    // The event of that filter, as the pills send it.
    void addCallFilterEvent(UICallFilterType filter);
    void sendSelectedQueueFilter();

    std::vector<Call> filteredCalls(UICallFilterType filter) const;
    std::vector<QueueCall> filteredQueueCalls() const;
    void showCalls() { _direct.stream.add(filteredCalls(_selectedCallFilter)); }
    void showQueueCalls() { _queue.stream.add(filteredQueueCalls()); }

    HistoryContext _context;
    AppBloc* _appBloc;
    CallFilterBloc& _callFilterBloc;
    CallActivityCallPort _callPort;
    Debouncer _debouncer;

    CallGetUseCase _getUseCase;
    CallSyncUseCase _syncUseCase;
    CallFetchUseCase _fetchUseCase;
    QueueCallGetUseCase _queueGetUseCase;
    QueueCallSyncUseCase _queueSyncUseCase;

    static std::string_view callKey(const Call& call) { return call.callId; }
    static std::string_view queueCallKey(const QueueCall& call) { return call.createdAtId; }
    CallListSlice<Call, &CallActivityBloc::callKey> _direct;
    CallListSlice<QueueCall, &CallActivityBloc::queueCallKey> _queue;

    UICallFilterType _selectedCallFilter = UICallFilterType::all;
    UIQueueFilterType _selectedQueueCallFilter = UIQueueFilterType::all;

    Subscription _appSubscription;
    Subscription _connectionSubscription;
    Subscription _liveFeedSubscription;
    Subscription _feedsReopenedSubscription;
    void onResetSearchQueries(ResetSearchQueriesEvent, Emitter<CallActivityState>);
};

}  // namespace vennari
