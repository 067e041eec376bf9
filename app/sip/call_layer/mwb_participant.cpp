#include "app/sip/call_layer/mwb_participant.h"

#include <cctype>

#include "app/utils/ascii_text.h"

namespace vennari::sip {

namespace {

std::string normalised(std::string_view text) {
    std::string out = ascii::trim(text);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string textOf(const nlohmann::ordered_json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

MonitorWhisperBargeMode MwbParticipant::getMWBMode(std::string_view text) {
    const std::string mode = normalised(text);
    if (mode == "MWB-W" || mode == "WHISPER")
        return MonitorWhisperBargeMode::WHISPER;
    if (mode == "MWB-B" || mode == "BARGE")
        return MonitorWhisperBargeMode::BARGE;
    return MonitorWhisperBargeMode::MONITOR;
}

MonitorWhisperBargeAction MwbParticipant::getMWBAction(std::string_view text) {
    const std::string action = normalised(text);
    if (action == "HANGUP")
        return MonitorWhisperBargeAction::HANGUP;
    if (action == "MODIFY")
        return MonitorWhisperBargeAction::MODIFY;
    return MonitorWhisperBargeAction::INIT;
}

MwbParticipant MwbParticipant::fromLiveCall(const nlohmann::ordered_json& record) {
    MwbParticipant p;
    if (!record.is_object())
        return p;
    p.managerId = textOf(record, "managerId");
    p.destCallId = textOf(record, "destCallId");
    p.mode = getMWBMode(textOf(record, "mode"));
    p.action = getMWBAction(textOf(record, "action"));
    return p;
}

}  // namespace vennari::sip
