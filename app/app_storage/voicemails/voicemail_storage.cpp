#include "app/app_storage/voicemails/voicemail_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/voicemails.h"

namespace vennari {

std::shared_ptr<storage::Database> VoicemailStorage::createVoicemailDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_voicemails";
    spec.schema = {&RVoicemail::schema().info(), &RContactMapping::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 10485760;
    spec.compactionText = "[VoicemailStorage] Compaction failed (non-fatal): ";
    spec.errorText = "[VoicemailStorage] Error creating voicemail database: ";
    spec.stackText = "[VoicemailStorage] Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
