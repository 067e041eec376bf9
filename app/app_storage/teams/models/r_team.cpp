/*
 * Builds RTeam's schema once, on first use, and keeps it for the whole process, so pointers to its
 * TypeInfo stay valid.
 */
#include "app/app_storage/teams/models/r_team.h"

#include "app/app_storage/object_db/database.h"

namespace vennari::teams {

const storage::Schema<RTeam>& RTeam::schema() {
    static const storage::Schema<RTeam> s = storage::Schema<RTeam>("RTeam")
                                                .add("id", &RTeam::id, storage::Key::primary)
                                                .add("name", &RTeam::name, storage::Key::indexed);
    return s;
}

}  // namespace vennari::teams
