// RCall: one call of the signed-in user's history in the calls file, with the call entity's
// conversions both ways.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/generated/records/calls.h"

namespace vennari {

struct Call;

RCall toRCall(const Call& call);

}  // namespace vennari
