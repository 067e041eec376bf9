// Call sessions: construction, state and its events, in-dialog request dispatch, peer connection
// and local descriptions.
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
#include "app/sip/rtc_session/rtc_session_support.h"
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

namespace {

using rtc_session_support::semanticsOf;

}  // namespace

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

RTCSession::RTCSession(UA& ua) : _ua(&ua), _clock(ua.clock()) {
    sipLogger().d("new");
    const Settings& config = ua.configuration();
    _sessionTimers.enabled = config.session_timers;
    _sessionTimers.refreshMethod = config.session_timers_refresh_method;
    _sessionTimers.defaultExpires = 90;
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
    clearTimeout(_sessionTimers.timer);
    clearTimeout(_iceConnectedWaitTimer);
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
            if (!r->body || r->body->empty()) {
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
    auto applying = _trySetRemoteDescription(SdpType::answer, *ack->body);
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

// ---------------------------------------------------------------------------------------------
// Peer connection and local descriptions

QCoro::Task<> RTCSession::_createRTCConnection(Json pcConfig, Json) {
    auto self = shared_from_this();
    _rtpSenders.clear();
    auto* platform = _ua->webrtcPlatform();
    if (!platform)
        throw NotReadyError("no WebRTC platform");
    auto configuration = webrtc::Configuration::fromJson(pcConfig);
    if (pcConfig.is_object()) {
        // Where ICE may gather (tests keep it on loopback).
        if (auto it = pcConfig.find("localAddresses"); it != pcConfig.end() && it->is_array())
            for (const auto& a : *it)
                if (a.is_string())
                    configuration.localAddresses << QString::fromStdString(a.get<std::string>());
    }
    _connection = std::shared_ptr<webrtc::PeerConnection>(
        platform->createPeerConnection(configuration).release());
    std::weak_ptr<RTCSession> weak = self;
    auto* pc = _connection.get();
    _connectionLinks.push_back(QObject::connect(pc,
                                                &webrtc::PeerConnection::iceConnectionStateChanged,
                                                pc, [weak](webrtc::IceConnectionState state) {
                                                    if (auto s = weak.lock())
                                                        s->_onIceConnectionState(state);
                                                }));
    _connectionLinks.push_back(QObject::connect(
        pc, &webrtc::PeerConnection::mediaSecurityFailed, pc, [weak](const QString& reason) {
            if (auto s = weak.lock())
                s->_onMediaSecurityFailed(reason.toStdString());
        }));
    const std::string semantics = semanticsOf(pcConfig);
    if (semantics == "unified-plan" || semantics == "plan-b") {
        _connectionLinks.push_back(QObject::connect(pc, &webrtc::PeerConnection::track, pc,
                                                    [weak](webrtc::TrackEvent event) {
                                                        auto s = weak.lock();
                                                        if (!s || event.streams.empty())
                                                            return;
                                                        EventCallStream e;
                                                        e.session = s.get();
                                                        e.originator = Originator::remote;
                                                        e.stream = event.streams.front();
                                                        s->emit(e);
                                                    }));
    }
    sipLogger().d("emit \"peerconnection\"");
    EventPeerConnection e;
    e.session = this;
    emit(e);
    co_return;
}

// The media path leads to someone other than the peer the call was negotiated with: the call
// ends, with the reason, rather than carry audio nobody can vouch for.
void RTCSession::_onMediaSecurityFailed(const std::string& reason) {
    auto self = shared_from_this();
    Log::d("RTCSession: " + reason + "; ending the call");
    if (_status == RtcSessionState::terminated || _status == RtcSessionState::canceled)
        return;
    try {
        terminate(TerminateOptions{"Bad Media Description", {}, std::nullopt, 488, reason});
    } catch (const std::exception& error) {
        sipLogger().e(std::string("RTCSession: ending the call failed: ") + error.what());
    }
}

void RTCSession::_onIceConnectionState(webrtc::IceConnectionState state) {
    auto self = shared_from_this();
    Log::d("RTCSession: ICE connection state changed: " + webrtc::toString(state).toStdString() +
           " (autoRestart: " + (enableAutoIceRestart() ? "true" : "false") +
           ", reconnection: " + (_isReconnecting ? "true" : "false") + ")");
    const bool up = state == webrtc::IceConnectionState::Connected ||
                    state == webrtc::IceConnectionState::Completed;
    if (_iceConnectedWaiter && !_iceConnectedWaiter->isCompleted()) {
        if (up) {
            clearTimeout(_iceConnectedWaitTimer);
            _iceConnectedWaiter->complete(true);
            Log::d("RTCSession: ICE connected, completing waiter with success");
        } else if (state == webrtc::IceConnectionState::Failed) {
            clearTimeout(_iceConnectedWaitTimer);
            _iceConnectedWaiter->complete(false);
            Log::d("RTCSession: ⚠️ ICE failed, completing waiter with failure");
        }
    }
    if (up && _iceDisconnectedPending) {
        _iceDisconnectedPending = false;
        _onIceNaturalRecovery();
    }
    if (state == webrtc::IceConnectionState::Disconnected) {
        _iceDisconnectedPending = true;
        _onIceDisconnected();
    }
}

QCoro::Task<webrtc::SessionDescription> RTCSession::_createLocalDescription(
    SdpType type, std::optional<Json> constraints, std::vector<OfferModifier> offerModifiers) {
    auto self = shared_from_this();
    sipLogger().d("createLocalDescription()");
    auto op = std::make_shared<LocalDescriptionOp>();
    Json c = constraints && constraints->is_object()
                 ? *constraints
                 : Json{{"mandatory", Json::object()}, {"optional", Json::array()}};
    if (type == SdpType::offer && c.contains("mandatory") && c["mandatory"].is_object() &&
        c["mandatory"].contains("IceRestart") &&
        (c["mandatory"]["IceRestart"] == true || c["mandatory"]["IceRestart"] == "true")) {
        _iceGatheringState = webrtc::IceGatheringState::New;
    } else if (!_iceGatheringState) {
        _iceGatheringState = webrtc::IceGatheringState::New;
    }
    c.erase("offerModifiers");
    _rtcReady = false;

    auto pc = _connection;
    std::optional<webrtc::SessionDescription> description;
    std::optional<std::string> failure;
    try {
        if (!pc)
            throw NotReadyError("no connection");
        if (type == SdpType::offer) {
            auto awaited26 = pc->createOffer(webrtc::OfferOptions::fromConstraints(c));
            description = co_await std::move(awaited26);
        } else {
            auto awaited27 = pc->createAnswer();
            description = co_await std::move(awaited27);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        if (type == SdpType::offer) {
            sipLogger().e("emit \"peerconnection:createofferfailed\" [error:" + *failure + "]");
            EventCreateOfferFailed e;
            e.session = this;
            emit(e);
        } else {
            sipLogger().e("emit \"peerconnection:createanswerfailed\" [error:" + *failure + "]");
            EventCreateAnswerFialed e;
            e.session = this;
            emit(e);
        }
        _rtcReady = true;
        op->finished = true;
        throw webrtc::WebRtcError("OperationError", QString::fromStdString(*failure));
    }

    for (auto& modifier : offerModifiers) {
        std::exception_ptr modifierFailure;
        try {
            {
                auto awaited28 = modifier(*description);
                description = co_await std::move(awaited28);
            }
        } catch (...) {
            modifierFailure = std::current_exception();
        }
        if (modifierFailure) {
            _rtcReady = true;
            op->finished = true;
            std::rethrow_exception(modifierFailure);
        }
    }

    // This creation's callbacks replace those of any earlier one.
    for (auto& link : _gatheringLinks)
        QObject::disconnect(link);
    _gatheringLinks.clear();
    std::weak_ptr<RTCSession> weak = self;
    std::weak_ptr<LocalDescriptionOp> weakOp = op;
    const auto ready = [weak, weakOp]() {
        auto s = weak.lock();
        auto o = weakOp.lock();
        if (!s || !o || o->finished || s->_status == RtcSessionState::terminated)
            return;
        o->finished = true;
        for (auto& link : s->_gatheringLinks)
            QObject::disconnect(link);
        s->_gatheringLinks.clear();
        s->_iceGatheringState = webrtc::IceGatheringState::Complete;
        s->_rtcReady = true;
        if (s->_connection)
            o->description = s->_connection->localDescription();
        sipLogger().d("emit \"sdp\"");
        EventSdp e;
        e.session = s.get();
        s->emit(e);
        o->done.complete(Nothing{});
    };
    // The time-out counts from the start of gathering, so that a machine without any candidate
    // still gets its description.
    const int timeoutMs = _ua->configuration().ice_gathering_timeout;
    const auto startTimeout = [weak, weakOp, ready, timeoutMs]() {
        auto s = weak.lock();
        auto o = weakOp.lock();
        if (!s || !o || o->timerStarted || timeoutMs == 0)
            return;
        o->timerStarted = true;
        setTimeout(
            s->_clock,
            [weakOp, ready]() {
                auto op = weakOp.lock();
                if (!op || op->finished)
                    return;
                if (op->stunSeen) {
                    Log::d("RTCSession: ✅ ICE gathering timeout reached with " +
                           std::to_string(op->candidates) + " candidates (STUN already available)");
                } else {
                    Log::d(
                        "RTCSession: ⚠️ ICE gathering timeout with NO STUN candidates! Public "
                        "IP "
                        "unavailable.");
                    Log::d(
                        "RTCSession: ⚠️ Reconnection after IP change will likely fail without "
                        "TURN servers.");
                }
                ready();
            },
            timeoutMs);
    };
    if (pc) {
        _gatheringLinks.push_back(QObject::connect(
            pc.get(), &webrtc::PeerConnection::iceCandidate, pc.get(),
            [weak, weakOp, ready, startTimeout](webrtc::IceCandidate candidate) {
                auto s = weak.lock();
                auto o = weakOp.lock();
                if (!s || !o)
                    return;
                o->candidates += 1;
                const std::string text = candidate.candidate.toStdString();
                std::string kind = "unknown";
                if (text.find("typ host") != std::string::npos)
                    kind = "host (private IP)";
                else if (text.find("typ srflx") != std::string::npos)
                    kind = "srflx (STUN - public IP)";
                else if (text.find("typ relay") != std::string::npos)
                    kind = "relay (TURN)";
                else if (text.find("typ prflx") != std::string::npos)
                    kind = "prflx (peer reflexive)";
                if (text.find("typ srflx") != std::string::npos && !o->stunSeen) {
                    o->stunSeen = true;
                    Log::d("RTCSession: ✅ STUN candidate arrived (candidate #" +
                           std::to_string(o->candidates) + ") — completing ICE early");
                    ready();
                }
                Log::d("RTCSession: 🧊 ICE candidate #" + std::to_string(o->candidates) + ": " +
                       kind);
                EventIceCandidate e;
                e.session = s.get();
                s->emit(e);
                if (!o->firstCandidate) {
                    o->firstCandidate = true;
                    startTimeout();
                }
            }));
        _gatheringLinks.push_back(QObject::connect(
            pc.get(), &webrtc::PeerConnection::iceGatheringStateChanged, pc.get(),
            [weak, weakOp, ready, startTimeout](webrtc::IceGatheringState state) {
                auto s = weak.lock();
                auto o = weakOp.lock();
                if (!s || !o)
                    return;
                s->_iceGatheringState = state;
                if (state == webrtc::IceGatheringState::Gathering)
                    startTimeout();
                if (state == webrtc::IceGatheringState::Complete) {
                    if (!o->stunSeen && o->candidates > 0)
                        Log::d(
                            "RTCSession: ⚠️ ICE gathering complete with NO STUN "
                            "candidates (only "
                            "host). Proceeding with host-only SDP.");
                    ready();
                }
            }));
    }

    try {
        if (!pc)
            throw NotReadyError("no connection");
        {
            auto awaited29 = pc->setLocalDescription(*description);
            co_await std::move(awaited29);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        _rtcReady = true;
        sipLogger().e("emit \"peerconnection:setlocaldescriptionfailed\" [error:" + *failure + "]");
        EventSetLocalDescriptionFailed e;
        e.session = this;
        emit(e);
        op->finished = true;
        throw webrtc::WebRtcError("OperationError", QString::fromStdString(*failure));
    }

    if (_iceGatheringState == webrtc::IceGatheringState::Complete) {
        // A re-offer after a completed gathering: the connection's candidates are all there.
        op->finished = true;
        _rtcReady = true;
        auto current = pc->localDescription();
        sipLogger().d("emit \"sdp\"");
        EventSdp e;
        e.session = this;
        emit(e);
        co_return current.value_or(*description);
    }
    if (pc->iceGatheringState() == webrtc::IceGatheringState::Complete) {
        ready();
    } else {
        startTimeout();
    }
    if (!op->finished) {
        _pendingDescriptions.push_back(op);
        co_await op->done;
    }
    if (op->abandoned || !op->description)
        throw InvalidStateError("terminated");
    co_return *op->description;
}

QCoro::Task<> RTCSession::_setRemoteDescription(SdpType type, std::string sdp) {
    auto self = shared_from_this();
    auto pc = _connection;
    if (!pc)
        throw NotReadyError("no connection");
    {
        auto awaited30 = pc->setRemoteDescription(webrtc::SessionDescription{
            type == SdpType::offer ? QStringLiteral("offer") : QStringLiteral("answer"),
            QString::fromStdString(sdp)});
        co_await std::move(awaited30);
    }
}

QCoro::Task<std::optional<std::string>> RTCSession::_trySetRemoteDescription(SdpType type,
                                                                             std::string sdp) {
    auto self = shared_from_this();
    std::optional<std::string> failure;
    try {
        auto applying = _setRemoteDescription(type, std::move(sdp));
        co_await std::move(applying);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    co_return failure;
}

void RTCSession::_setRemoteDescriptionFailed(const std::string& error) {
    sipLogger().e("emit \"peerconnection:setremotedescriptionfailed\" [error:" + error + "]");
    emit(EventSetRemoteDescriptionFailed{{this}});
}

QCoro::Task<bool> RTCSession::waitForIceConnected() {
    auto self = shared_from_this();
    if (!_connection) {
        Log::d("RTCSession: ⚠️ waitForIceConnected - No connection, returning false");
        co_return false;
    }
    const auto state = _connection->iceConnectionState();
    Log::d("RTCSession: waitForIceConnected - Current ICE state: " +
           webrtc::toString(state).toStdString());
    if (state == webrtc::IceConnectionState::Connected ||
        state == webrtc::IceConnectionState::Completed) {
        Log::d("RTCSession: waitForIceConnected - Already connected, returning true");
        co_return true;
    }
    Log::d("RTCSession: waitForIceConnected - Waiting for ICE to connect (timeout: 5s)");
    clearTimeout(_iceConnectedWaitTimer);
    if (_iceConnectedWaiter && !_iceConnectedWaiter->isCompleted())
        _iceConnectedWaiter->complete(false);

    Completion<bool> waiter;
    _iceConnectedWaiter = waiter;
    std::weak_ptr<RTCSession> weak = self;
    _iceConnectedWaitTimer = setTimeout(
        _clock,
        [weak, waiter]() mutable {
            auto s = weak.lock();
            if (waiter.isCompleted())
                return;
            const std::string now =
                s && s->_connection
                    ? webrtc::toString(s->_connection->iceConnectionState()).toStdString()
                    : "closed";
            Log::d("RTCSession: ⚠️ waitForIceConnected - Timeout after 5s, ICE state: " + now);
            waiter.complete(false);
        },
        5000);
    const bool result = co_await waiter;
    if (_iceConnectedWaiter && _iceConnectedWaiter->sameAs(waiter)) {
        TimerHandle t = _iceConnectedWaitTimer;
        clearTimeout(t);
        _iceConnectedWaitTimer = TimerHandle();
        _iceConnectedWaiter.reset();
    }
    co_return result;
}

// ---------------------------------------------------------------------------------------------
// Offer mangling with this session's hold flags

std::optional<std::string> RTCSession::_mangleOffer(const std::optional<std::string>& sdp,
                                                    bool hasRestartIce) {
    return mangleOffer(
        sdp, HoldState{_localHold, _remoteHold},
        [](std::string_view line) { sipLogger().d(std::string(line)); }, hasRestartIce);
}

void RTCSession::_fixBundleGroups(sdp_transform::Value& session) {
    fixBundleGroups(session, [](std::string_view line) { sipLogger().d(std::string(line)); });
}

std::optional<std::string> RTCSession::_ensureSendRecvForReconnection(
    const std::optional<std::string>& sdp) {
    return ensureSendRecvForReconnection(
        sdp, HoldState{_localHold, _remoteHold},
        [](std::string_view line) { sipLogger().d(std::string(line)); });
}

}  // namespace vennari::sip
