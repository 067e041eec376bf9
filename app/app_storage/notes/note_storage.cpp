#include "app/app_storage/notes/note_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/notes.h"

namespace vennari {

std::shared_ptr<storage::Database> NoteStorage::createNoteDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_notes";
    spec.schema = {&RNote::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 5242880;
    spec.compactionText = "NoteStorage: Compaction failed (non-fatal): ";
    spec.errorText = "NoteStorage: Error creating database: ";
    spec.stackText = "NoteStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
