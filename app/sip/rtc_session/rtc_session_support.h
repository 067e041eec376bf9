// What the call session's files share: small helpers over descriptions, option values and log
// text, the re-offer guard's refusals, and the steps the helpers reach through the one friend.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/loggers/app_logger.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/sdp_transform/parser.h"

namespace vennari::sip {

// One creation of a local description: the state its callbacks share, and its result.
struct RTCSession::LocalDescriptionOp {
    Completion<Nothing> done;
    std::optional<webrtc::SessionDescription> description;
    bool finished = false;
    bool stunSeen = false;
    bool firstCandidate = false;
    bool abandoned = false;
    bool timerStarted = false;
    int candidates = 0;
    void abandon() {
        abandoned = true;
        done.complete(Nothing{});
    }
};

namespace rtc_session_support {

inline std::optional<sdp_transform::Value> parseSdp(const std::optional<std::string>& body) {
    if (!body || body->empty())
        return std::nullopt;
    try {
        return sdp_transform::parse(*body, sdp_transform::silentConsole());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline std::string semanticsOf(const Json& pcConfig) {
    if (pcConfig.is_object())
        if (auto it = pcConfig.find("sdpSemantics"); it != pcConfig.end() && it->is_string())
            return it->get<std::string>();
    return "unified-plan";
}

inline std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace rtc_session_support

}  // namespace vennari::sip
