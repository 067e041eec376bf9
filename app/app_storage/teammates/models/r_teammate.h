// The teammates file's records (generated: records/teammates.h) and the presence text's reading;
// RTeammate::toTeammate() gives the entity.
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
