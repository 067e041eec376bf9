// Call sessions: hold and unhold (the re-offer each sends), and the local media status that
// follows the hold flags.
//
// Every asynchronous member here holds a shared_ptr to the session for its whole run and
// re-reads `status` after each wait: a call can end while an offer is being made or applied.
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <sstream>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/rtc_session/rtc_session_support.h"
#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/ua.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip {

namespace {

using rtc_session_support::flag;
using rtc_session_support::mayReoffer;
using rtc_session_support::ReofferRefusals;

constexpr ReofferRefusals kHoldRefusals{
    "RTCSession: ⚠️ hold() REJECTED - invalid state: ",
    "RTCSession: ⚠️ hold() REJECTED - already on hold",
    "RTCSession: ⚠️ hold() REJECTED - not ready to reoffer (pending transaction)"};
constexpr ReofferRefusals kUnholdRefusals{
    "RTCSession: ⚠️ unhold() REJECTED - invalid state: ",
    "RTCSession: ⚠️ unhold() REJECTED - not on hold",
    "RTCSession: ⚠️ unhold() REJECTED - not ready to reoffer (pending transaction)"};

}  // namespace

bool RTCSession::hold(const SessionOptions& options) {
    Log::d("RTCSession: hold() called - state=" + statusName(_status) +
           ", localHold=" + flag(_localHold));
    if (!mayReoffer(*this, kHoldRefusals, _localHold))
        return false;
    // The flag and the media change before anything is sent; a refusal does not undo them.
    _localHold = true;
    _onhold(Originator::local);

    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventCallFailed>([](const EventCallFailed& e) {
        sipLogger().e(
            "Hold failed: " + (e.cause.cause.empty() ? std::string("null") : e.cause.cause) +
            " — keeping call alive in local-hold state (no BYE)");
    });
    _sendHoldReoffer(options, handlers, false);
    return true;
}

bool RTCSession::unhold(const SessionOptions& options, std::function<void()> done) {
    Log::d("RTCSession: unhold() called - state=" + statusName(_status) +
           ", localHold=" + flag(_localHold));
    if (!mayReoffer(*this, kUnholdRefusals, !_localHold))
        return false;
    _localHold = false;
    _onunhold(Originator::local);

    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventSucceeded>([done = std::move(done)](const EventSucceeded&) {
        if (done)
            done();
    });
    handlers->on<EventCallFailed>([](const EventCallFailed& e) {
        sipLogger().e(
            "Unhold failed: " + (e.cause.cause.empty() ? std::string("null") : e.cause.cause) +
            " — keeping call in local-unheld state (no hold revert, no BYE)");
    });
    try {
        _sendHoldReoffer(options, handlers, true);
    } catch (const std::exception& error) {
        // Nothing left for the peer: the call is still held, so say so again.
        _localHold = true;
        _onhold(Originator::local);
        sipLogger().e(std::string("Exception during unhold: ") + error.what());
        return false;
    }
    return true;
}

void RTCSession::_sendHoldReoffer(const SessionOptions& options,
                                  std::shared_ptr<EventManager> handlers, bool unholding) {
    SessionOptions reoffer;
    reoffer.eventHandlers = std::move(handlers);
    reoffer.extraHeaders = options.extraHeaders;
    if (options.useUpdate) {
        reoffer.sdpOffer = true;
        runDetached(_sendUpdate(std::move(reoffer)));
    } else if (unholding && options.forConference) {
        reoffer.forUnhold = true;
        runDetached(_sendReinviteWithMedia(std::move(reoffer)));
    } else {
        runDetached(_sendReinvite(std::move(reoffer)));
    }
}

void RTCSession::_setLocalMediaStatus() {
    const bool mediaEnabled = !_localHold && !_remoteHold;
    const bool audioEnabled = mediaEnabled && !_audioMuted;
    _toggleMuteAudio(!audioEnabled);
    _toggleMuteVideo(!mediaEnabled);
}

void RTCSession::_onhold(Originator originator) {
    sipLogger().d("session onhold");
    _setLocalMediaStatus();
    sipLogger().d("emit \"hold\"");
    emit(EventCallHold{{this}, originator});
}

void RTCSession::_onunhold(Originator originator) {
    sipLogger().d("session onunhold");
    _setLocalMediaStatus();
    sipLogger().d("emit \"unhold\"");
    emit(EventCallUnhold{{this}, originator});
}

}  // namespace vennari::sip
