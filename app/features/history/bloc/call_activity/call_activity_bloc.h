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
#include "app/features/history/bloc/call_activity/held_calls.h"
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

    ReplayLatestStream<std::optional<std::vector<Call>>>& callStream() { return _callStream; }
    ReplayLatestStream<std::optional<std::vector<QueueCall>>>& queueCallStream() {
        return _queueCallStream;
    }
    bool isSearchingCalls() const { return _isSearchingCalls; }
    bool isSearchingQueueCalls() const { return _isSearchingQueueCalls; }

    // The held lists, first entry per call id (queue: per createdAtId), in insertion order.
    std::vector<Call> allCalls() const;
    std::vector<QueueCall> allQueueCalls() const;
    UICallFilterType selectedCallFilter() const { return _selectedCallFilter; }
    UIQueueFilterType selectedQueueCallFilter() const { return _selectedQueueCallFilter; }
    int callPageOffset() const { return _callPageOffset; }
    int queueCallPageOffset() const { return _queueCallPageOffset; }
    int callSearchPageOffset() const { return _callSearchPageOffset; }
    int callSearchRequestId() const { return _callSearchRequestId; }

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
    QCoro::Task<std::optional<Call>> fetchLastCallWithRetry(std::string callId, int retriesLeft,
                                                            int delaySeconds = 3);
    QCoro::Task<std::optional<QueueCall>> fetchLastQueueCallWithRetry(std::string interactionId,
                                                                      int retriesLeft,
                                                                      int delaySeconds = 3);
    Microseconds retryBackoffDelay(int delaySeconds) const;
    // Asks `fetch` until it finds the call, up to `retriesLeft` more times, waiting longer each
    // time; nothing once the holder is gone. `what` names the call in the log.
    template <class Entry>
    QCoro::Task<std::optional<Entry>> fetchWithRetry(
        std::function<QCoro::Task<std::optional<Entry>>()> fetch, std::string what, int retriesLeft,
        int delaySeconds);

    // A call that has just ended: fetched after a moment (the service lists it late), kept by
    // `keep`, then the list is shown again by `show`. `what` and `eventName` name it in the log.
    template <class Entry>
    QCoro::Task<> addLastEntry(std::string id, int retryCount, std::string what,
                               std::string eventName,
                               std::function<QCoro::Task<std::optional<Entry>>()> fetch,
                               std::function<void(const Entry&)> keep,
                               void (CallActivityBloc::*show)(), Emitter<CallActivityState> emit);

    void onLiveCall(const graphql::LiveCallResult& result);
    void sendSelectedCallFilter();
    void sendSelectedQueueFilter();
    void subscribeCallStore(std::function<void()> afterReplace);
    void subscribeQueueStore(std::function<void()> afterReplace);

    std::vector<Call> filteredCalls(UICallFilterType filter) const;
    std::vector<QueueCall> filteredQueueCalls() const;
    void checkIfNoCalls();
    void checkIfNoQueueCalls();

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
    HeldCalls<Call, &CallActivityBloc::callKey> _calls;
    HeldCalls<QueueCall, &CallActivityBloc::queueCallKey> _queueCalls;
    ReplayLatestStream<std::optional<std::vector<Call>>> _callStream;
    ReplayLatestStream<std::optional<std::vector<QueueCall>>> _queueCallStream;

    UICallFilterType _selectedCallFilter = UICallFilterType::all;
    UIQueueFilterType _selectedQueueCallFilter = UIQueueFilterType::all;
    std::optional<std::string> _callSearchQuery;
    std::optional<std::string> _queueCallSearchQuery;
    int _callPageOffset = 1;
    int _queueCallPageOffset = 1;
    int _callSearchPageOffset = 1;
    int _queueCallSearchPageOffset = 1;
    int _callSearchRequestId = 0;
    int _queueCallSearchRequestId = 0;
    bool _isSearchingCalls = false;
    bool _isSearchingQueueCalls = false;
    // Bumped by a load: a load-more page still on its way is then dropped.
    int _callPageGeneration = 0;
    int _queueCallPageGeneration = 0;

    Subscription _appSubscription;
    Subscription _connectionSubscription;
    Subscription _liveFeedSubscription;
    Subscription _feedsReopenedSubscription;
    Subscription _callStoreSubscription;
    Subscription _queueStoreSubscription;
    void onResetSearchQueries(ResetSearchQueriesEvent, Emitter<CallActivityState>);
};

}  // namespace vennari
