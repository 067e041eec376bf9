#include "app/app_storage/calls/call_storage/call_storage.h"

#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/database_file.h"

namespace vennari {

std::shared_ptr<storage::Database> CallStorage::createCallDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_calls";
    spec.schema = {&RCall::schema().info()};
    spec.schemaVersion = 2;
    spec.compactAbove = 10485760;
    spec.compactionText = "CallStorage: Compaction failed (non-fatal): ";
    spec.errorText = "CallStorage: Error creating database: ";
    spec.stackText = "CallStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
