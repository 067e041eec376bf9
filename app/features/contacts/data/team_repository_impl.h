// The company's teams: the service's list upserted into the team store (teams the service no
// longer returns stay), the stored list read once, and the sync bookkeeping. UI thread; each
// TeamBloc builds its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vennari {

class AppStorage;
class TeammateService;

struct Team {
    std::string id;
    std::string name;
    bool operator==(const Team&) const = default;
};

class TeamRepositoryImpl : public std::enable_shared_from_this<TeamRepositoryImpl> {
public:
    TeamRepositoryImpl(AppStorage& storage, std::shared_ptr<TeammateService> service);
    // The store's current content.
    std::vector<Team> getTeams();
    void saveTeams(const std::vector<Team>& teams);
    // Fails when there is no sync bookkeeping row or the store fails.
    QCoro::Task<> syncTeams();

private:
    AppStorage& _storage;
    std::shared_ptr<TeammateService> _service;
};

}  // namespace vennari
