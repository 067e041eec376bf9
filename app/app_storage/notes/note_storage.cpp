#include "app/app_storage/notes/note_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/notes.h"

namespace vennari {

std::shared_ptr<storage::Database> NoteStorage::createNoteDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(
        storeFileSpec("venn_notes", {&RNote::schema().info()}, 0, 5242880, "NoteStorage: "),
        appDocumentDir, out);
}

}  // namespace vennari
