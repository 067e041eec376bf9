// The files of the store as they open: each file's name, record types, schema version, the size
// above which it is compacted first and the texts its failures write.
#pragma once

#include "app/app_storage/app_storage.h"
#include "app/app_storage/database_file.h"

namespace vennari {

DatabaseFileSpec databaseFileSpec(AppStorage::File file);

}  // namespace vennari
