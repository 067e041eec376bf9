// TeammateBloc: every list of colleagues (the Colleagues tab and the call panels). Loads pages of
// 100 and accumulates them, searches at the service, applies team and role filters, overlays
// the live presence that PresenceBloc tracks, and after each load sends PresenceBloc a snapshot
// of the listed presences and a cross-check of the service (batches of 50 ids).
//
// UI thread. The root view and the route table each own one; PresenceBloc outlives both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/contacts/data/team_repository_impl.h"
#include "app/features/contacts/data/teammate_repository_impl.h"

namespace vennari {

class AppStorage;
class PresenceBloc;
class PresenceService;
class TeammateService;

enum class TeammateStateKind { initial, loading, loaded, error };

struct TeammateState {
    TeammateStateKind kind = TeammateStateKind::initial;
    std::vector<teammates::Teammate> teammates;
    bool hasMore = false;
    std::optional<std::string> searchQuery;
    std::vector<Team> selectedTeams;
    std::vector<std::string> selectedRoles;
    std::string message;  // error
    bool operator==(const TeammateState&) const = default;

    static TeammateState loaded(std::vector<teammates::Teammate> list, bool more,
                                std::optional<std::string> query, std::vector<Team> teams,
                                std::vector<std::string> roles) {
        return TeammateState{TeammateStateKind::loaded, std::move(list),  more, std::move(query),
                             std::move(teams),          std::move(roles), {}};
    }
    // The list could not be read; the selection is dropped with it.
    static TeammateState failed(std::string message) {
        TeammateState state;
        state.kind = TeammateStateKind::error;
        state.message = std::move(message);
        return state;
    }
};

struct LoadTeammates {};
struct LoadMoreTeammates {};
struct OnSearchTeammates {
    std::string text;
};
struct RefreshTeammates {};
struct UpdateTeammates {
    std::vector<teammates::Teammate> teammates;
};
struct UpdateTeamFilters {
    std::vector<Team> teams;
    std::vector<std::string> roles;
};
struct TeammatePresenceRequest {
    std::vector<teammates::Teammate> teammates;
};
struct TeammatePresenceBackgroundRequest {
    std::vector<teammates::Teammate> teammates;
};

struct TeammateBlocDeps {
    AppStorage* storage = nullptr;
    PresenceBloc* presence = nullptr;
    std::shared_ptr<TeammateService> service;          // default: the real one
    std::shared_ptr<PresenceService> presenceService;  // default: the real one
    std::function<bool()> signedIn;                    // default: the service client's flag
    WallClock now;                                     // default: the system clock
};

class TeammateBloc final : public Bloc<TeammateState> {
public:
    static constexpr size_t kPresenceBatch = 50;

    explicit TeammateBloc(TeammateBlocDeps deps);
    ~TeammateBloc() override;
    void close() override;

    // The accumulated teammates without repeated ids, in load order.
    std::vector<teammates::Teammate> allTeammates() const;
    bool isSearchActive() const { return _isSearchActive; }
    bool hasActiveFilters() const;

private:
    using Emit = Emitter<TeammateState>;

    QCoro::Task<> onLoad(LoadTeammates e, Emit emit);
    QCoro::Task<> onLoadMore(LoadMoreTeammates e, Emit emit);
    QCoro::Task<> onSearch(OnSearchTeammates e, Emit emit);
    void onRefresh(RefreshTeammates e, Emit emit);
    void onUpdate(UpdateTeammates e, Emit emit);
    QCoro::Task<> onUpdateFilters(UpdateTeamFilters e, Emit emit);
    void onPresenceRequest(TeammatePresenceRequest e, Emit emit);
    QCoro::Task<> onBackgroundRequest(TeammatePresenceBackgroundRequest e, Emit emit);

    void followLivePresence();
    std::vector<teammates::Teammate> applyLivePresence(std::vector<teammates::Teammate> list) const;
    QCoro::Task<> queryPresence(std::vector<teammates::Teammate> list);
    bool signedIn() const;

    TeammateBlocDeps _d;
    TeammateSyncUseCase _sync;
    TeammateGetUseCase _get;
    std::vector<teammates::Teammate> _allTeammates;
    int64_t _totalCount = 0;
    bool _isLoading = false;
    bool _isSearchActive = false;
    Subscription _presenceStates;
};

// TeammateDetailBloc: the one colleague that a details screen or the in-call panel shows; it is
// handed a fresher record of the same colleague whenever one becomes known. UI thread; owned by
// its screen.
struct TeammateDetailLoadedEvent {
    teammates::Teammate teammateDetails;
};
struct TeammateDetailState {
    std::optional<teammates::Teammate> teammate;  // none: TeammateDetailInitial
    bool operator==(const TeammateDetailState&) const = default;
};

class TeammateDetailBloc final : public Bloc<TeammateDetailState> {
public:
    TeammateDetailBloc();
    // What a feeder sends when the colleague list holds a record of the shown colleague that
    // differs from the shown one; none when there is nothing new.
    std::optional<TeammateDetailLoadedEvent> refreshFrom(
        const std::vector<teammates::Teammate>& list) const;

private:
    void onLoaded(TeammateDetailLoadedEvent e, Emitter<TeammateDetailState> emit);
};

}  // namespace vennari
