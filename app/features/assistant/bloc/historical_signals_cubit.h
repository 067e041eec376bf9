// HistoricalSignalsCubit: the history strip of the assistant panel for one contact: how many
// calls the user had with the contact, their sentiment and when the last one was, from two
// service reports. Panels of the same contact share one fetch in flight, and a bundle fetched
// less than 3 s ago is reused without a request. A refresh that brings nothing keeps the bundle
// shown before. One per panel; UI thread; driven by direct calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/kestra_analytics.h"

namespace vennari {

struct HistoricalSignals {
    // "N calls · 3 months" (90 days, else the report's total), else the bare 3-year count.
    std::optional<std::string> callTotal;
    std::optional<std::string> lifetimeCalls;
    std::optional<std::string> lastContact;
    std::optional<std::string> sentimentLabel;
    std::optional<double> sentimentValue;
    WallTime fetchedAt{};

    // Nothing to show: the four texts are all blank (the value and the time do not count).
    bool isEmpty() const;
    friend bool operator==(const HistoricalSignals&, const HistoricalSignals&) = default;
};

struct HistoricalSignalsState {
    enum class Kind { initial, loading, loaded };
    Kind kind = Kind::initial;
    // loading: the bundle shown so far; loaded: the new one, else the one shown before.
    std::optional<HistoricalSignals> history;
    friend bool operator==(const HistoricalSignalsState&, const HistoricalSignalsState&) = default;
};

class HistoricalSignalsCubit : public Cubit<HistoricalSignalsState> {
public:
    static constexpr std::chrono::seconds kReuseWindow{3};
    using Track = KestraAnalytics::Track;

    HistoricalSignalsCubit(Clock& clock, std::string contactId,
                           std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                           std::string phoneNumber, Track track = &KestraAnalytics::trackRaw);

    // `trigger` says why ("mount", "connected", "ended", ...), for the log only. Completes once
    // the refresh has emitted its last state; a refresh while one runs is dropped.
    QCoro::Task<> refresh(std::string trigger);

    const std::string& contactId() const { return _contactId; }

    // The process-wide shared fetches and recent bundles; for tests.
    static void resetSharedForTesting();

private:
    void publish(HistoricalSignalsState next);

    Clock* _clock;
    std::string _contactId;
    std::shared_ptr<AiInsightsGraphqlDataSource> _dataSource;
    std::string _phoneNumber;
    Track _track;
    bool _refreshing = false;
    std::optional<HistoricalSignals> _lastLoaded;
};

// "1 call", else "N calls".
std::string formatCallCount(int64_t count);

}  // namespace vennari
