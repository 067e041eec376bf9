// Opening one database file of the store: compaction above the file's threshold, then the open
// itself, with the file's own texts for each failure. A failed open returns nothing; the store
// then puts an in-memory database in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/storage_output.h"

namespace vennari {

inline constexpr const char* kDatabaseFolder = "VennariDS93";
inline constexpr const char* kDatabaseExtension = ".db";

struct DatabaseFileSpec {
    std::string fileName;  // "venn_contacts", without extension
    std::vector<const storage::TypeInfo*> schema;
    int64_t schemaVersion = 0;
    int64_t compactAbove = 0;  // bytes
    std::string compactionText;
    std::string errorText;
    std::string stackText;
    // The three files with further lines around compaction.
    enum class Extra { none, contacts, user, teammates } extra = Extra::none;
};

// The folder of the database files under the application-support directory.
std::string databaseFolder(const std::string& appDocumentDir);
std::string databasePath(const std::string& appDocumentDir, const std::string& fileName);
// Megabytes as the size lines write them: shortest form, ".0" when whole.
std::string megabytesText(int64_t bytes);

// The file of `spec`, opened (made when missing). One that cannot be opened is kept in memory
// instead, under the same record types (its Database says inMemory()): what the application
// holds of it meanwhile works and is lost at exit, which the application tells the user. The
// encrypted user file is the exception: null, so that its stand-in keeps no user.
std::shared_ptr<storage::Database> openDatabaseFile(const DatabaseFileSpec& spec,
                                                    const std::string& appDocumentDir,
                                                    const StorageOutput& out,
                                                    const std::string& key = {});
// The in-memory stand-in of the file of `spec`; null when even that cannot be made.
std::shared_ptr<storage::Database> inMemoryDatabaseFor(const DatabaseFileSpec& spec,
                                                       const std::string& appDocumentDir);

}  // namespace vennari
