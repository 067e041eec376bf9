#pragma once
// Turns a row of the service's call-history search into the application's CallModel. The row is
// taken as the service's JSON map of the CallLogs record (snake_case keys).
#include "app/entities/models/call_model.h"

namespace vennari {

CallModel toCallModel(const Json& log);

}  // namespace vennari
