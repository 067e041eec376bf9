// Opening of the call-summary-feedback file. Only AppStorage.createDatabases calls it.
#pragma once

#include <memory>
#include <string>

#include "app/app_storage/storage_output.h"

namespace vennari {
namespace storage {
class Database;
}

struct CallSummaryFeedbackStorage {
    static std::shared_ptr<storage::Database> createCallSummaryFeedbackDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
};

}  // namespace vennari
