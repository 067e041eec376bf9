// The teammates file's record types: RTeammate (one colleague of the signed-in user) and its
// embedded RPhoneNumber, which has no key and lives and dies with the teammate holding it (the
// default number is a copy of its own, apart from the list's entries).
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
