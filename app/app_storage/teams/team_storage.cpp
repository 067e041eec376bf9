#include "app/app_storage/teams/team_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/teams.h"

namespace vennari {

std::shared_ptr<storage::Database> TeamStorage::createTeamDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_teams";
    spec.schema = {&teams::RTeam::schema().info()};
    spec.schemaVersion = 1;
    spec.compactAbove = 5242880;
    spec.compactionText = "[TeamStorage] Compaction failed (non-fatal): ";
    spec.errorText = "[TeamStorage] Error creating team database: ";
    spec.stackText = "[TeamStorage] Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
