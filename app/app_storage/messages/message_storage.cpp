#include "app/app_storage/messages/message_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/messages/models/r_thread.h"

namespace vennari {

std::shared_ptr<storage::Database> MessageStorage::createThreadDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec =
        storeFileSpec("venn_threads", {&RThread::schema().info()}, 0, 5242880, "[MessageStorage] ");
    spec.compactionText = "[MessageStorage] Thread compaction failed (non-fatal): ";
    spec.errorText = "[MessageStorage] Error creating thread database: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

std::shared_ptr<storage::Database> MessageStorage::createMessageDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec = storeFileSpec("venn_messages", {&RMessage::schema().info()}, 0, 10485760,
                              "[MessageStorage] ");
    spec.compactionText = "[MessageStorage] Message compaction failed (non-fatal): ";
    spec.errorText = "[MessageStorage] Error creating message database: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
