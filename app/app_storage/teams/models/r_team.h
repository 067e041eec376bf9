// RTeam of the teams file: one team of the company as the service lists it. (The user file has
// its own, unrelated RTeam with the user's record types.)
#pragma once

#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari::teams {

struct RTeam {
    std::string id;
    std::string name;

    static const storage::Schema<RTeam>& schema();
    friend bool operator==(const RTeam&, const RTeam&) = default;
};

}  // namespace vennari::teams
