// Opening of the two sync bookkeeping files (sync status, sync offset). Only
// AppStorage.createDatabases calls these.
#pragma once

#include <memory>
#include <string>

#include "app/app_storage/storage_output.h"

namespace vennari {
namespace storage {
class Database;
}

struct AppSyncStatus {
    static std::shared_ptr<storage::Database> createAppSyncStatusDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
};

struct AppSyncOffset {
    static std::shared_ptr<storage::Database> createAppSyncOffsetDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
};

}  // namespace vennari
