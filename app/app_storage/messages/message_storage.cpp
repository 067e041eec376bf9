#include "app/app_storage/messages/message_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/messages/models/r_thread.h"

namespace vennari {

std::shared_ptr<storage::Database> MessageStorage::createThreadDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_threads";
    spec.schema = {&RThread::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 5242880;
    spec.compactionText = "[MessageStorage] Thread compaction failed (non-fatal): ";
    spec.errorText = "[MessageStorage] Error creating thread database: ";
    spec.stackText = "[MessageStorage] Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

std::shared_ptr<storage::Database> MessageStorage::createMessageDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_messages";
    spec.schema = {&RMessage::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 10485760;
    spec.compactionText = "[MessageStorage] Message compaction failed (non-fatal): ";
    spec.errorText = "[MessageStorage] Error creating message database: ";
    spec.stackText = "[MessageStorage] Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
