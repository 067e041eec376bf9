// Opening of the user file (encrypted with the given key) and of the user-phone-numbers file.
// Only AppStorage.createDatabases calls them.
#pragma once

#include <memory>
#include <string>

#include "app/app_storage/storage_output.h"

namespace vennari {
namespace storage {
class Database;
}

struct UserStorage {
    static std::shared_ptr<storage::Database> createUserDatabase(const std::string& appDocumentDir,
                                                                 const StorageOutput& out,
                                                                 const std::string& key);
    static std::shared_ptr<storage::Database> createUserPhoneNumbersDatabase(
        const std::string& appDocumentDir, const StorageOutput& out);
};

}  // namespace vennari
