// RSyncOffset: the one record of the sync-offset file, the contacts list's paging offset and the
// time of the last periodic contact fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct RSyncOffset {
    std::string id;
    std::optional<int64_t> contactOffset = 0;
    std::optional<storage::Timestamp> contactLastSync;

    static const storage::Schema<RSyncOffset>& schema();
    friend bool operator==(const RSyncOffset&, const RSyncOffset&) = default;
};

}  // namespace vennari
