/*
 * Opens the calls database for RCall records at schema version 2, with compaction tried once the
 * file is larger than 10485760 bytes (10 MB).
 */
#include "app/app_storage/calls/call_storage/call_storage.h"

#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/database_file.h"

namespace vennari {

std::shared_ptr<storage::Database> CallStorage::createCallDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(
        storeFileSpec("venn_calls", {&RCall::schema().info()}, 2, 10485760, "CallStorage: "),
        appDocumentDir, out);
}

}  // namespace vennari
