// Normalisation of an operation's variables into the plain JSON that is sent. Variables maps are
// built as Json objects: input objects and enum values enter them through their to_json (their
// map and {"value": name}), so what reaches the wire is decided here, in one place, for every
// operation. A one-entry object keyed "value" is an enum and becomes its bare content; every
// other object and list is rebuilt item by item, in order, nothing dropped or added.
#pragma once

#include "app/graphql/json.h"

namespace vennari::graphql {

// Takes a variables map (or any object) and returns the normalised copy; the argument is unchanged.
Json normaliseVariables(const Json& variables);
// The same for a list.
Json normaliseListValues(const Json& list);
// One value of either.
Json normaliseValue(const Json& value);

}  // namespace vennari::graphql
