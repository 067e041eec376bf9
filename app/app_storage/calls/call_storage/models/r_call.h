// The calls file's RCall (generated: records/calls.h) and the call entity's conversion to it;
// RCall::toEntity() converts back.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/generated/records/calls.h"

namespace vennari {

struct Call;

RCall toRCall(const Call& call);

}  // namespace vennari
