// MwbParticipant: a supervisor who monitors, whispers to or barges into an agent's call, as the
// supervisor's incoming call announces it ("X-Mwb-Mode", "X-Mwb-Destcallid") and the live-call
// feed updates it. Immutable value.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vennari::sip {

enum class MonitorWhisperBargeMode { MONITOR, WHISPER, BARGE };
enum class MonitorWhisperBargeAction { INIT, MODIFY, HANGUP };

struct MwbParticipant {
    std::string managerId;
    std::string destCallId;
    MonitorWhisperBargeMode mode = MonitorWhisperBargeMode::MONITOR;
    MonitorWhisperBargeAction action = MonitorWhisperBargeAction::INIT;

    // Trimmed and upper-cased: "MWB-W"/"WHISPER" whisper, "MWB-B"/"BARGE" barge, else monitor.
    static MonitorWhisperBargeMode getMWBMode(std::string_view text);
    // Trimmed and upper-cased: "HANGUP", "MODIFY", anything else INIT.
    static MonitorWhisperBargeAction getMWBAction(std::string_view text);
    // From a live-call record's "managerId", "destCallId", "mode" and "action" (missing or
    // non-text values read as empty).
    static MwbParticipant fromLiveCall(const nlohmann::ordered_json& record);

    bool operator==(const MwbParticipant&) const = default;
};

}  // namespace vennari::sip
