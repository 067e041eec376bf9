/*
 * Describes the teammates database file, with its two record types, and opens it through
 * openDatabaseFile.
 */
#include "app/app_storage/teammates/teammate_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/teammates/models/r_teammate.h"

namespace vennari {

std::shared_ptr<storage::Database> TeammateStorage::createTeammateDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec = storeFileSpec(
        "venn_teammates",
        {&teammates::RTeammate::schema().info(), &teammates::RPhoneNumber::schema().info()}, 1,
        52428800, "[TeammateStorage] ");
    // storeFileSpec fills in the common part; the error text and the extra must be set before the
    // open, which reads the finished spec.
    spec.errorText = "[TeammateStorage] Error with teammate database: ";
    spec.extra = DatabaseFileSpec::Extra::teammates;
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
