/*
 * Keeps two parallel lists, direct calls and queue calls, each with its held rows, paging, search
 * state and output stream, and serves both through shared templates. A login, a returning
 * connection or a reopened live feed queues a first-page load for both. A load sets a watch on the
 * store, then asks the service for page 1 and adds its rows to the held ones, from which filtered
 * copies go to the stream. While a search query is set, loads still fill the held rows but leave
 * the stream to the search. Late answers are told apart by counters: the page generation for
 * loads, the request id for searches.
 */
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

// The wait before a search is run again after a filter change. A typed search does not wait for
// it: onSearch goes straight to the service unless another search is still running.
constexpr Microseconds kSearchDebounce = std::chrono::milliseconds(300);

// Incoming and outgoing take completed calls alone, while missed looks at the status and not at
// the direction. An inbound "MISSED" call passes all and missed but not incoming, and a call whose
// status is neither of the two shows under all and nowhere else.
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

// The service is asked for the same four kinds the list shows.
static_assert(int(UICallFilterType::all) == int(CallFilterType::all) &&
              int(UICallFilterType::incoming) == int(CallFilterType::incoming) &&
              int(UICallFilterType::outgoing) == int(CallFilterType::outgoing) &&
              int(UICallFilterType::missed) == int(CallFilterType::missed));
// The cast goes by number, which the assertions above hold equal for the four kinds. A kind added
// to either enum needs an assertion of its own, or it could turn into a different kind unnoticed.
CallFilterType serviceFilter(const CallFilterState& state) {
    return static_cast<CallFilterType>(state.selected());
}
}  // namespace

// Ties an event type to one fixed filter: nothing is read from the event itself, so the filter is
// captured at registration and handed to the member function when the event comes.
template <class Event, class Filter>
void CallActivityBloc::onFilterEvent(void (CallActivityBloc::*apply)(Filter), Filter filter) {
    on<Event>([this, apply, filter](Event, Emitter<CallActivityState>) { (this->*apply)(filter); });
}

// Both sources wrap their use cases in the same five operations, which is what lets loadFirstPage
// work on either list. The lambdas capture this, so the object has to stay where it was built.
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
      _queueSyncUseCase(QueueCallRepositoryImpl::create(_context)),
      _direct({.watchStore = [this](auto onStored) { return _getUseCase.execute(onStored); },
               .loadingMore = [this] { return _syncUseCase.isCallLoadingMore(); },
               .page = [this](int offset) { return _syncUseCase.syncCalls(offset); },
               .fetch = [this](std::string id) { return _fetchUseCase.fetchCall(std::move(id)); },
               .save = [this](const Call& call) { _getUseCase.save(call); }}),
      _queue(
          {.watchStore = [this](auto onStored) { return _queueGetUseCase.execute(onStored); },
           .loadingMore = [this] { return _queueSyncUseCase.isQueueCallsLoadingMore(); },
           .page = [this](int offset) { return _queueSyncUseCase.syncQueueCalls(offset); },
           .fetch =
               [this](std::string id) { return _queueSyncUseCase.fetchQueueCall(std::move(id)); },
           .save = [this](const QueueCall& call) { _queueGetUseCase.save(call); }}) {
    // The app bloc may be null; the connection and the live feed then remain as triggers for a
    // reload.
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
                // Going offline clears nothing: the held rows stay, and the reload waits for the
                // connection to return.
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
    _feedsReopenedSubscription = _context.onFeedsReopened([this] {
        if (isClosed())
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
        // A set query keeps the search results up when the list is selected again.
        if (!_direct.searchQuery)
            showCalls();
    });
    onFilterEvent<OnAllFilterEvent>(&CallActivityBloc::applyCallFilter, UICallFilterType::all);
    onFilterEvent<OnIncomingFilterEvent>(&CallActivityBloc::applyCallFilter,
                                         UICallFilterType::incoming);
    onFilterEvent<OnOutgoingFilterEvent>(&CallActivityBloc::applyCallFilter,
                                         UICallFilterType::outgoing);
    onFilterEvent<OnMissedFilterEvent>(&CallActivityBloc::applyCallFilter,
                                       UICallFilterType::missed);
    on<OnSearchEvent>(&CallActivityBloc::onSearch);
    on<AddLastCallEvent>(&CallActivityBloc::onAddLastCall);
    on<LiveCallEndedEvent>(&CallActivityBloc::onLiveCallEnded);
    on<AddLastQueueCallEvent>(&CallActivityBloc::onAddLastQueueCall);
    on<LiveQueueCallEndedEvent>(&CallActivityBloc::onLiveQueueCallEnded);
    on<CallLoadMoreEvent>(&CallActivityBloc::onLoadMore);
    on<LoadQueueCallActivityEvent>(&CallActivityBloc::onLoadQueue);
    on<QueueCallSelectedEvent>([this](QueueCallSelectedEvent, E) { showQueueCalls(); });
    on<OnQueueCallSearchEvent>(&CallActivityBloc::onQueueSearch);
    onFilterEvent<OnQueueAllFilterEvent>(&CallActivityBloc::applyQueueFilter,
                                         UIQueueFilterType::all);
    onFilterEvent<OnQueueAbandonedFilterEvent>(&CallActivityBloc::applyQueueFilter,
                                               UIQueueFilterType::abandoned);
    on<QueueCallLoadMoreEvent>(&CallActivityBloc::onQueueLoadMore);
    on<ResetSearchQueriesEvent>(&CallActivityBloc::onResetSearchQueries);
    on<DebouncedCallSearchEvent>(&CallActivityBloc::onDebouncedCallSearch);
    on<DebouncedQueueCallSearchEvent>(&CallActivityBloc::onDebouncedQueueCallSearch);
}

void CallActivityBloc::onResetSearchQueries(ResetSearchQueriesEvent, Emitter<CallActivityState>) {
    // Searches take their ids from 1 upwards, so while the counter stands at 0 an answer still on
    // its way matches nothing and runSearch drops its rows.
    _direct.searchRequestId = 0;
    _queue.searchRequestId = 0;
    _direct.searchQuery.reset();
    _queue.searchQuery.reset();
}

CallActivityBloc::~CallActivityBloc() {
    // Marks the object as gone for coroutines that resume later; runSearch asks its token before
    // it touches a member again.
    _life->exists = false;
}

void CallActivityBloc::close() {
    if (isClosed())
        return;
    _connectionSubscription.cancel();
    _appSubscription.cancel();
    // A first page still being awaited now fails the generation check in loadFirstPage and adds
    // nothing to the closed list.
    ++_direct.pageGeneration;
    ++_queue.pageGeneration;
    _direct.storeSubscription.cancel();
    _queue.storeSubscription.cancel();
    _liveFeedSubscription.cancel();
    _feedsReopenedSubscription.cancel();
    _debouncer.cancelAll();
    _getUseCase.dispose();
    _syncUseCase.dispose();
    _fetchUseCase.dispose();
    _queueGetUseCase.dispose();
    _queueSyncUseCase.dispose();
    // The streams close after the subscriptions and the debounced work that feed them have been
    // stopped, and the base class closes last.
    _direct.stream.close();
    _queue.stream.close();
    Bloc::close();
}

// --- the held sets -------------------------------------------------------------------------

std::vector<Call> CallActivityBloc::allCalls() const {
    return _direct.held.all();
}

std::vector<QueueCall> CallActivityBloc::allQueueCalls() const {
    return _queue.held.all();
}

std::vector<Call> CallActivityBloc::filteredCalls(UICallFilterType filter) const {
    std::vector<Call> all = allCalls();
    if (filter == UICallFilterType::all)
        return all;
    // Works on a copy, so the held rows stay whole for the next filter.
    std::erase_if(all, [filter](const Call& call) { return !passes(call, filter); });
    return all;
}

std::vector<QueueCall> CallActivityBloc::filteredQueueCalls() const {
    std::vector<QueueCall> all = allQueueCalls();
    if (_selectedQueueCallFilter == UIQueueFilterType::abandoned)
        std::erase_if(all, [](const QueueCall& call) { return !call.isMissed(); });
    return all;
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

// Starts the list again from nothing. The store watch is set before page 1 is asked for, so stored
// rows can be shown while the service is still answering. The list passed in is a member of this
// object, which is why the watch can hold a reference to it after this coroutine has ended.
template <class List>
QCoro::Task<> CallActivityBloc::loadFirstPage(List& list, void (CallActivityBloc::*show)(),
                                              Emitter<CallActivityState> emit) {
    list.held.clear();
    list.pageOffset = 1;
    // Each load takes a new number and compares it after the wait. If loads 5 and 6 start in turn,
    // the page of load 5 finds 6 in the list and is dropped instead of being mixed into the newer
    // rows.
    const int generation = ++list.pageGeneration;
    list.nextPageOnItsWay = false;
    list.watchStore([this, &list, show] {
        if (!list.searchQuery)
            (this->*show)();
    });
    // With another page already being fetched none is asked for here; the store watch set above
    // stays in place and goes on feeding the list.
    if (list.source.loadingMore())
        co_return;
    auto pending = list.source.page(1);
    const std::optional<std::vector<typename List::EntryType>> page = co_await std::move(pending);
    // An absent page leaves before showEmptyIfNone, while a page that came back without rows still
    // reaches it, so a missing answer is not taken for an empty history.
    if (emit.isDone() || !page || generation != list.pageGeneration)
        co_return;
    if (!page->empty()) {
        list.held.add(*page);
        if (!list.searchQuery)
            (this->*show)();
    }
    list.showEmptyIfNone();
}

QCoro::Task<> CallActivityBloc::onLoad(LoadCallActivityEvent, Emitter<CallActivityState> emit) {
    auto pending = loadFirstPage(_direct, &CallActivityBloc::showCalls, std::move(emit));
    co_await std::move(pending);
}

QCoro::Task<> CallActivityBloc::onLoadQueue(LoadQueueCallActivityEvent,
                                            Emitter<CallActivityState> emit) {
    auto pending = loadFirstPage(_queue, &CallActivityBloc::showQueueCalls, std::move(emit));
    co_await std::move(pending);
}

// Both page counters go back to 1 because they counted pages of the previous filter. The result
// tells the caller whether to watch the store anew. With a query typed it is false: the held rows
// are kept and the search is queued again with its own copy of the query. Otherwise the held rows
// are dropped and it is true.
template <class SearchAgain, class List>
bool CallActivityBloc::restartAfterFilter(List& list, const char* debounceKey) {
    list.pageOffset = 1;
    list.searchPageOffset = 1;
    if (list.searchTyped()) {
        const std::string query = *list.searchQuery;
        _debouncer.run(debounceKey, kSearchDebounce, [this, query] { add(SearchAgain{query}); });
        return false;
    }
    list.held.clear();
    return true;
}

void CallActivityBloc::applyCallFilter(UICallFilterType filter) {
    _selectedCallFilter = filter;
    if (restartAfterFilter<DebouncedCallSearchEvent>(_direct, "calls_filter_search"))
        _direct.watchStore([this, filter] { _direct.stream.add(filteredCalls(filter)); });
}

void CallActivityBloc::applyQueueFilter(UIQueueFilterType filter) {
    // Stored before the restart because a repeated search takes its filter from this field when it
    // runs, in searchQueueCalls.
    _selectedQueueCallFilter = filter;
    if (restartAfterFilter<DebouncedQueueCallSearchEvent>(_queue, "queue_calls_filter_search"))
        _queue.watchStore([this] { showQueueCalls(); });
}

void CallActivityBloc::sendSelectedCallFilter() {
    addCallFilterEvent(_selectedCallFilter);
}

// Turns a filter back into its event, so a resend takes the same path as a user's choice:
// applyCallFilter either watches the store anew or, with a query typed, queues the search again.
void CallActivityBloc::addCallFilterEvent(UICallFilterType filter) {
    switch (filter) {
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
    // Set before the search starts: a load that finishes during the search reads it and then
    // leaves the stream alone.
    _direct.searchQuery = event.query;
    if (event.query && !event.query->empty()) {
        auto pending = searchCalls(event.query);
        co_await std::move(pending);
        co_return;
    }
    // With no text to search for, the selected filter is applied again, which brings the list back
    // from the store.
    addCallFilterEvent(filterState.selected());
}

// Fetches one page of a search for either list. A search that comes while another is running is
// turned into a filter event instead. With "a" on its way, "an" is stored by onSearch, the filter
// handler queues it, and 300 ms later it runs under a new request id; if "a" answers after that,
// its id no longer matches and its rows are dropped.
template <class List>
QCoro::Task<> CallActivityBloc::runSearch(List& list, SearchRun<typename List::EntryType> run,
                                          bool isLoadMore) {
    // The wait below may outlast this object. The token is a local and the run is held by value,
    // so both can be read afterwards, but the list is a member and may be touched only once the
    // token says the object is alive.
    const LifeToken token = lifeToken();
    if (!run.query || list.isSearching) {
        (this->*run.resend)();
    } else {
        try {
            const int requestId = ++list.searchRequestId;
            // A new search first puts an empty value on the stream; a further page skips this so
            // that the rows already shown stay.
            if (!isLoadMore)
                list.stream.add(std::nullopt);
            list.isSearching = true;
            // Kept in a local because a filter change during the wait sets the offset back to 1.
            const int page = list.searchPageOffset;
            auto pending = run.fetch(page);
            const auto rows = co_await std::move(pending);
            if (!token.alive())
                co_return;
            Log::d("Fetch " + run.what + " from API: " + *run.query +
                   ", filterType: " + run.filterName + ", PageOffset: " + std::to_string(page) +
                   ", result: " + std::to_string(rows.size()));
            if (requestId == list.searchRequestId) {
                // The offset moves on only with an accepted answer: page 1 leaves it at 2 for the
                // next request. A request that failed leaves it as it was, so the same page is
                // asked for again.
                ++list.searchPageOffset;
                list.held.add(rows);
                run.matched();
            }
        } catch (const std::exception& e) {
            Log::printWrapped(e.what());
        }
    }
    // Asked again because an exception jumps past the check inside the try block.
    if (!token.alive())
        co_return;
    // Reached also by a run that merely resent the filter. Lowering the flag there lets the queued
    // search start even if the earlier one has not answered yet.
    list.isSearching = false;
    list.showEmptyIfNone();
}

QCoro::Task<> CallActivityBloc::searchCalls(std::optional<std::string> query, bool isLoadMore) {
    // Both filters come from this one snapshot, so the kind asked of the service and the kind kept
    // from the held rows agree even if the user switches during the wait.
    const CallFilterState filterState = _callFilterBloc.state();
    const CallFilterType filter = serviceFilter(filterState);
    const UICallFilterType narrow = filterState.selected();
    SearchRun<Call> run{
        .what = "Calls",
        .query = query,
        .filterName = toString(filter),
        .fetch = [this, filter](int page) { return _syncUseCase.searchCalls(filter, page); },
        .matched =
            [this, query, narrow] {
                // The service is asked by kind and page, without the query, so the text is matched
                // here, over all the held rows and not just the new page. Those can include other
                // kinds from earlier loads, hence the narrowing that follows.
                std::vector<Call> matched = filterCallsBySearchQuery(allCalls(), *query);
                if (narrow != UICallFilterType::all)
                    std::erase_if(matched,
                                  [narrow](const Call& call) { return !passes(call, narrow); });
                _direct.isSearching = false;
                _direct.stream.add(std::move(matched));
            },
        .resend = &CallActivityBloc::sendSelectedCallFilter};
    auto pending = runSearch(_direct, std::move(run), isLoadMore);
    co_await std::move(pending);
}

QCoro::Task<> CallActivityBloc::onQueueSearch(OnQueueCallSearchEvent event,
                                              Emitter<CallActivityState>) {
    Log::d("CallActivityBloc: QueueCalls Search query: " + text(event.query));
    _queue.searchQuery = event.query;
    // Tested for a value before the query is dereferenced; a missing or empty one falls through to
    // the selected filter.
    if (event.query && !event.query->empty()) {
        auto pending = searchQueueCalls(*event.query);
        co_await std::move(pending);
        co_return;
    }
    sendSelectedQueueFilter();
}

QCoro::Task<> CallActivityBloc::searchQueueCalls(std::string query, bool isLoadMore) {
    const QueueCallFilterType filter = _selectedQueueCallFilter == UIQueueFilterType::abandoned
                                           ? QueueCallFilterType::abandoned
                                           : QueueCallFilterType::all;
    // Lowered once here, since the comparison below lowers each queue name and the watch may run
    // it many times.
    const std::string localQuery = ascii::lower(query);
    SearchRun<QueueCall> run{
        .what = "QueueCalls",
        .query = query,
        .filterName = toString(filter),
        .fetch =
            [this, filter, trimmed = ascii::trim(query)](int page) {
                return _queueSyncUseCase.searchQueueCalls(filter, page, trimmed);
            },
        // Matched against the store's rows, the page among them.
        .matched =
            [this, localQuery] {
                _queue.watchStore([this, localQuery] {
                    std::vector<QueueCall> matched;
                    for (const auto& call : allQueueCalls()) {
                        // Queue names match from their start and not anywhere: "sal" finds "Sales"
                        // but not "Wholesale". A call without a queue name is left out.
                        if (call.queueName.empty() ||
                            !ascii::lower(call.queueName).starts_with(localQuery))
                            continue;
                        // Read from the field each time the watch runs, so the filter in force at
                        // that moment counts, not the one the request was made with.
                        if (_selectedQueueCallFilter == UIQueueFilterType::abandoned &&
                            call.status != "MISSED")
                            continue;
                        matched.push_back(call);
                    }
                    _queue.isSearching = false;
                    _queue.stream.add(std::move(matched));
                    _queue.showEmptyIfNone();
                });
            },
        .resend = &CallActivityBloc::sendSelectedQueueFilter};
    auto pending = runSearch(_queue, std::move(run), isLoadMore);
    co_await std::move(pending);
}

// Tries the name first, anywhere in it and ignoring case; a match there skips the number, so a
// call is added once. The number is reduced to its digits but the query is compared as typed:
// "555010" finds "+1 (555) 010-2000", held as "+15550102000". Calls with neither name nor number
// are left out.
std::vector<Call> CallActivityBloc::filterCallsBySearchQuery(const std::vector<Call>& calls,
                                                             const std::string& query) {
    const std::string lowered = ascii::lower(query);
    std::vector<Call> out;
    for (const auto& call : calls) {
        if (call.calleeName) {
            const std::string name = ascii::lower(*call.calleeName);
            if (name.starts_with(lowered) || name.find(lowered) != std::string::npos) {
                out.push_back(call);
                continue;
            }
        }
        if (!call.calleePhoneNumber)
            continue;
        const std::string phone = cleanPhone(*call.calleePhoneNumber);
        if (phone.starts_with(query) || phone.ends_with(query) ||
            phone.find(query) != std::string::npos)
            out.push_back(call);
    }
    return out;
}

std::string CallActivityBloc::cleanPhone(const std::string& number) {
    if (number.empty())
        return "";
    // Trimmed first so that a space before the plus does not hide it: " +1 555-0100" becomes
    // "+15550100".
    const std::string trimmed = ascii::trim(number);
    std::string digits;
    for (char c : trimmed)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    // A plus counts only in front; elsewhere it is dropped like other characters. The emptiness
    // test comes first because front() is undefined on the empty string that blank input leaves.
    return (!trimmed.empty() && trimmed.front() == '+') ? "+" + digits : digits;
}

}  // namespace vennari
