/*
 * Builds one contact's call history summary and publishes it to the panel. A refresh looks first
 * at the recently fetched bundles, then for a request already in flight for the contact, and
 * otherwise runs fetchBundle, which joins three service answers into one bundle. Both lookups go
 * through process-wide maps without a lock, so refreshes have to stay on one thread. States leave
 * through publish, which also reports new bundles to analytics.
 */
#include "app/features/assistant/bloc/historical_signals_cubit.h"

#include <coroutine>
#include <map>
#include <tuple>
#include <vector>

#include "app/core/state/process_state_resets.h"
#include "app/core/state/shared_result.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using HistoryKind = HistoricalSignalsState::Kind;

bool blankText(const std::optional<std::string>& text) {
    return !text || ascii::trim(*text).empty();
}

// The outcome of one fetch that several refreshes wait for; the first one to ask runs it.
struct FetchOutcome {
    // Set when the fetch threw. A fetch that worked but found nothing also has no bundle, so this
    // flag is what tells the two apart.
    bool failed = false;
    std::optional<HistoricalSignals> bundle;
};
using SharedFetch = SharedResult<FetchOutcome>;

// Kept for an empty answer too: a contact without history is not asked for again within the reuse
// window.
struct Recent {
    WallTime at;
    std::optional<HistoricalSignals> history;
};

// An entry exists while its fetch runs. Joiners hold their own shared_ptr, so the outcome outlives
// the erased entry.
std::map<std::string, std::shared_ptr<SharedFetch>>& inFlightByContact() {
    static std::map<std::string, std::shared_ptr<SharedFetch>> map;
    return map;
}

// Age is checked on reading; the contact's next successful fetch replaces the entry.
std::map<std::string, Recent>& recentByContact() {
    static std::map<std::string, Recent> map;
    return map;
}

// Uses no cubit member, because the panel that started the fetch may be gone before the answers
// arrive.
QCoro::Task<std::optional<HistoricalSignals>> fetchBundle(
    std::shared_ptr<AiInsightsGraphqlDataSource> source, Clock* clock, std::string contactId) {
    // The three requests run at once.
    auto reportTask = source->fetchSentimentAndTotalCallsReport(contactId);
    auto recentTask = source->fetchCallLogsHistoricalSignalsResult(contactId, 90);
    // 1095 days is 3 × 365, the three-year count.
    auto lifetimeTask = source->fetchCallLogsHistoricalSignalsResult(contactId, 1095, true);
    // An exception from one of the requests leaves this function and is turned into a failed
    // outcome by refresh.
    const auto report = co_await std::move(reportTask);
    const auto recent = co_await std::move(recentTask);
    const auto lifetime = co_await std::move(lifetimeTask);

    HistoricalSignals bundle;
    const int64_t recentCount = recent ? recent->totalCount : 0;
    const int64_t reportCount = report ? report->totalCalls : 0;
    const int64_t lifetimeCount = lifetime ? lifetime->totalCount : 0;
    // With 12 recent and 40 lifetime calls the total reads "12 calls · 3 months" and the lifetime
    // text "40 calls". With 0 recent, 0 reported and 5 lifetime calls both read "5 calls", without
    // the period.
    if (recentCount > 0 || reportCount > 0)
        bundle.callTotal =
            formatCallCount(recentCount > 0 ? recentCount : reportCount) + " · 3 months";
    else if (lifetimeCount > 0)
        bundle.callTotal = formatCallCount(lifetimeCount);
    if (lifetimeCount > 0)
        bundle.lifetimeCalls = formatCallCount(lifetimeCount);
    if (lifetime)
        bundle.lastContact = lifetime->lastContact;
    if (report)
        bundle.sentimentLabel = report->sentimentLabel;
    // Tested before the sentiment value is filled in: a number without a text to show counts as no
    // history.
    if (bundle.isEmpty())
        co_return std::nullopt;
    if (blankText(bundle.sentimentLabel))
        bundle.sentimentLabel.reset();
    if (report)
        bundle.sentimentValue = report->avgSentiment;
    bundle.fetchedAt = clock->now();
    co_return bundle;
}

}  // namespace

std::string formatCallCount(int64_t count) {
    return count == 1 ? "1 call" : std::to_string(count) + " calls";
}

bool HistoricalSignals::isEmpty() const {
    return blankText(callTotal) && blankText(lifetimeCalls) && blankText(lastContact) &&
           blankText(sentimentLabel);
}

HistoricalSignalsCubit::HistoricalSignalsCubit(
    Clock& clock, std::string contactId, std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
    std::string phoneNumber, Track track)
    : Cubit("HistoricalSignalsCubit", HistoricalSignalsState{}),
      _clock(&clock),
      _contactId(std::move(contactId)),
      _dataSource(std::move(dataSource)),
      _phoneNumber(std::move(phoneNumber)),
      _track(std::move(track)) {}

void HistoricalSignalsCubit::resetSharedForTesting() {
    inFlightByContact().clear();
    recentByContact().clear();
}
const process_state::Reset kHistoricalSignalsReset{
    "the shared history signals", process_state::Between::kCase,
    [] { HistoricalSignalsCubit::resetSharedForTesting(); }};

void HistoricalSignalsCubit::publish(HistoricalSignalsState next) {
    emit(next);
    // Asked after the emit, since a listener may close the cubit while handling the state.
    if (next.kind != HistoryKind::loaded || isClosed())
        return;
    // Sent once per new non-empty bundle. A refresh passes through loading, so the last loaded
    // values are kept to tell a reload with equal values (fetched at another time) from news.
    auto values = [](const std::optional<HistoricalSignals>& s) {
        // The tuples hold references into both bundles, so they must be compared before
        // _lastLoaded is overwritten below.
        return s ? std::optional(std::tie(s->callTotal, s->lifetimeCalls, s->lastContact,
                                          s->sentimentLabel, s->sentimentValue))
                 : std::nullopt;
    };
    const bool repeated = _lastLoaded && values(_lastLoaded) == values(next.history);
    _lastLoaded = next.history;
    if (!next.history || next.history->isEmpty() || repeated)
        return;
    KestraAnalytics::Fields fields;
    fields.sentimentValue = next.history->sentimentValue;
    fields.sentimentLabel = next.history->sentimentLabel;
    fields.callTotal = next.history->callTotal;
    fields.lastContact = next.history->lastContact;
    _track(_contactId, "Historical Signal Returned", fields);
}

QCoro::Task<> HistoricalSignalsCubit::refresh(std::string trigger) {
    if (_contactId.empty() || _refreshing || isClosed())
        co_return;
    // Set before the first suspension, so a second refresh of this panel is dropped instead of
    // overlapping.
    _refreshing = true;
    const auto life = lifeToken();
    const auto previous = state().history;
    publish(HistoricalSignalsState{HistoryKind::loading, previous});

    const auto contactId = _contactId;
    Clock* clock = _clock;
    auto& recent = recentByContact();
    if (const auto found = recent.find(contactId); found != recent.end()) {
        const auto age = clock->now() - found->second.at;
        // A bundle 2.9 s old is reused; at exactly 3 s a new request is made.
        if (age < kReuseWindow) {
            Log::d(
                "[HistoricalSignals] dedupe — reusing bundle fetched " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()) +
                "ms ago contactId=" + contactId + " trigger=" + trigger);
            publish(HistoricalSignalsState{
                HistoryKind::loaded, found->second.history ? found->second.history : previous});
            _refreshing = false;
            co_return;
        }
    }

    std::shared_ptr<SharedFetch> fetch;
    const auto joined = inFlightByContact().find(contactId);
    if (joined != inFlightByContact().end())
        fetch = joined->second;
    if (fetch) {
        Log::d("[HistoricalSignals] dedupe — awaiting in-flight bundle contactId=" + contactId +
               " trigger=" + trigger);
        auto joining = fetch->wait();
        co_await joining;
    } else {
        fetch = std::make_shared<SharedFetch>();
        // Registered before the await, so that another panel of the contact refreshing meanwhile
        // joins this fetch.
        inFlightByContact()[contactId] = fetch;
        auto source = _dataSource;
        FetchOutcome outcome;
        try {
            auto bundle = co_await fetchBundle(std::move(source), clock, contactId);
            outcome.bundle = std::move(bundle);
        } catch (...) {
            // The failure becomes part of the outcome instead of leaving the coroutine, so that
            // set is still reached and the joiners go on.
            outcome.failed = true;
            Log::d("HistoricalSignalsCubit.refresh failed: " + errorText(std::current_exception()) +
                   "\n");
        }
        // Looked up again because the map may have changed during the await; an entry that belongs
        // to another fetch is left alone.
        const auto entry = inFlightByContact().find(contactId);
        if (entry != inFlightByContact().end() && entry->second == fetch)
            inFlightByContact().erase(entry);
        // A failure is not remembered, so the next refresh asks the service at once.
        if (!outcome.failed)
            recentByContact()[contactId] = Recent{clock->now(), outcome.bundle};
        // The refreshes that joined this fetch go on once this one has taken its result.
        fetch->set(std::move(outcome));
    }
    // The cubit may have been destroyed while waiting. The steps above use locals, so joiners are
    // served even then; members may be touched only after this check.
    if (!life.alive())
        co_return;
    _refreshing = false;
    const auto& bundle = fetch->value().bundle;
    publish(HistoricalSignalsState{HistoryKind::loaded, bundle ? bundle : previous});
}

}  // namespace vennari
