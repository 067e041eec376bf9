// The teammates file's records, generated with their mappings to and from the teammate entities
// (records/teammates.h: toRTeammate, RTeammate::toEntity()), and the presence text's reading
// that the mapping names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app_storage/generated/records/teammates.h"

namespace vennari::teammates {

struct Teammate;
enum class TeammatePresenceStatus;

// Absent gives NONE; otherwise "AVAILABLE", "BUSY" and "OFFLINE" in any letter case give their
// value, and any other text NONE.
TeammatePresenceStatus mapPresenceStatusFromString(const std::optional<std::string>& text);

}  // namespace vennari::teammates
