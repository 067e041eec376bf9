// Call sessions: construction, state and its events, in-dialog request dispatch.
#include "app/sip/rtc_session/rtc_session.h"

#include <QUrl>
#include <algorithm>
#include <cctype>
#include <regex>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/sip/request_sender.h"
#include "app/sip/rtc_session/offer_mangling/offer_mangling.h"
#include "app/sip/rtc_session/refer_subscriber.h"
#include "app/sip/sdp_transform/parser.h"
#include "app/sip/socket_transport.h"
#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/transactions/transactions.h"
#include "app/sip/ua.h"
#include "platform/webrtc/media_devices.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip {

std::string statusName(RtcSessionState state) {
    switch (state) {
        case RtcSessionState::none:
            return "none";
        case RtcSessionState::inviteSent:
            return "inviteSent";
        case RtcSessionState::provisionalResponse:
            return "provisionalResponse";
        case RtcSessionState::inviteReceived:
            return "inviteReceived";
        case RtcSessionState::waitingForAnswer:
            return "waitingForAnswer";
        case RtcSessionState::answered:
            return "answered";
        case RtcSessionState::waitingForAck:
            return "waitingForAck";
        case RtcSessionState::canceled:
            return "canceled";
        case RtcSessionState::terminated:
            return "terminated";
        case RtcSessionState::confirmed:
            return "confirmed";
    }
    return "none";
}
std::string toString(RtcSessionState state) {
    return "RtcSessionState." + statusName(state);
}
std::string toString(Originator originator) {
    switch (originator) {
        case Originator::local:
            return "Originator.local";
        case Originator::remote:
            return "Originator.remote";
        case Originator::system:
            break;
    }
    return "Originator.system";
}
std::string toString(Direction direction) {
    return direction == Direction::incoming ? "Direction.incoming" : "Direction.outgoing";
}
bool isInProgress(RtcSessionState s) {
    return s == RtcSessionState::none || s == RtcSessionState::inviteSent ||
           s == RtcSessionState::provisionalResponse || s == RtcSessionState::inviteReceived ||
           s == RtcSessionState::waitingForAnswer;
}
bool isEstablished(RtcSessionState s) {
    return s == RtcSessionState::answered || s == RtcSessionState::waitingForAck ||
           s == RtcSessionState::confirmed;
}
bool isEnded(RtcSessionState s) {
    return s == RtcSessionState::canceled || s == RtcSessionState::terminated;
}

std::optional<std::string> CallEvent::id() const {
    if (!session)
        return std::nullopt;
    return session->id();
}

// ---------------------------------------------------------------------------------------------
// Construction

std::shared_ptr<RTCSession> RTCSession::create(UA& ua) {
    auto session = std::make_shared<RTCSession>(ua);
    ua._attachSession(session);
    return session;
}

RTCSession::RTCSession(UA& ua)
    : _ua(&ua),
      _clock(ua.clock()),
      _sessionTimer(_clock, ua.configuration().session_timers,
                    ua.configuration().session_timers_refresh_method) {
    sipLogger().d("new");
    _requestHandler = [this](const std::shared_ptr<IncomingRequest>& r) { _receiveRequest(r); };
    _desktopOutboundSilenceIntent()[this] = false;
    _applyDesktopAggregateMicMute();
}

RTCSession::~RTCSession() {
    _clearTimers();
    for (auto& link : _connectionLinks)
        QObject::disconnect(link);
    for (auto& link : _gatheringLinks)
        QObject::disconnect(link);
    if (_desktopOutboundSilenceIntent().erase(this) > 0)
        _applyDesktopAggregateMicMute();
}

void RTCSession::_userAgentDestroyed() {
    auto self = shared_from_this();
    sipLogger().w("RTCSession: user agent destroyed, session " + _id + " ends here (" +
                  statusName(_status) + ")");
    // Nothing is reported or sent any more: the listeners would reach into a user agent that is
    // going, and its transport is gone. The session closes what it holds while the user agent's
    // tables are still there, then forgets it.
    _endReported = true;
    _keepUntilInviteEnds.reset();
    _inviteSender.reset();
    _requestHandler = [](const std::shared_ptr<IncomingRequest>&) {};
    if (auto kept = std::exchange(_deferredByeDialog, nullptr)) {
        kept->terminate();
        kept->_ownerHold.reset();
    }
    runDetached(_close());
    _clearTimers();
    _ua = nullptr;
}

void RTCSession::_clearTimers() {
    clearTimeout(_timers.ackTimer);
    clearTimeout(_timers.expiresTimer);
    clearTimeout(_timers.invite2xxTimer);
    clearTimeout(_timers.userNoAnswerTimer);
    _sessionTimer.cancel();
    clearTimeout(_iceConnectedWaitTimer);
    clearTimeout(_cancelWaitTimer);
}

// ---------------------------------------------------------------------------------------------
// Event operations

void RTCSession::_connecting() {
    sipLogger().d("session connecting");
    EventCallConnecting e;
    e.session = this;
    emit(e);
}

void RTCSession::_progress(Originator originator, std::shared_ptr<IncomingResponse> response,
                           std::optional<std::int64_t> statusCode, bool sdpValid) {
    sipLogger().d("session progress");
    EventCallProgress e;
    e.session = this;
    e.originator = originator;
    e.response = std::move(response);
    e.cause.status_code = statusCode.value_or(0);
    if (!sdpValid)
        e.cause.cause = "Missing SDP";
    emit(e);
}

void RTCSession::_accepted(Originator originator, std::shared_ptr<IncomingResponse> response) {
    sipLogger().d("session accepted");
    _startTime = _clock.now();
    EventCallAccepted e;
    e.session = this;
    e.originator = originator;
    e.response = std::move(response);
    emit(e);
}

void RTCSession::_confirmed(Originator originator, std::shared_ptr<IncomingRequest> ack,
                            std::shared_ptr<OutgoingRequest> sentAck) {
    sipLogger().d("session confirmed");
    _isConfirmed = true;
    EventCallConfirmed e;
    e.session = this;
    e.originator = originator;
    e.ack = std::move(ack);
    e.sentAck = std::move(sentAck);
    emit(e);
}

void RTCSession::_newRTCSession(Originator originator, std::shared_ptr<IncomingRequest> req,
                                std::shared_ptr<OutgoingRequest> sentRequest) {
    sipLogger().d("newRTCSession()");
    _ua->newRTCSession(originator, req, sentRequest, shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// In-dialog request dispatch

std::shared_ptr<OutgoingRequest> RTCSession::sendRequest(SipMethod method,
                                                         const SessionOptions& options) {
    if (!_dialog)
        throw InvalidStateError("No dialog");
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");
    return _dialog->sendRequest(
        method, DialogRequestOptions{options.extraHeaders, options.eventHandlers, options.body});
}

void RTCSession::_receiveRequest(const std::shared_ptr<IncomingRequest>& r) {
    auto self = shared_from_this();
    sipLogger().d("receiveRequest()");
    const auto method = r->method;
    const auto wrongStatus = [&]() { r->reply(403, std::string("Wrong Status")); };
    if (method == SipMethod::CANCEL) {
        if (_status == RtcSessionState::waitingForAnswer || _status == RtcSessionState::answered) {
            _status = RtcSessionState::canceled;
            _incomingRequest->reply(487);
            auto failing = _failed(Originator::remote, r, nullptr, 487, "Canceled", "");
        }
        return;
    }
    if (method == SipMethod::ACK) {
        if (_status != RtcSessionState::waitingForAck)
            return;
        _status = RtcSessionState::confirmed;
        clearTimeout(_timers.ackTimer);
        clearTimeout(_timers.invite2xxTimer);
        if (_lateSdp) {
            if (r->body().empty()) {
                terminate(TerminateOptions{"Missing SDP", {}, std::nullopt, 400, std::nullopt});
                return;
            }
            auto applying = _applyAckAnswer(r);
            return;
        }
        if (!_isConfirmed)
            _confirmed(Originator::remote, r);
        return;
    }
    if (method == SipMethod::BYE) {
        if (_status == RtcSessionState::confirmed) {
            r->reply(200);
            auto ending =
                _ended(Originator::remote, r, ErrorCause{200, "Terminated", "BYE Received"});
        } else if (_status == RtcSessionState::inviteReceived) {
            r->reply(200);
            _incomingRequest->reply(487, std::string("BYE Received"));
            auto ending =
                _ended(Originator::remote, r, ErrorCause{200, "Terminated", "BYE Received"});
        } else {
            wrongStatus();
        }
        return;
    }
    if (method == SipMethod::INVITE) {
        if (_status != RtcSessionState::confirmed)
            return wrongStatus();
        if (r->replaces)
            return _receiveReplaces(r);
        auto handling = _receiveReinvite(r);
        return;
    }
    if (method == SipMethod::UPDATE) {
        if (_status != RtcSessionState::confirmed)
            return wrongStatus();
        auto handling = _receiveUpdate(r);
        return;
    }
    if (method == SipMethod::REFER) {
        if (_status != RtcSessionState::confirmed)
            return wrongStatus();
        return _receiveRefer(r);
    }
    if (method == SipMethod::NOTIFY) {
        if (_status != RtcSessionState::confirmed)
            return wrongStatus();
        return _receiveNotify(r);
    }
    if (method == SipMethod::INFO) {
        if (_status != RtcSessionState::provisionalResponse &&
            _status != RtcSessionState::waitingForAnswer && _status != RtcSessionState::answered &&
            _status != RtcSessionState::waitingForAck && _status != RtcSessionState::confirmed)
            return wrongStatus();
        const auto type = r->getHeader("content-type");
        if (!type) {
            r->reply(415);
            return;
        }
        static const std::regex dtmfRelay("^application\\/dtmf-relay",
                                          std::regex::icase | std::regex::ECMAScript);
        if (std::regex_search(std::string(*type), dtmfRelay))
            _receiveDtmfInfo(r);
        else
            _receiveInfo(r);
        return;
    }
    r->reply(501);
}

QCoro::Task<> RTCSession::_applyAckAnswer(std::shared_ptr<IncomingRequest> ack) {
    auto self = shared_from_this();
    emit(EventSdp{{this}});
    auto applying = _trySetRemoteDescription(SdpType::answer, std::string(ack->body()));
    const auto failure = co_await std::move(applying);
    if (failure) {
        if (_status != RtcSessionState::terminated)
            terminate(
                TerminateOptions{"Bad Media Description", {}, std::nullopt, 488, std::nullopt});
        _setRemoteDescriptionFailed(*failure);
        co_return;
    }
    if (!_isConfirmed && _status != RtcSessionState::terminated)
        _confirmed(Originator::remote, ack);
}

void RTCSession::_receiveReplaces(const std::shared_ptr<IncomingRequest>& r) {
    sipLogger().d("receiveReplaces()");
    EventReplaces e;
    e.session = this;
    e.request = r;
    emit(e);
}

}  // namespace vennari::sip
