#include "app/app_storage/teammates/teammate_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/teammates/models/r_teammate.h"

namespace vennari {

std::shared_ptr<storage::Database> TeammateStorage::createTeammateDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_teammates";
    spec.schema = {&teammates::RTeammate::schema().info(),
                   &teammates::RPhoneNumber::schema().info()};
    spec.schemaVersion = 1;
    spec.compactAbove = 52428800;
    spec.compactionText = "[TeammateStorage] Compaction failed (non-fatal): ";
    spec.errorText = "[TeammateStorage] Error with teammate database: ";
    spec.stackText = "[TeammateStorage] Stack trace: ";
    spec.extra = DatabaseFileSpec::Extra::teammates;
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
