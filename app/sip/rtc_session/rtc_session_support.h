// What the call session's files share: small helpers over descriptions, configuration and log
// text, the re-offer guard's refusals, and the steps the helpers reach through the one friend.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/state/state_observer.h"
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

// The helpers below reach the session's own steps through this one friend.
struct RenegotiationSteps {
    static bool isReadyToReOffer(RTCSession& s) { return s._isReadyToReOffer(); }
    static void onTransportError(RTCSession& s) { s.onTransportError(); }
    static void onRequestTimeout(RTCSession& s) { s.onRequestTimeout(); }
    static void onDialogError(RTCSession& s) { s.onDialogError(); }
    static QCoro::Task<> onReofferSuccess(RTCSession& s, std::shared_ptr<IncomingResponse> response,
                                          std::shared_ptr<EventManager> eventHandlers,
                                          std::shared_ptr<bool> handled, bool withMedia,
                                          bool sendAck) {
        return s._onReofferSuccess(std::move(response), std::move(eventHandlers),
                                   std::move(handled), withMedia, sendAck);
    }
};

namespace rtc_session_support {

inline std::optional<sdp_transform::Value> parseSdp(std::string_view body) {
    if (body.empty())
        return std::nullopt;
    try {
        return sdp_transform::parse(body, sdp_transform::silentConsole());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline std::string semanticsOf(const webrtc::Configuration& configuration) {
    return configuration.sdpSemantics.toStdString();
}

inline std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

inline std::string flag(bool value) {
    return value ? "true" : "false";
}

inline std::string errorText(const std::exception_ptr& error) {
    return error ? describeException(error) : "unknown error";
}

// How a call ends when a re-offer of its media has failed: the far end is told why with a 500.
inline TerminateOptions renegotiationFailure() {
    TerminateOptions options;
    options.cause = "WebRTC Error";
    options.status_code = 500;
    options.reason_phrase = "Media Renegotiation Failed";
    return options;
}

// The refusal lines of one in-call re-offer (hold, unhold, renegotiate).
struct ReofferRefusals {
    const char* invalidState;  // followed by the state's name
    const char* unchanged;     // the call is already where the re-offer leads; none for renegotiate
    const char* notReady;
};

// An in-call re-offer needs an established call, not already where it leads, with no other
// offer in flight; the first check that fails logs the operation's refusal.
inline bool mayReoffer(RTCSession& session, const ReofferRefusals& refusals,
                       bool unchanged = false) {
    if (session.status() != RtcSessionState::waitingForAck &&
        session.status() != RtcSessionState::confirmed) {
        Log::d(refusals.invalidState + statusName(session.status()));
        return false;
    }
    if (unchanged) {
        Log::d(refusals.unchanged);
        return false;
    }
    if (!RenegotiationSteps::isReadyToReOffer(session)) {
        Log::d(refusals.notReady);
        return false;
    }
    return true;
}

}  // namespace rtc_session_support

}  // namespace vennari::sip
