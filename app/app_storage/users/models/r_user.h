// The user file's records, generated with their mappings to and from the user entities
// (records/user.h, where their ownership is explained: toRUser, RUser::toEntity() ...), its
// schema list and the names the hand-written conversions share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_storage/generated/records/user.h"

namespace vennari::users {

using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;
using storage::Timestamp;

// The user file's record types in schema order.
std::vector<const storage::TypeInfo*> userFileSchema();

// The product mapping's last step: the product entity built first for this id, until the
// product cache is cleared, replaces the one just read.
void readCachedProduct(const RProduct& record, user::Product& product);

}  // namespace vennari::users
