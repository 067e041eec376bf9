// The colleagues' data layer: TeammateModel (one user of the users list), the remote data source
// over TeammateService, the local data source over the teammate store, the repository with the
// sync bookkeeping, and the two use cases. Every request asks for 100 teammates. A stored
// teammate keeps a live presence label that arrived after its page was requested. UI thread;
// the state holders build one chain per use case.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/use_case.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::teammates {
struct RTeammate;
}  // namespace vennari::teammates

namespace vennari::graphql {
struct UserV2;
}

namespace vennari {

class AppStorage;
class TeammateService;

struct TeammateModel {
    teammates::Teammate values;  // the model's fields as the entity will carry them

    static TeammateModel fromUser(const graphql::UserV2& user);
    teammates::Teammate toEntity() const { return values; }
};

struct TeammatePage {
    std::vector<teammates::Teammate> teammates;
    int64_t totalCount = 0;  // matching users at the service, not the page's length
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class TeammateRemoteDataSourceImpl {
public:
    explicit TeammateRemoteDataSourceImpl(std::shared_ptr<TeammateService> service)
        : _service(std::move(service)) {}
    QCoro::Task<TeammatePage> getTeammates(int64_t limit, int64_t offset,
                                           std::optional<std::vector<std::string>> roles,
                                           std::optional<std::string> search,
                                           std::optional<std::vector<std::string>> teamIds);

private:
    std::shared_ptr<TeammateService> _service;
};

class TeammateLocalDataSourceImpl {
public:
    explicit TeammateLocalDataSourceImpl(AppStorage& storage) : _storage(storage) {}
    // One transaction. A live label that differs from the record's presence wins when it
    // arrived at or after `requestedAt` (the page is older than it); a page requested after the
    // live event is the newer word and is stored as the service sent it.
    void saveTeammates(std::vector<teammates::RTeammate> records,
                       std::chrono::system_clock::time_point requestedAt);

private:
    AppStorage& _storage;
};

class TeammateRepositoryImpl : public std::enable_shared_from_this<TeammateRepositoryImpl> {
public:
    static constexpr int64_t kPageSize = 100;
    TeammateRepositoryImpl(std::shared_ptr<TeammateRemoteDataSourceImpl> remote,
                           std::shared_ptr<TeammateLocalDataSourceImpl> local, AppStorage& storage,
                           WallClock now = {});

    // The first page for the search (or none), stored, counted as a synchronisation.
    QCoro::Task<TeammatePage> syncTeammates(std::optional<std::string> search);
    QCoro::Task<TeammatePage> getTeammates(int64_t limit, int64_t offset,
                                           std::optional<std::vector<std::string>> roles,
                                           std::optional<std::string> search,
                                           std::optional<std::vector<std::string>> teamIds);
    // Stored without waiting; a storage failure does not fail the fetch.
    QCoro::Task<std::vector<teammates::Teammate>> getFilteredTeammates(
        int64_t limit, int64_t offset, std::optional<std::vector<std::string>> roles,
        std::optional<std::string> search, std::optional<std::vector<std::string>> teamIds);
    void saveTeammates(const std::vector<teammates::Teammate>& list,
                       std::chrono::system_clock::time_point requestedAt);

private:
    std::chrono::system_clock::time_point now() const;

    std::shared_ptr<TeammateRemoteDataSourceImpl> _remote;
    std::shared_ptr<TeammateLocalDataSourceImpl> _local;
    AppStorage& _storage;
    WallClock _now;
};

std::shared_ptr<TeammateRepositoryImpl> makeTeammateRepository(
    AppStorage& storage, std::shared_ptr<TeammateService> service, WallClock now = {});

class TeammateSyncUseCase : public UseCaseOf<TeammateRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<TeammatePage> execute(std::optional<std::string> search) {
        return _repository->syncTeammates(std::move(search));
    }
};

class TeammateGetUseCase : public UseCaseOf<TeammateRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<TeammatePage> execute(int64_t offset, std::optional<std::vector<std::string>> roles,
                                      std::optional<std::string> search,
                                      std::optional<std::vector<std::string>> teamIds) {
        return _repository->getTeammates(TeammateRepositoryImpl::kPageSize, offset,
                                         std::move(roles), std::move(search), std::move(teamIds));
    }
    QCoro::Task<std::vector<teammates::Teammate>> getFilteredTeammates(
        std::optional<std::vector<std::string>> roles, std::optional<std::string> search,
        std::optional<std::vector<std::string>> teamIds) {
        return _repository->getFilteredTeammates(TeammateRepositoryImpl::kPageSize, 0,
                                                 std::move(roles), std::move(search),
                                                 std::move(teamIds));
    }
};

}  // namespace vennari
