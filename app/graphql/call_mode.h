// The supervisor's listening mode as the monitor/whisper/barge mutations send it, from the two
// forms the callers hold: the option text the supervisor picked ("Monitor", "Whisper", "Barge")
// and the mode of a supervisor party. Anything unrecognised becomes MONITOR, the mode in which
// the supervisor only listens: barging makes the supervisor audible on the call, so it is sent
// only when asked for by name.
#pragma once

#include <string_view>

#include "app/graphql/generated/schema_enums.h"

namespace vennari::graphql {

// Exactly "Monitor", "Whisper" or "Barge" (case matters); any other text gives MONITOR.
CallMode callModeFromLabel(std::string_view label);

// The value of the same name; Unknown gives MONITOR.
CallMode callModeFromMwbMode(MonitorWhisperBargeMode mode);

}  // namespace vennari::graphql
