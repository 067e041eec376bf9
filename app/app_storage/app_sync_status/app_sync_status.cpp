#include "app/app_storage/app_sync_status/app_sync_status.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/sync_status.h"

namespace vennari {

std::shared_ptr<storage::Database> AppSyncStatus::createAppSyncStatusDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_sync_status";
    spec.schema = {&RSyncStatus::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 1048576;
    spec.compactionText = "AppSyncStatus: Compaction failed (non-fatal): ";
    spec.errorText = "AppSyncStatus: Error creating database: ";
    spec.stackText = "AppSyncStatus: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

std::shared_ptr<storage::Database> AppSyncOffset::createAppSyncOffsetDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_sync_offset";
    spec.schema = {&RSyncOffset::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 1048576;
    spec.compactionText = "AppSyncOffset: Compaction failed (non-fatal): ";
    spec.errorText = "AppSyncOffset: Error creating database: ";
    spec.stackText = "AppSyncOffset: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
