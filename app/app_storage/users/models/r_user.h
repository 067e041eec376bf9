// The user file's records (generated: records/user.h, where their ownership is explained), its
// schema list and the entities' conversions into records; the names the conversions share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_storage/generated/records/user.h"

namespace vennari::user {
struct User;
struct PhoneNumber;
}  // namespace vennari::user

namespace vennari::users {

using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;
using storage::Timestamp;

// The user file's record types in schema order.
std::vector<const storage::TypeInfo*> userFileSchema();

// The entities' conversions into unsaved records.
RUser toRUser(const user::User& user);
RPhoneNumber toRPhoneNumber(const user::PhoneNumber& number);

}  // namespace vennari::users
