#pragma once
// Turns a row of the service's call-history search into the application's CallModel. The row is
// taken as the service's JSON map of the CallLogs record (snake_case keys).
#include <optional>

#include "app/entities/models/call_model.h"

namespace vennari {

// A time that cannot be read takes the call's other time; with neither readable the row has no
// place in the history and gives none (it would otherwise show as a call made just now).
std::optional<CallModel> toCallModel(const Json& log);

}  // namespace vennari
