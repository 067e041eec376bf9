// Call sessions: session timers (RFC 4028): the session's side of its SessionTimer, which sends
// the refresh or ends the call when the timer says so.
#include "app/core/state/run_detached.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

// With timers disabled the request's interval is ignored and the answer gets no extra header.
// Otherwise takeRequest must run before _runSessionTimer, because starting the timer reads the
// interval and the refresher that takeRequest has just stored.
void RTCSession::_handleSessionTimersInIncomingRequest(IncomingRequest& request,
                                                       std::vector<std::string>& extraHeaders) {
    if (!_sessionTimer.enabled())
        return;
    extraHeaders.push_back(_sessionTimer.takeRequest(request));
    _runSessionTimer();
}

void RTCSession::_handleSessionTimersInIncomingResponse(IncomingResponse& response) {
    if (!_sessionTimer.enabled())
        return;
    _sessionTimer.takeResponse(response);
    _runSessionTimer();
}

// Both callbacks hold the session weakly, so a pending timer does not keep an ended call alive,
// and both check the status again when they fire. Neither restarts the timer itself; that happens
// when a request or response next passes through the handlers above.
void RTCSession::_runSessionTimer() {
    std::weak_ptr<RTCSession> weak = weak_from_this();
    _sessionTimer.start(
        [weak] {
            auto s = weak.lock();
            if (!s || s->_status == RtcSessionState::terminated)
                return;
            sipLogger().d("runSessionTimer() | sending session refresh request");
            if (s->_sessionTimer.refreshMethod() == SipMethod::UPDATE) {
                runDetached(s->_sendUpdate());
            } else {
                runDetached(s->_sendReinvite());
            }
        },
        [weak] {
            auto s = weak.lock();
            if (!s || s->_status == RtcSessionState::terminated)
                return;
            sipLogger().e("runSessionTimer() | timer expired, terminating the session");
            // Reached only when the peer owes the refreshes: SessionTimer picks this callback when
            // this side is not the refresher.
            TerminateOptions options;
            options.cause = "Request Timeout";
            options.status_code = 408;
            options.reason_phrase = "Session Timer Expired";
            s->terminate(options);
        });
}

}  // namespace vennari::sip
