// Call sessions: session timers (RFC 4028): the interval taken from a message, the refresh and
// the expiry.
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <sstream>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/ua.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip {

std::string RTCSession::_sessionExpiresHeader() const {
    return "Session-Expires: " +
           std::to_string(_sessionTimers.currentExpires.value_or(_sessionTimers.defaultExpires)) +
           ";refresher=" + (_sessionTimers.refresher ? "uac" : "uas");
}

std::string RTCSession::_takeSessionExpires(const IncomingMessage& message, std::string refresher) {
    if (message.session_expires && *message.session_expires >= 60) {
        // Held to what the interval timers can count (see _runSessionTimer).
        _sessionTimers.currentExpires = static_cast<int>(
            std::min<std::int64_t>(*message.session_expires, kLongestTimerMs / 1100));
        if (message.session_expires_refresher)
            refresher = *message.session_expires_refresher;
    } else {
        _sessionTimers.currentExpires = _sessionTimers.defaultExpires;
    }
    return refresher;
}

void RTCSession::_handleSessionTimersInIncomingRequest(IncomingRequest& request,
                                                       std::vector<std::string>& extraHeaders) {
    if (!_sessionTimers.enabled)
        return;
    const std::string refresher = _takeSessionExpires(request, "uas");
    extraHeaders.push_back("Session-Expires: " + std::to_string(*_sessionTimers.currentExpires) +
                           ";refresher=" + refresher);
    _sessionTimers.refresher = refresher == "uas";
    _runSessionTimer();
}

void RTCSession::_handleSessionTimersInIncomingResponse(IncomingResponse& response) {
    if (!_sessionTimers.enabled)
        return;
    _sessionTimers.refresher = _takeSessionExpires(response, "uac") == "uac";
    _runSessionTimer();
}

void RTCSession::_runSessionTimer() {
    const int expires = _sessionTimers.currentExpires.value_or(_sessionTimers.defaultExpires);
    _sessionTimers.running = true;
    clearTimeout(_sessionTimers.timer);
    std::weak_ptr<RTCSession> weak = weak_from_this();
    if (_sessionTimers.refresher) {
        _sessionTimers.timer = setTimeout(
            _clock,
            [weak] {
                auto s = weak.lock();
                if (!s || s->_status == RtcSessionState::terminated)
                    return;
                sipLogger().d("runSessionTimer() | sending session refresh request");
                if (s->_sessionTimers.refreshMethod == SipMethod::UPDATE) {
                    runDetached(s->_sendUpdate());
                } else {
                    runDetached(s->_sendReinvite());
                }
            },
            expires * 500);
    } else {
        _sessionTimers.timer = setTimeout(
            _clock,
            [weak] {
                auto s = weak.lock();
                if (!s || s->_status == RtcSessionState::terminated)
                    return;
                sipLogger().e("runSessionTimer() | timer expired, terminating the session");
                TerminateOptions options;
                options.cause = "Request Timeout";
                options.status_code = 408;
                options.reason_phrase = "Session Timer Expired";
                s->terminate(options);
            },
            expires * 1100);
    }
}

}  // namespace vennari::sip
