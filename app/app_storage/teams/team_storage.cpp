/*
 * Describes the teams database file, whose one record type is RTeam, and opens it through
 * openDatabaseFile once the error text has been added to the spec.
 */
#include "app/app_storage/teams/team_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/teams.h"

namespace vennari {

std::shared_ptr<storage::Database> TeamStorage::createTeamDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec =
        storeFileSpec("venn_teams", {&teams::RTeam::schema().info()}, 1, 5242880, "[TeamStorage] ");
    spec.errorText = "[TeamStorage] Error creating team database: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
