// Opening of the call-plans file. Only AppStorage.createDatabases calls it.
#pragma once

#include <memory>
#include <string>

#include "app/app_storage/storage_output.h"

namespace vennari {
namespace storage {
class Database;
}

struct CallPlanStorage {
    static std::shared_ptr<storage::Database> createCallPlanDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
};

}  // namespace vennari
