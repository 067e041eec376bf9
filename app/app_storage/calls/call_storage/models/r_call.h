// The calls file's RCall, generated with its mapping to and from the call entity
// (records/calls.h: toRCall, RCall::toEntity()), and the mapping's hand-written parts.
#pragma once

#include <cstdint>
#include <optional>

#include "app/app_storage/generated/records/calls.h"

namespace vennari {

struct Call;

// The entity's duration is whole seconds; the record keeps a real, 0 when there is none.
std::optional<double> storedCallDuration(const std::optional<int64_t>& seconds);
// The contact pair: read into the entity's contact fields and, when both are set, its contact
// mapping; written from the mapping when there is one (its name falling back to the entity's),
// else only the entity's contact name.
void readCallContact(const RCall& record, Call& call);
void writeCallContact(const Call& call, RCall& record);

}  // namespace vennari
