// Opening of the threads and messages files. Only AppStorage.createDatabases calls it.
#pragma once

#include <memory>
#include <string>

#include "app/app_storage/storage_output.h"

namespace vennari {
namespace storage {
class Database;
}

struct MessageStorage {
    static std::shared_ptr<storage::Database> createThreadDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
    static std::shared_ptr<storage::Database> createMessageDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
};

}  // namespace vennari
