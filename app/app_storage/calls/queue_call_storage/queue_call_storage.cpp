/*
 * Opens the queue-calls database at schema version 2 with a 10 MB compaction threshold.
 * RVoicemailData is listed beside RQueueCall because this one file holds both record types.
 */
#include "app/app_storage/calls/queue_call_storage/queue_call_storage.h"

#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/app_storage/database_file.h"

namespace vennari {

std::shared_ptr<storage::Database> QueueCallStorage::createQueueCallDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(
        storeFileSpec("venn_queue_calls",
                      {&RQueueCall::schema().info(), &RVoicemailData::schema().info()}, 2, 10485760,
                      "QueueCallStorage: "),
        appDocumentDir, out);
}

}  // namespace vennari
