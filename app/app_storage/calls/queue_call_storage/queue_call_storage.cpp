#include "app/app_storage/calls/queue_call_storage/queue_call_storage.h"

#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/app_storage/database_file.h"

namespace vennari {

std::shared_ptr<storage::Database> QueueCallStorage::createQueueCallDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_queue_calls";
    spec.schema = {&RQueueCall::schema().info(), &RVoicemailData::schema().info()};
    spec.schemaVersion = 2;
    spec.compactAbove = 10485760;
    spec.compactionText = "QueueCallStorage: Compaction failed (non-fatal): ";
    spec.errorText = "QueueCallStorage: Error creating database: ";
    spec.stackText = "QueueCallStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
