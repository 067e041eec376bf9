// The type descriptions of a file's record kinds, in the order given: what a file is opened
// with.
#pragma once

#include <vector>

#include "app/app_storage/object_db/schema.h"

namespace vennari::storage {

template <class... Records>
std::vector<const TypeInfo*> recordSchemas() {
    return {&Records::schema().info()...};
}

}  // namespace vennari::storage
