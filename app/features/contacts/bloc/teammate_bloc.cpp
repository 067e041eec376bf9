#include "app/features/contacts/bloc/teammate_bloc.h"

#include <map>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/core/state/first_of_each.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/graphql/generated/schema_enums.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/presence_service.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/small_services.h"

namespace vennari {

using teammates::Teammate;
using teammates::TeammatePresenceStatus;

namespace {

TeammatePresenceStatus statusOf(UserPresenceStatusEnum v) {
    switch (v) {
        case UserPresenceStatusEnum::AVAILABLE:
            return TeammatePresenceStatus::AVAILABLE;
        case UserPresenceStatusEnum::BUSY:
            return TeammatePresenceStatus::BUSY;
        case UserPresenceStatusEnum::OFFLINE:
            return TeammatePresenceStatus::OFFLINE;
        default:
            return TeammatePresenceStatus::NONE;
    }
}

Teammate withLive(const Teammate& t, const std::map<std::string, UserPresenceStatusEnum>& live) {
    const auto it = live.find(t.id);
    if (it == live.end())
        return t;
    const auto status = statusOf(it->second);
    const std::string text = presenceLabel(it->second);
    if (status == t.presenceStatus && t.presence == text)
        return t;
    return t.copyWith(text, status);
}

std::vector<std::string> teamIdsOf(const std::vector<Team>& teams) {
    std::vector<std::string> ids;
    for (const auto& t : teams)
        ids.push_back(t.id);
    return ids;
}

}  // namespace

TeammateBloc::TeammateBloc(TeammateBlocDeps deps)
    : Bloc("TeammateBloc", TeammateState{}),
      _d(std::move(deps)),
      _sync(makeTeammateRepository(*_d.storage, _d.service, _d.now)),
      _get(makeTeammateRepository(*_d.storage, _d.service, _d.now)) {
    if (!_d.presenceService)
        _d.presenceService = std::make_shared<PresenceService>();
    on(&TeammateBloc::onLoad);
    on(&TeammateBloc::onLoadMore);
    on(&TeammateBloc::onSearch);
    on(&TeammateBloc::onRefresh);
    on(&TeammateBloc::onUpdate);
    on(&TeammateBloc::onUpdateFilters);
    on(&TeammateBloc::onPresenceRequest);
    on(&TeammateBloc::onBackgroundRequest);
    if (_d.presence)
        _presenceStates =
            _d.presence->listen([this](const PresenceState&) { followLivePresence(); });
}

TeammateBloc::~TeammateBloc() {
    TeammateBloc::close();
}

void TeammateBloc::close() {
    _presenceStates = Subscription();
    Bloc::close();
}

bool TeammateBloc::signedIn() const {
    return _d.signedIn ? _d.signedIn() : ServiceClient::isLoggedIn;
}

bool TeammateBloc::hasActiveFilters() const {
    return state().kind == TeammateStateKind::loaded &&
           (!state().selectedTeams.empty() || !state().selectedRoles.empty());
}

std::vector<Teammate> TeammateBloc::allTeammates() const {
    return firstOfEach(_allTeammates, &Teammate::id);
}

std::vector<Teammate> TeammateBloc::applyLivePresence(std::vector<Teammate> list) const {
    if (!_d.presence || _d.presence->state().statuses.empty())
        return list;
    const auto& live = _d.presence->state().statuses;
    for (auto& t : list)
        t = withLive(t, live);
    return list;
}

void TeammateBloc::followLivePresence() {
    if (isClosed() || !_d.presence)
        return;
    const auto& live = _d.presence->state().statuses;
    for (auto& t : _allTeammates)
        t = withLive(t, live);
    if (state().kind != TeammateStateKind::loaded)
        return;
    std::vector<Teammate> next = state().teammates;
    bool changed = false;
    for (size_t i = 0; i < next.size(); ++i) {
        const auto it = live.find(next[i].id);
        if (it == live.end())
            continue;
        const auto status = statusOf(it->second);
        if (status != next[i].presenceStatus)
            changed = true;
        next[i] = next[i].copyWith(presenceLabel(it->second), status);
    }
    if (changed)
        add(UpdateTeammates{std::move(next)});
}

QCoro::Task<> TeammateBloc::onLoad(LoadTeammates, Emit emit) {
    _isSearchActive = false;
    try {
        if (!_allTeammates.empty()) {
            const auto all = allTeammates();
            emit(TeammateState::loaded(applyLivePresence(all),
                                       static_cast<int64_t>(all.size()) < _totalCount, std::nullopt,
                                       {}, {}));
            co_return;
        }
        if (_isLoading) {
            _isLoading = false;
            co_return;
        }
        _isLoading = true;
        // After a restart the stored colleagues are shown while the first page is on its way.
        if (state().kind != TeammateStateKind::loaded) {
            std::vector<Teammate> stored;
            for (const auto& r : _d.storage->getTeammates().toVector())
                stored.push_back(r.toEntity());
            if (!stored.empty())
                emit(TeammateState::loaded(applyLivePresence(std::move(stored)), false,
                                           std::nullopt, {}, {}));
        }
        auto pending = _sync.execute(std::nullopt);
        auto page = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        auto list = applyLivePresence(std::move(page.teammates));
        _totalCount = page.totalCount;
        _allTeammates.insert(_allTeammates.end(), list.begin(), list.end());
        const auto all = allTeammates();
        emit(TeammateState::loaded(all, static_cast<int64_t>(all.size()) < _totalCount,
                                   std::nullopt, {}, {}));
        if (!all.empty())
            add(TeammatePresenceBackgroundRequest{all});
    } catch (...) {
        if (!emit.isDone())
            emit(TeammateState::failed(errorText(std::current_exception())));
    }
    if (!emit.isDone())
        _isLoading = false;
}

QCoro::Task<> TeammateBloc::onLoadMore(LoadMoreTeammates, Emit emit) {
    if (_isLoading || state().kind != TeammateStateKind::loaded || !state().hasMore)
        co_return;
    _isLoading = true;
    const TeammateState base = state();
    // A list narrowed by teams or roles pages through its own matches, which stay out of the
    // accumulated colleagues: paged from the accumulated count, it skipped matches, and its
    // pages, once accumulated, made the whole list skip colleagues after a reset.
    const bool narrowed = !base.selectedTeams.empty() || !base.selectedRoles.empty();
    const auto offset =
        static_cast<int64_t>(narrowed ? base.teammates.size() : allTeammates().size());
    try {
        auto pending = _get.execute(offset, base.selectedRoles, base.searchQuery,
                                    teamIdsOf(base.selectedTeams));
        auto page = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        if (!page.teammates.empty()) {
            auto fresh = applyLivePresence(std::move(page.teammates));
            auto shown = applyLivePresence(state().teammates);
            shown.insert(shown.end(), fresh.begin(), fresh.end());
            bool more = fresh.size() >= TeammateRepositoryImpl::kPageSize;
            if (!narrowed) {
                _allTeammates.insert(_allTeammates.end(), fresh.begin(), fresh.end());
                more = static_cast<int64_t>(allTeammates().size()) < _totalCount;
            }
            const auto asked = narrowed ? shown : allTeammates();
            emit(TeammateState::loaded(std::move(shown), more, base.searchQuery, base.selectedTeams,
                                       base.selectedRoles));
            if (!asked.empty())
                add(TeammatePresenceBackgroundRequest{asked});
        }
    } catch (...) {
        Log::printWrapped("Error loading more teammates: " + errorText(std::current_exception()));
    }
    if (!emit.isDone())
        _isLoading = false;
}

QCoro::Task<> TeammateBloc::onSearch(OnSearchTeammates e, Emit emit) {
    if (_isLoading) {
        Log::printWrapped("[TeammateBloc] Search interrupting current load, query: " + e.text);
        _isLoading = false;
    }
    if (e.text.empty()) {
        _isSearchActive = false;
        if (state().kind == TeammateStateKind::loaded) {
            TeammateState next = state();
            next.teammates = allTeammates();
            next.searchQuery = "";
            emit(std::move(next));
        }
        co_return;
    }
    _isSearchActive = true;
    _isLoading = true;
    const bool loaded = state().kind == TeammateStateKind::loaded;
    const auto teams = loaded ? state().selectedTeams : std::vector<Team>{};
    const auto roles = loaded ? state().selectedRoles : std::vector<std::string>{};
    try {
        auto pending = _sync.execute(e.text);
        auto page = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        auto list = applyLivePresence(std::move(page.teammates));
        emit(TeammateState::loaded(list, false, e.text, teams, roles));
        if (!list.empty())
            add(TeammatePresenceBackgroundRequest{list});
    } catch (...) {
        // The previous list stays.
    }
    if (!emit.isDone())
        _isLoading = false;
}

void TeammateBloc::onRefresh(RefreshTeammates, Emit) {
    _allTeammates.clear();
    add(LoadTeammates{});
}

void TeammateBloc::onUpdate(UpdateTeammates e, Emit emit) {
    const bool more = e.teammates.size() >= TeammateRepositoryImpl::kPageSize;
    const bool loaded = state().kind == TeammateStateKind::loaded;
    emit(TeammateState::loaded(std::move(e.teammates), more,
                               loaded ? state().searchQuery : std::nullopt,
                               loaded ? state().selectedTeams : std::vector<Team>{},
                               loaded ? state().selectedRoles : std::vector<std::string>{}));
}

QCoro::Task<> TeammateBloc::onUpdateFilters(UpdateTeamFilters e, Emit emit) {
    if (state().kind != TeammateStateKind::loaded)
        co_return;
    TeammateState base = state();
    base.selectedTeams = e.teams;
    base.selectedRoles = e.roles;
    emit(base);
    emit(TeammateState{TeammateStateKind::loading, {}, false, std::nullopt, {}, {}, {}});
    try {
        auto pending = _get.getFilteredTeammates(e.roles, base.searchQuery, teamIdsOf(e.teams));
        auto list = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        list = applyLivePresence(std::move(list));
        base.hasMore = list.size() >= TeammateRepositoryImpl::kPageSize;
        base.teammates = std::move(list);
        emit(std::move(base));
    } catch (...) {
        // Without this the list would stay on its spinner until another event.
        if (!emit.isDone())
            emit(TeammateState::failed(errorText(std::current_exception())));
    }
}

void TeammateBloc::onPresenceRequest(TeammatePresenceRequest e, Emit) {
    try {
        add(TeammatePresenceBackgroundRequest{std::move(e.teammates)});
    } catch (const std::exception& error) {
        Log::printWrapped(std::string("[TeammateBloc] Error requesting presence status: ") +
                          error.what());
    }
}

QCoro::Task<> TeammateBloc::onBackgroundRequest(TeammatePresenceBackgroundRequest e, Emit) {
    if (!signedIn() || e.teammates.empty())
        co_return;
    auto list = applyLivePresence(std::move(e.teammates));
    std::map<std::string, std::string> snapshot;
    for (const auto& t : list)
        snapshot[t.id] = t.presence.value_or("None");
    if (_d.presence)
        _d.presence->add(UpdatePresenceList{std::move(snapshot), PresenceListSource::teammateRecord,
                                            std::nullopt});
    auto awaited1 = queryPresence(std::move(list));
    co_await std::move(awaited1);
}

QCoro::Task<> TeammateBloc::queryPresence(std::vector<Teammate> list) {
    const LifeToken token = lifeToken();
    const auto startedAt = _d.now ? _d.now() : std::chrono::system_clock::now();
    std::vector<std::string> ids;
    for (const auto& t : list)
        if (!t.id.empty())
            ids.push_back(t.id);
    if (ids.empty())
        co_return;
    Log::p("[TeammateBloc] Presence cross-check for " + std::to_string(ids.size()) + " colleagues");
    const auto service = _d.presenceService;
    std::map<std::string, std::string> found;
    try {
        for (size_t i = 0; i < ids.size(); i += kPresenceBatch) {
            std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(i),
                                           ids.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                             ids.size(), i + kPresenceBatch)));
            auto pending = service->queryUserPresencesStatusPart(std::move(batch));
            const auto statuses = co_await std::move(pending);
            for (const auto& s : statuses) {
                if (s.status == graphql::UserPresenceStatusEnum::Unknown)
                    continue;
                const std::string key = s.userId && !s.userId->empty() ? *s.userId : s.id;
                found[key] = std::string(graphql::enumName(s.status));
            }
        }
    } catch (...) {
        Log::p("[TeammateBloc] Presence cross-check failed: " +
               errorText(std::current_exception()));
        co_return;
    }
    Log::p("[TeammateBloc] Presence cross-check returned " + std::to_string(found.size()) +
           " statuses");
    if (!token.alive() || !signedIn() || found.empty() || !_d.presence)
        co_return;
    _d.presence->add(
        UpdatePresenceList{std::move(found), PresenceListSource::presenceQuery, startedAt});
}

TeammateDetailBloc::TeammateDetailBloc() : Bloc("TeammateDetailBloc", TeammateDetailState{}) {
    on(&TeammateDetailBloc::onLoaded);
}

std::optional<TeammateDetailLoadedEvent> TeammateDetailBloc::refreshFrom(
    const std::vector<Teammate>& list) const {
    if (!state().teammate)
        return std::nullopt;
    for (const auto& t : list)
        if (t.id == state().teammate->id && !(t == *state().teammate))
            return TeammateDetailLoadedEvent{t};
    return std::nullopt;
}

void TeammateDetailBloc::onLoaded(TeammateDetailLoadedEvent e, Emitter<TeammateDetailState> emit) {
    emit(TeammateDetailState{std::move(e.teammateDetails)});
}

}  // namespace vennari
