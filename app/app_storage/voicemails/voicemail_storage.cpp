/*
 * Builds the voicemails file's spec from its two record schemas and opens it without a key.
 */
#include "app/app_storage/voicemails/voicemail_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/voicemails.h"

namespace vennari {

std::shared_ptr<storage::Database> VoicemailStorage::createVoicemailDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec = storeFileSpec("venn_voicemails",
                              {&RVoicemail::schema().info(), &RContactMapping::schema().info()}, 0,
                              10485760, "[VoicemailStorage] ");
    // Set after storeFileSpec, which also received the log prefix; this text has to spell the
    // prefix out itself.
    spec.errorText = "[VoicemailStorage] Error creating voicemail database: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
