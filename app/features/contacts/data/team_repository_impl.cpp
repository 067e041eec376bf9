/*
 * Copies the service's teams into the local store and records when that was done. syncTeams reads
 * the bookkeeping row, awaits the fetch, saves the teams and writes the new sync time last, so a
 * failed fetch or save never marks the teams as synced.
 */
#include "app/features/contacts/data/team_repository_impl.h"

#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/generated/records/teams.h"
#include "app/core/state/convert_each.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/small_services.h"

namespace vennari {

// A null service is replaced by a default one, so syncTeams can use the pointer without a check.
TeamRepositoryImpl::TeamRepositoryImpl(AppStorage& storage,
                                       std::shared_ptr<TeammateService> service)
    : _storage(storage),
      _service(service ? std::move(service) : std::make_shared<TeammateService>()) {}

std::vector<Team> TeamRepositoryImpl::getTeams() {
    return convertEach(_storage.getTeams().toVector(), [](const teams::RTeam& r) {
        return Team{r.id, r.name};
    });
}

void TeamRepositoryImpl::saveTeams(const std::vector<Team>& teams) {
    _storage.saveTeams(convertEach(teams, [](const Team& t) {
        return teams::RTeam{t.id, t.name};
    }));
}

QCoro::Task<> TeamRepositoryImpl::syncTeams() {
    // Keeps the repository alive while the coroutine is suspended. The object must therefore be
    // owned by a shared_ptr, or this call throws.
    const auto keep = shared_from_this();
    try {
        // Read before the request, so a failure here ends the sync without a fetch.
        const RSyncStatus row = _storage.getSyncStatus();
        std::vector<TeammateService::Team> fetched;
        try {
            auto pending = _service->fetchTeams();
            fetched = co_await std::move(pending);
        } catch (...) {
            Log::printWrapped("[TeamRemoteDataSource] Error fetching teams: " +
                              errorText(std::current_exception()));
            // Rethrown into the outer handler, so a fetch error is logged twice, once under each
            // label.
            throw;
        }
        std::vector<Team> list;
        for (const auto& t : fetched)
            list.push_back(Team{t.id, t.name});
        saveTeams(list);
        RSyncStatus update;
        update.id = row.id;
        update.isTeamSyncedOnce = true;
        update.teamLastSyncTimestamp = localTimeText();
        _storage.saveSyncStatus(update);
    } catch (...) {
        Log::printWrapped("[TeamRepository] Error syncing teams: " +
                          errorText(std::current_exception()));
        throw;
    }
}

}  // namespace vennari
