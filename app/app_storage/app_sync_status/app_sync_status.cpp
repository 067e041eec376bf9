/*
 * Opens two separate database files, one for RSyncStatus records and one for RSyncOffset records.
 * Both use schema version 0 and a compaction threshold of 1048576 bytes (1 MB), and both leave the
 * path, the compaction and the fallback after a failed open to openDatabaseFile.
 */
#include "app/app_storage/app_sync_status/app_sync_status.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/sync_status.h"

namespace vennari {

std::shared_ptr<storage::Database> AppSyncStatus::createAppSyncStatusDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(storeFileSpec("venn_sync_status", {&RSyncStatus::schema().info()}, 0,
                                          1048576, "AppSyncStatus: "),
                            appDocumentDir, out);
}

std::shared_ptr<storage::Database> AppSyncOffset::createAppSyncOffsetDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(storeFileSpec("venn_sync_offset", {&RSyncOffset::schema().info()}, 0,
                                          1048576, "AppSyncOffset: "),
                            appDocumentDir, out);
}

}  // namespace vennari
