#include "app/features/history/bloc/call_activity/call_activity_bloc.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "app/core/state/delay.h"
#include "app/extensions/live_feed_utility.h"
#include "app/extensions/string_extension.h"
#include "app/features/history/bloc/call_activity/call_activity_bloc_support.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using call_activity_detail::text;

namespace {

constexpr Microseconds kSearchDebounce = std::chrono::milliseconds(300);

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool passes(const Call& call, UICallFilterType filter) {
    switch (filter) {
        case UICallFilterType::all:
            return true;
        case UICallFilterType::incoming:
            return call.isInbound() && call.status == "COMPLETED";
        case UICallFilterType::outgoing:
            return call.isOutbound() && call.status == "COMPLETED";
        case UICallFilterType::missed:
            return call.status == "MISSED";
    }
    return true;
}

UICallFilterType fromFilterState(const CallFilterState& state) {
    using Kind = CallFilterState::Kind;
    switch (state.kind) {
        case Kind::incoming:
            return UICallFilterType::incoming;
        case Kind::outgoing:
            return UICallFilterType::outgoing;
        case Kind::missed:
            return UICallFilterType::missed;
        default:
            return UICallFilterType::all;
    }
}

// The service is asked for the same four kinds the list shows.
static_assert(int(UICallFilterType::all) == int(CallFilterType::all) &&
              int(UICallFilterType::incoming) == int(CallFilterType::incoming) &&
              int(UICallFilterType::outgoing) == int(CallFilterType::outgoing) &&
              int(UICallFilterType::missed) == int(CallFilterType::missed));
CallFilterType serviceFilter(const CallFilterState& state) {
    return static_cast<CallFilterType>(fromFilterState(state));
}
}  // namespace

CallActivityBloc::CallActivityBloc(HistoryContext context, AppBloc* appBloc,
                                   CallFilterBloc& callFilterBloc, CallActivityCallPort callPort)
    : Bloc("CallActivityBloc", CallActivityInitial{}),
      _context(std::move(context)),
      _appBloc(appBloc),
      _callFilterBloc(callFilterBloc),
      _callPort(std::move(callPort)),
      _debouncer(*_context.clock),
      _getUseCase(CallRepositoryImpl::create(_context)),
      _syncUseCase(CallRepositoryImpl::create(_context)),
      _fetchUseCase(CallRepositoryImpl::create(_context)),
      _queueGetUseCase(QueueCallRepositoryImpl::create(_context)),
      _queueSyncUseCase(QueueCallRepositoryImpl::create(_context)) {
    if (_appBloc)
        _appSubscription = _appBloc->listenEvents([this](const AppEvent& event) {
            if (!std::holds_alternative<AppLoggedInEvent>(event))
                return;
            Log::d("CallActivityBloc: User logged in — fetching calls & queue calls");
            add(LoadCallActivityEvent{});
            add(LoadQueueCallActivityEvent{});
        });
    if (_context.connectionStream)
        _connectionSubscription =
            _context.connectionStream->listenChanges([this](const bool& online) {
                Log::d(std::string("CallActivityBloc: Connection status changed - has internet: ") +
                       (online ? "true" : "false"));
                if (!online)
                    return;
                Log::d("CallActivityBloc: Fetching calls & queue calls");
                add(LoadCallActivityEvent{});
                add(LoadQueueCallActivityEvent{});
            });
    if (_context.liveCallStream)
        _liveFeedSubscription = _context.liveCallStream->listen(
            [this](const graphql::LiveCallResult& result) { onLiveCall(result); });
    // Calls that ended while the live feed was cut never came through it.
    if (_context.feedsReopenedStream)
        _feedsReopenedSubscription =
            _context.feedsReopenedStream->listen([this](const std::string&) {
                if (isClosed() || (_context.isLoggedIn && !_context.isLoggedIn()))
                    return;
                Log::d("CallActivityBloc: live feed back — fetching calls & queue calls");
                add(LoadCallActivityEvent{});
                add(LoadQueueCallActivityEvent{});
            });

    using E = Emitter<CallActivityState>;
    on<LoadCallActivityEvent>(&CallActivityBloc::onLoad);
    on<RefreshCallActivityEvent>([](RefreshCallActivityEvent, E) {});
    on<RefreshQueueCallActivityEvent>([](RefreshQueueCallActivityEvent, E) {});
    on<CallActivitySelectedEvent>([this](CallActivitySelectedEvent, E) {
        if (!_callSearchQuery)
            _callStream.add(filteredCalls(_selectedCallFilter));
    });
    on<OnAllFilterEvent>([this](OnAllFilterEvent, E) { applyCallFilter(UICallFilterType::all); });
    on<OnIncomingFilterEvent>(
        [this](OnIncomingFilterEvent, E) { applyCallFilter(UICallFilterType::incoming); });
    on<OnOutgoingFilterEvent>(
        [this](OnOutgoingFilterEvent, E) { applyCallFilter(UICallFilterType::outgoing); });
    on<OnMissedFilterEvent>(
        [this](OnMissedFilterEvent, E) { applyCallFilter(UICallFilterType::missed); });
    on<OnSearchEvent>(&CallActivityBloc::onSearch);
    on<AddLastCallEvent>(&CallActivityBloc::onAddLastCall);
    on<LiveCallEndedEvent>(&CallActivityBloc::onLiveCallEnded);
    on<AddLastQueueCallEvent>(&CallActivityBloc::onAddLastQueueCall);
    on<LiveQueueCallEndedEvent>(&CallActivityBloc::onLiveQueueCallEnded);
    on<CallLoadMoreEvent>(&CallActivityBloc::onLoadMore);
    on<LoadQueueCallActivityEvent>(&CallActivityBloc::onLoadQueue);
    on<QueueCallSelectedEvent>(
        [this](QueueCallSelectedEvent, E) { _queueCallStream.add(filteredQueueCalls()); });
    on<OnQueueCallSearchEvent>(&CallActivityBloc::onQueueSearch);
    on<OnQueueAllFilterEvent>(
        [this](OnQueueAllFilterEvent, E) { applyQueueFilter(UIQueueFilterType::all); });
    on<OnQueueAbandonedFilterEvent>(
        [this](OnQueueAbandonedFilterEvent, E) { applyQueueFilter(UIQueueFilterType::abandoned); });
    on<QueueCallLoadMoreEvent>(&CallActivityBloc::onQueueLoadMore);
    on<ResetSearchQueriesEvent>(&CallActivityBloc::onResetSearchQueries);
    on<DebouncedCallSearchEvent>(&CallActivityBloc::onDebouncedCallSearch);
    on<DebouncedQueueCallSearchEvent>(&CallActivityBloc::onDebouncedQueueCallSearch);
}

void CallActivityBloc::onResetSearchQueries(ResetSearchQueriesEvent, Emitter<CallActivityState>) {
    _callSearchRequestId = 0;
    _queueCallSearchRequestId = 0;
    _callSearchQuery.reset();
    _queueCallSearchQuery.reset();
}

CallActivityBloc::~CallActivityBloc() {
    _life->exists = false;
}

void CallActivityBloc::close() {
    if (isClosed())
        return;
    _connectionSubscription.cancel();
    _appSubscription.cancel();
    ++_callPageGeneration;
    ++_queueCallPageGeneration;
    _callStoreSubscription.cancel();
    _queueStoreSubscription.cancel();
    _liveFeedSubscription.cancel();
    _feedsReopenedSubscription.cancel();
    _debouncer.cancelAll();
    _syncUseCase.dispose();
    _queueSyncUseCase.dispose();
    _callStream.close();
    _queueCallStream.close();
    Bloc::close();
}

// --- the held sets -------------------------------------------------------------------------

std::vector<Call> CallActivityBloc::allCalls() const {
    return _calls.all();
}

std::vector<QueueCall> CallActivityBloc::allQueueCalls() const {
    return _queueCalls.all();
}

std::vector<Call> CallActivityBloc::filteredCalls(UICallFilterType filter) const {
    std::vector<Call> all = allCalls();
    if (filter == UICallFilterType::all)
        return all;
    std::erase_if(all, [filter](const Call& call) { return !passes(call, filter); });
    return all;
}

std::vector<QueueCall> CallActivityBloc::filteredQueueCalls() const {
    std::vector<QueueCall> all = allQueueCalls();
    if (_selectedQueueCallFilter == UIQueueFilterType::abandoned)
        std::erase_if(all, [](const QueueCall& call) { return !call.isMissed(); });
    return all;
}

void CallActivityBloc::checkIfNoCalls() {
    if (allCalls().empty())
        _callStream.add(std::vector<Call>{});
}

void CallActivityBloc::checkIfNoQueueCalls() {
    if (allQueueCalls().empty())
        _queueCallStream.add(std::vector<QueueCall>{});
}

void CallActivityBloc::subscribeCallStore(std::function<void()> afterReplace) {
    _callStoreSubscription.cancel();
    _callStoreSubscription = _getUseCase.execute(
        [this, afterReplace = std::move(afterReplace)](const std::vector<Call>& stored) {
            _calls.replace(stored);
            afterReplace();
        });
}

void CallActivityBloc::subscribeQueueStore(std::function<void()> afterReplace) {
    _queueStoreSubscription.cancel();
    _queueStoreSubscription = _queueGetUseCase.execute(
        [this, afterReplace = std::move(afterReplace)](const std::vector<QueueCall>& stored) {
            _queueCalls.clear();
            _queueCalls.add(stored);
            afterReplace();
        });
}

// --- loads and filters ---------------------------------------------------------------------

QCoro::Task<> CallActivityBloc::onDebouncedCallSearch(DebouncedCallSearchEvent event,
                                                      Emitter<CallActivityState>) {
    auto pending = searchCalls(event.query);
    co_await std::move(pending);
}

QCoro::Task<> CallActivityBloc::onDebouncedQueueCallSearch(DebouncedQueueCallSearchEvent event,
                                                           Emitter<CallActivityState>) {
    auto pending = searchQueueCalls(event.query);
    co_await std::move(pending);
}

QCoro::Task<> CallActivityBloc::onLoad(LoadCallActivityEvent, Emitter<CallActivityState> emit) {
    _calls.clear();
    _callPageOffset = 1;
    const int generation = ++_callPageGeneration;
    subscribeCallStore([this] {
        if (!_callSearchQuery)
            _callStream.add(filteredCalls(_selectedCallFilter));
    });
    if (_syncUseCase.isCallLoadingMore())
        co_return;
    auto pending = _syncUseCase.syncCalls();
    const std::optional<std::vector<Call>> page = co_await std::move(pending);
    if (emit.isDone() || !page || generation != _callPageGeneration)
        co_return;
    _calls.add(*page);
    if (!page->empty() && !_callSearchQuery)
        _callStream.add(filteredCalls(_selectedCallFilter));
    checkIfNoCalls();
}

QCoro::Task<> CallActivityBloc::onLoadQueue(LoadQueueCallActivityEvent,
                                            Emitter<CallActivityState> emit) {
    _queueCallPageOffset = 1;
    _queueCalls.clear();
    const int generation = ++_queueCallPageGeneration;
    subscribeQueueStore([this] {
        if (!_queueCallSearchQuery)
            _queueCallStream.add(filteredQueueCalls());
    });
    if (_queueSyncUseCase.isQueueCallsLoadingMore())
        co_return;
    auto pending = _queueSyncUseCase.syncQueueCalls();
    const std::optional<std::vector<QueueCall>> page = co_await std::move(pending);
    if (emit.isDone() || !page || generation != _queueCallPageGeneration)
        co_return;
    if (!page->empty()) {
        _queueCalls.add(*page);
        if (!_queueCallSearchQuery)
            _queueCallStream.add(filteredQueueCalls());
    }
    checkIfNoQueueCalls();
}

void CallActivityBloc::applyCallFilter(UICallFilterType filter) {
    _selectedCallFilter = filter;
    _callPageOffset = 1;
    _callSearchPageOffset = 1;
    if (_callSearchQuery && !_callSearchQuery->empty()) {
        const std::string query = *_callSearchQuery;
        _debouncer.run("calls_filter_search", kSearchDebounce,
                       [this, query] { add(DebouncedCallSearchEvent{query}); });
        return;
    }
    _calls.clear();
    subscribeCallStore([this, filter] { _callStream.add(filteredCalls(filter)); });
}

void CallActivityBloc::applyQueueFilter(UIQueueFilterType filter) {
    _selectedQueueCallFilter = filter;
    _queueCallPageOffset = 1;
    _queueCallSearchPageOffset = 1;
    if (_queueCallSearchQuery && !_queueCallSearchQuery->empty()) {
        const std::string query = *_queueCallSearchQuery;
        _debouncer.run("queue_calls_filter_search", kSearchDebounce,
                       [this, query] { add(DebouncedQueueCallSearchEvent{query}); });
        return;
    }
    _queueCalls.clear();
    subscribeQueueStore([this] { _queueCallStream.add(filteredQueueCalls()); });
}

void CallActivityBloc::sendSelectedCallFilter() {
    switch (_selectedCallFilter) {
        case UICallFilterType::missed:
            add(OnMissedFilterEvent{});
            break;
        case UICallFilterType::outgoing:
            add(OnOutgoingFilterEvent{});
            break;
        case UICallFilterType::incoming:
            add(OnIncomingFilterEvent{});
            break;
        case UICallFilterType::all:
            add(OnAllFilterEvent{});
            break;
    }
}

void CallActivityBloc::sendSelectedQueueFilter() {
    if (_selectedQueueCallFilter == UIQueueFilterType::abandoned)
        add(OnQueueAbandonedFilterEvent{});
    else
        add(OnQueueAllFilterEvent{});
}

// --- searches ------------------------------------------------------------------------------

QCoro::Task<> CallActivityBloc::onSearch(OnSearchEvent event, Emitter<CallActivityState>) {
    const CallFilterState filterState = _callFilterBloc.state();
    Log::d("CallActivityBloc: Calls Search query: " + text(event.query));
    _callSearchQuery = event.query;
    if (event.query && !event.query->empty()) {
        auto pending = searchCalls(event.query);
        co_await std::move(pending);
        co_return;
    }
    switch (fromFilterState(filterState)) {
        case UICallFilterType::missed:
            add(OnMissedFilterEvent{});
            break;
        case UICallFilterType::outgoing:
            add(OnOutgoingFilterEvent{});
            break;
        case UICallFilterType::incoming:
            add(OnIncomingFilterEvent{});
            break;
        case UICallFilterType::all:
            add(OnAllFilterEvent{});
            break;
    }
}

QCoro::Task<> CallActivityBloc::searchCalls(std::optional<std::string> query, bool isLoadMore) {
    const LifeToken token = lifeToken();
    const CallFilterState filterState = _callFilterBloc.state();
    if (!query || _isSearchingCalls) {
        sendSelectedCallFilter();
    } else {
        try {
            const int requestId = ++_callSearchRequestId;
            const CallFilterType filter = serviceFilter(filterState);
            if (!isLoadMore)
                _callStream.add(std::nullopt);
            _isSearchingCalls = true;
            const int page = _callSearchPageOffset;
            auto pending = _syncUseCase.searchCalls(filter, page);
            const std::vector<Call> rows = co_await std::move(pending);
            if (!token.alive())
                co_return;
            Log::d("Fetch Calls from API: " + *query + ", filterType: " + toString(filter) +
                   ", PageOffset: " + std::to_string(page) +
                   ", result: " + std::to_string(rows.size()));
            if (requestId == _callSearchRequestId) {
                ++_callSearchPageOffset;
                _calls.add(rows);
                std::vector<Call> matched = filterCallsBySearchQuery(allCalls(), *query);
                const UICallFilterType narrow = fromFilterState(filterState);
                if (narrow != UICallFilterType::all)
                    std::erase_if(matched,
                                  [narrow](const Call& call) { return !passes(call, narrow); });
                _isSearchingCalls = false;
                _callStream.add(std::move(matched));
            }
        } catch (const std::exception& e) {
            Log::printWrapped(e.what());
        }
    }
    if (!token.alive())
        co_return;
    _isSearchingCalls = false;
    checkIfNoCalls();
}

QCoro::Task<> CallActivityBloc::onQueueSearch(OnQueueCallSearchEvent event,
                                              Emitter<CallActivityState>) {
    Log::d("CallActivityBloc: QueueCalls Search query: " + text(event.query));
    _queueCallSearchQuery = event.query;
    if (event.query && !event.query->empty()) {
        auto pending = searchQueueCalls(*event.query);
        co_await std::move(pending);
        co_return;
    }
    sendSelectedQueueFilter();
}

QCoro::Task<> CallActivityBloc::searchQueueCalls(std::string query, bool isLoadMore) {
    const LifeToken token = lifeToken();
    const QueueCallFilterType filter = _selectedQueueCallFilter == UIQueueFilterType::abandoned
                                           ? QueueCallFilterType::abandoned
                                           : QueueCallFilterType::all;
    if (_isSearchingQueueCalls) {
        sendSelectedQueueFilter();
    } else {
        try {
            const std::string localQuery = ascii::lower(query);
            const std::string trimmed = ascii::trim(query);
            const int requestId = ++_queueCallSearchRequestId;
            if (!isLoadMore)
                _queueCallStream.add(std::nullopt);
            _isSearchingQueueCalls = true;
            const int page = _queueCallSearchPageOffset;
            auto pending = _queueSyncUseCase.searchQueueCalls(filter, page, trimmed);
            const std::vector<QueueCall> rows = co_await std::move(pending);
            if (!token.alive())
                co_return;
            Log::d("Fetch QueueCalls from API: " + query + ", filterType: " + toString(filter) +
                   ", PageOffset: " + std::to_string(page) +
                   ", result: " + std::to_string(rows.size()));
            if (requestId == _queueCallSearchRequestId) {
                ++_queueCallSearchPageOffset;
                _queueCalls.add(rows);
                subscribeQueueStore([this, localQuery] {
                    std::vector<QueueCall> matched;
                    for (const auto& call : allQueueCalls()) {
                        if (call.queueName.empty() ||
                            !startsWith(ascii::lower(call.queueName), localQuery))
                            continue;
                        if (_selectedQueueCallFilter == UIQueueFilterType::abandoned &&
                            call.status != "MISSED")
                            continue;
                        matched.push_back(call);
                    }
                    _isSearchingQueueCalls = false;
                    _queueCallStream.add(std::move(matched));
                    checkIfNoQueueCalls();
                });
            }
        } catch (const std::exception& e) {
            Log::printWrapped(e.what());
        }
    }
    if (!token.alive())
        co_return;
    _isSearchingQueueCalls = false;
    checkIfNoQueueCalls();
}

std::vector<Call> CallActivityBloc::filterCallsBySearchQuery(const std::vector<Call>& calls,
                                                             const std::string& query) {
    const std::string lowered = ascii::lower(query);
    std::vector<Call> out;
    for (const auto& call : calls) {
        if (call.calleeName) {
            const std::string name = ascii::lower(*call.calleeName);
            if (startsWith(name, lowered) || name.find(lowered) != std::string::npos) {
                out.push_back(call);
                continue;
            }
        }
        if (!call.calleePhoneNumber)
            continue;
        const std::string phone = cleanPhone(*call.calleePhoneNumber);
        if (startsWith(phone, query) || endsWith(phone, query) ||
            phone.find(query) != std::string::npos)
            out.push_back(call);
    }
    return out;
}

std::string CallActivityBloc::cleanPhone(const std::string& number) {
    if (number.empty())
        return "";
    const std::string trimmed = ascii::trim(number);
    std::string digits;
    for (char c : trimmed)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    return (!trimmed.empty() && trimmed.front() == '+') ? "+" + digits : digits;
}

}  // namespace vennari
