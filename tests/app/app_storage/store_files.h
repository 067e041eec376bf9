// The database files of the store as the tests see them: each file's name, declared record types
// (the store's own lists, in their order) and schema version, and for every record type the typed
// operations the tests drive generically: compare, copy and count by key, and the values a
// default-constructed record stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_storage/object_db/database.h"

namespace vennari::test {

struct StoredKind {
    const storage::TypeInfo* type = nullptr;
    // Empty for the kinds without a primary key, which are reached only through their owners.
    std::function<void(storage::Database& expected, storage::Database& actual,
                       const std::string& key)>
        expectEqual;
    std::function<void(storage::Database& from, storage::Database& to, const std::string& key)>
        copy;
    std::function<int64_t(storage::Database&)> count;
    // Per property in schema order: the SQL literal a default-constructed record stores, or the
    // literals of its list items in brackets.
    std::function<std::vector<std::string>()> defaults;
};

struct StoreFile {
    std::string name;
    std::vector<const storage::TypeInfo*> schema;
    int64_t version = 0;
    std::vector<StoredKind> kinds;  // every type of `schema`, in its order
};

std::vector<StoreFile> storeFiles();

}  // namespace vennari::test
