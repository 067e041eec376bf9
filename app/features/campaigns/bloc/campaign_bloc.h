// The campaign state holders. CampaignBloc: the CAMPAIGNS tab's list, page by page with the
// chosen filters and search, and starting, stopping and deleting campaigns. CampaignDetailBloc
// with CampaignDetailFilterBloc: one campaign's live, past and upcoming lists, kept current from
// the live-call stream (only the open campaign's events apply), the answered-call counters,
// monitor/whisper/barge on a live call and stopping the campaign. Page-level: their route views
// create and close them. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/campaigns/data/campaign_repository.h"

namespace vennari {

// The six filter values every list state carries.
struct CampaignFilters {
    std::optional<bool> isAll;
    std::optional<bool> isActive;
    std::optional<bool> isDraft;
    std::optional<std::string> search;
    std::optional<DateTime> startDate;
    std::optional<DateTime> endDate;
    bool operator==(const CampaignFilters&) const = default;
};

struct CampaignState {
    enum class Kind { initial, loading, loaded, error };
    Kind kind = Kind::initial;
    CampaignFilters filters;
    std::vector<Campaign> campaigns;  // loaded
    std::string message;              // error
    bool operator==(const CampaignState&) const = default;
};

struct LoadCampaignsEvent {
    CampaignFilters filters;
};
struct UpdateFiltersEvent {
    CampaignFilters filters;
};
struct ResetFiltersEvent {};
struct ClearFiltersEvent {};
struct SearchEvent {
    std::string query;
};
struct LoadMoreCampaignsEvent {};
struct StartCampaignEvent {
    std::string campaignId;
};
struct StopListedCampaignEvent {
    std::string campaignId;
};
struct DeleteCampaignEvent {
    std::string campaignId;
};

class CampaignBloc : public Bloc<CampaignState> {
public:
    explicit CampaignBloc(std::shared_ptr<CampaignRepositoryImpl> repository = nullptr);
    static constexpr int kPageSize = 100;
    static constexpr int kMaxPageOffset = 100000;
    int pageOffset() const { return _pageOffset; }
    const std::vector<Campaign>& allCampaigns() const { return _allCampaigns; }

private:
    using E = Emitter<CampaignState>;
    QCoro::Task<> onLoad(LoadCampaignsEvent event, E emit);
    QCoro::Task<> onLoadMore(LoadMoreCampaignsEvent, E emit);
    QCoro::Task<> runAndReload(QCoro::Task<> operation, bool keepFilters, E emit);
    static CampaignQuery queryOf(const CampaignFilters& f);

    std::shared_ptr<CampaignRepositoryImpl> _repository;
    int _pageOffset = 0;
    std::vector<Campaign> _allCampaigns;
    // Counts the fresh loads; the answer of an older one (a search the user has since cleared
    // or changed), or of a page asked for before the newest load, is dropped when it comes.
    int _loadGeneration = 0;
    void onUpdateFilters(UpdateFiltersEvent event, E emit);
    void onSearch(SearchEvent event, E);
};

struct CampaignDetailFilterState {
    enum class Kind { initial, live, past, upcoming };
    Kind kind = Kind::initial;
    bool isLive() const { return kind == Kind::initial || kind == Kind::live; }
    bool isPast() const { return kind == Kind::past; }
    bool isUpcoming() const { return kind == Kind::upcoming; }
    bool operator==(const CampaignDetailFilterState&) const = default;
};
struct OnLiveCampaignFilterEvent {};  // "select live" (the campaign filter's OnAllFilterEvent)
struct OnPastFilterEvent {};
struct OnUpcomingFilterEvent {};

class CampaignDetailFilterBloc : public Bloc<CampaignDetailFilterState> {
public:
    CampaignDetailFilterBloc();
    bool isLiveState() const { return state().isLive(); }
    bool isPastState() const { return state().isPast(); }
    bool isUpcomingState() const { return state().isUpcoming(); }
};

struct CampaignDetailState {
    enum class Kind {
        initial,
        loading,
        liveLoaded,
        pastLoaded,
        upcomingLoaded,
        mwbError,
        stopFailed,
        // A list that could not be fetched: the screen offers to try again.
        loadFailed,
    };
    Kind kind = Kind::initial;
    std::vector<CampaignCall> calls;
    std::vector<UpcomingCall> upcomingCalls;
    std::string message;  // mwbError, stopFailed, loadFailed
    bool operator==(const CampaignDetailState&) const = default;
};

struct CampaignDetailLiveEvent {
    std::string campaignId;
};
struct CampaignDetailPastEvent {
    std::string campaignId;
};
struct CampaignDetailUpcomingEvent {
    std::string campaignId;
};
struct LoadMoreCampaignCallEvent {
    std::string campaignId;
};
struct StopCampaignEvent {
    std::string campaignId;
};
struct MWBCampaignEvent {
    std::string mode, callerId, callerIdName, callId;
};
struct CampaignDetailSocketLiveEvent {
    std::string campaignId;
    CampaignCall call;
};
struct CampaignDetailSocketPastEvent {
    std::string campaignId;
    CampaignCall call;
};
struct CampaignDetailSocketUpcomingEvent {
    std::string campaignId;
    CampaignCall call;
};

class CampaignDetailBloc : public Bloc<CampaignDetailState> {
public:
    CampaignDetailBloc(HistoryContext context, CampaignDetailFilterBloc& filterBloc,
                       std::shared_ptr<CampaignRepositoryImpl> repository = nullptr);
    static constexpr int kPageSize = 50;
    static constexpr int kMaxPageOffset = 100000;

    int completedCallCount() const { return _completedCallCount; }
    int64_t totalCallTime() const { return _totalCallTime; }
    int pageOffset() const { return _pageOffset; }
    // The campaign of the lists on screen: set by the list events; live-call events of other
    // campaigns are left alone.
    const std::string& campaignId() const { return _campaignId; }
    void resetCompletedCall();

    static CampaignCall callToCampaignCall(const graphql::LiveCallResult& result);

    void close() override;

private:
    using E = Emitter<CampaignDetailState>;
    QCoro::Task<> onList(std::string campaignId, CampaignDetailFilterState::Kind list, E emit);
    QCoro::Task<> onLoadMore(LoadMoreCampaignCallEvent event, E emit);
    QCoro::Task<> onStop(StopCampaignEvent event, E emit);
    QCoro::Task<> onMwb(MWBCampaignEvent event, E emit);
    void countAnswered(const std::vector<CampaignCall>& calls);
    void onLiveCall(const graphql::LiveCallResult& result);

    HistoryContext _context;
    CampaignDetailFilterBloc& _filterBloc;
    CampaignDetailFetchUseCase _fetchUseCase;
    std::string _campaignId;
    int _completedCallCount = 0;
    int64_t _totalCallTime = 0;
    int _pageOffset = 0;
    // Counts the list loads; a page asked for before the newest load (a pill tapped again while
    // its list was on its way) is dropped when it comes, so its calls are not counted twice.
    int _listGeneration = 0;
    Subscription _liveCallSubscription;
    void onCampaignDetailSocketLive(CampaignDetailSocketLiveEvent event, E emit);
    void onCampaignDetailSocketPast(CampaignDetailSocketPastEvent event, E emit);
    void onCampaignDetailSocketUpcoming(CampaignDetailSocketUpcomingEvent event, E emit);
};

}  // namespace vennari
