/*
 * Maps a picked label or a supervisor party's mode to the CallMode to send, with MONITOR as the
 * fallback of both.
 */
#include "app/graphql/call_mode.h"

namespace vennari::graphql {

CallMode callModeFromLabel(std::string_view label) {
    if (label == "Whisper")
        return CallMode::WHISPER;
    if (label == "Barge")
        return CallMode::BARGE;
    return CallMode::MONITOR;
}

CallMode callModeFromMwbMode(MonitorWhisperBargeMode mode) {
    switch (mode) {
        case MonitorWhisperBargeMode::WHISPER:
            return CallMode::WHISPER;
        case MonitorWhisperBargeMode::BARGE:
            return CallMode::BARGE;
        // Unknown is listed instead of using a default, so compilers can warn about an unhandled
        // enum value.
        case MonitorWhisperBargeMode::MONITOR:
        case MonitorWhisperBargeMode::Unknown:
            break;
    }
    return CallMode::MONITOR;
}

}  // namespace vennari::graphql
