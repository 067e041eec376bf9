// Call sessions: the peer connection, the local and remote descriptions, and offer mangling with
// this session's hold flags.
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

// ---------------------------------------------------------------------------------------------
// Peer connection and local descriptions

webrtc::Configuration connectionConfiguration(const Json& pcConfig) {
    // The object check comes first because a key lookup only makes sense on a JSON object.
    // Addresses are appended to whatever fromJson already put in the list. A missing key, a value
    // that is not an array, or an entry that is not a string adds nothing and raises no error.
    auto configuration = webrtc::Configuration::fromJson(pcConfig);
    if (pcConfig.is_object()) {
        // Where ICE may gather (tests keep it on loopback).
        if (auto it = pcConfig.find("localAddresses"); it != pcConfig.end() && it->is_array())
            for (const auto& a : *it)
                if (a.is_string())
                    configuration.localAddresses << QString::fromStdString(a.get<std::string>());
    }
    return configuration;
}

// Builds the peer connection, stores it in the session and routes its signals back here. It throws
// NotReadyError when the user agent has no WebRTC platform. The "peerconnection" event is emitted
// last, so its listeners find the connection stored and its handlers attached.
QCoro::Task<> RTCSession::_createRTCConnection(webrtc::Configuration configuration) {
    auto self = shared_from_this();
    _rtpSenders.clear();
    auto* platform = _ua->webrtcPlatform();
    if (!platform)
        throw NotReadyError("no WebRTC platform");
    // Ownership moves from the platform's pointer to a shared_ptr, so a coroutine can keep its own
    // reference across a wait even if the session drops or replaces the connection meanwhile.
    _connection = std::shared_ptr<webrtc::PeerConnection>(
        platform->createPeerConnection(configuration).release());
    // The handlers hold the session weakly. The session owns the connection and the connection
    // owns the handlers, so a strong reference here would form a cycle and neither would be freed.
    std::weak_ptr<RTCSession> weak = self;
    auto* pc = _connection.get();
    // Passing the connection as context object as well as sender makes Qt drop the handler when
    // the connection is destroyed. The handles are also kept, so the links can be cut earlier.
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
    const std::string semantics = semanticsOf(configuration);
    // Remote streams are announced only under these two semantics. With any other value no track
    // handler is attached and this method arranges no EventCallStream.
    if (semantics == "unified-plan" || semantics == "plan-b") {
        _connectionLinks.push_back(QObject::connect(pc, &webrtc::PeerConnection::track, pc,
                                                    [weak](webrtc::TrackEvent event) {
                                                        auto s = weak.lock();
                                                        // A track may arrive without belonging to a stream,
                                                        // and then there is nothing to announce. When there
                                                        // are several streams, only the first is passed on.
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
    // Ending a call twice is avoided here: a late report on a session that has already ended is
    // logged and otherwise ignored.
    if (isEnded(_status))
        return;
    // This runs inside a Qt signal handler, and Qt does not support exceptions leaving a slot, so
    // a failing terminate() is logged instead of thrown on.
    try {
        terminate(TerminateOptions{"Bad Media Description", {}, std::nullopt, 488, reason});
    } catch (const std::exception& error) {
        sipLogger().e(std::string("RTCSession: ending the call failed: ") + error.what());
    }
}

// Turns connection state changes into three effects: it settles a pending waitForIceConnected(),
// reports a recovery after a drop, and reports the drop itself. The local shared_ptr keeps the
// session alive through the calls made on the way.
void RTCSession::_onIceConnectionState(webrtc::IceConnectionState state) {
    auto self = shared_from_this();
    Log::d("RTCSession: ICE connection state changed: " + webrtc::toString(state).toStdString() +
           " (autoRestart: " + (enableAutoIceRestart() ? "true" : "false") +
           ", reconnection: " + (_isReconnecting ? "true" : "false") + ")");
    const bool up = state == webrtc::IceConnectionState::Connected ||
                    state == webrtc::IceConnectionState::Completed;
    // Only Connected, Completed and Failed settle the waiter. Disconnected leaves it pending,
    // since ICE may still recover, and the waiter's own timer then bounds the wait. Checking
    // isCompleted() first keeps a waiter from being completed twice.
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
    // The flag ties one recovery to one drop. For Disconnected, Connected, Completed, the recovery
    // is reported at Connected, and Completed finds the flag already cleared. A first connection,
    // with no drop before it, reports nothing.
    if (up && _iceDisconnectedPending) {
        _iceDisconnectedPending = false;
        _onIceNaturalRecovery();
    }
    if (state == webrtc::IceConnectionState::Disconnected) {
        _iceDisconnectedPending = true;
        _onIceDisconnected();
    }
}

// Creates an offer or answer, lets the modifiers rewrite it, applies it, then waits until enough
// candidates are gathered and returns the connection's own description, which includes them. The
// wait ends at the first server-reflexive candidate, at the end of gathering or at the time-out,
// whichever comes first. Failures to create or apply are emitted as events and also thrown as
// WebRtcError.
QCoro::Task<webrtc::SessionDescription> RTCSession::_createLocalDescription(
    SdpType type, std::optional<webrtc::OfferOptions> offerOptions,
    std::vector<OfferModifier> offerModifiers) {
    auto self = shared_from_this();
    sipLogger().d("createLocalDescription()");
    // State of this one call, shared with the signal and timer callbacks. They hold it weakly, so
    // callbacks that outlive the call find nothing and return.
    auto op = std::make_shared<LocalDescriptionOp>();
    const webrtc::OfferOptions options = offerOptions.value_or(webrtc::OfferOptions{});
    // An ICE restart gathers afresh, so a Complete left from an earlier round must be forgotten or
    // the check after setLocalDescription would return before new candidates exist. A plain
    // re-offer keeps the old state and can take that short path.
    if ((type == SdpType::offer && options.iceRestart) || !_iceGatheringState)
        _iceGatheringState = webrtc::IceGatheringState::New;
    // Marks the session as busy with a description. The failure branches for creating, modifying
    // and applying set it back to true before they throw, so a failed attempt does not leave the
    // session marked busy.
    _rtcReady = false;

    auto pc = _connection;
    std::optional<webrtc::SessionDescription> description;
    std::optional<std::string> failure;
    try {
        if (!pc)
            throw NotReadyError("no connection");
        if (type == SdpType::offer) {
            auto awaited26 = pc->createOffer(options);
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

    // Modifiers run in order, each receiving the result of the one before. They must finish before
    // setLocalDescription, because what they return is what gets applied. The first to throw stops
    // the chain, and its exception reaches the caller with its original type.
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
    // The common end of the wait, reached from the candidate handler, the gathering handler, the
    // timer or the check after applying. Several of these can fire for one call, so the finished
    // flag lets only the first through.
    const auto ready = [weak, weakOp]() {
        auto s = weak.lock();
        auto o = weakOp.lock();
        if (!s || !o || o->finished || s->_status == RtcSessionState::terminated)
            return;
        // Set before anything is emitted, so a listener that causes another trigger cannot enter
        // this a second time.
        o->finished = true;
        for (auto& link : s->_gatheringLinks)
            QObject::disconnect(link);
        s->_gatheringLinks.clear();
        s->_iceGatheringState = webrtc::IceGatheringState::Complete;
        s->_rtcReady = true;
        // The description is read now, not when it was created, so it carries the candidates
        // gathered so far. Without a connection it stays empty, and the waiting coroutine throws
        // InvalidStateError.
        if (s->_connection)
            o->description = s->_connection->localDescription();
        sipLogger().d("emit \"sdp\"");
        EventSdp e;
        e.session = s.get();
        s->emit(e);
        // Comes last because it releases the waiting coroutine, which relies on the description
        // and the flags already being set.
        o->done.complete(Nothing{});
    };
    // The time-out counts from the start of gathering, so that a machine without any candidate
    // still gets its description.
    const int timeoutMs = _ua->configuration().ice_gathering_timeout;
    const auto startTimeout = [weak, weakOp, ready, timeoutMs]() {
        auto s = weak.lock();
        auto o = weakOp.lock();
        // Three places may start the timer: the first candidate, the Gathering state and the code
        // after setLocalDescription. The flag makes the earliest one count. A configured time-out
        // of 0 means no timer at all, so only a server-reflexive candidate or the end of gathering
        // finishes the wait.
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
                // A server-reflexive candidate carries the public address, so waiting longer is
                // not worth the delay. With host, host, srflx arriving in that order, the third
                // sets stunSeen with the count at 3 and finishes the description. Relay candidates
                // that come later are not in it.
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
                // A fallback for starting the timer when a candidate is delivered before any
                // Gathering state change has been seen.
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
                // Mirrors the connection's state into the session, where the check after
                // setLocalDescription reads it.
                s->_iceGatheringState = state;
                if (state == webrtc::IceGatheringState::Gathering)
                    startTimeout();
                if (state == webrtc::IceGatheringState::Complete) {
                    if (!o->stunSeen && o->candidates > 0)
                        Log::d(
                            "RTCSession: ⚠️ ICE gathering complete with NO STUN "
                            "candidates (only "
                            "host). Proceeding with host-only SDP.");
                    // Runs even when no candidate was found, so a machine without a usable network
                    // still gets its description.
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
        // Marks the call as over, so a candidate or timer that still arrives cannot announce a
        // description that was never applied.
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
        // The connection's version is preferred because it contains the gathered candidates. The
        // description passed to setLocalDescription is used only if the connection reports none.
        co_return current.value_or(*description);
    }
    // Asks the connection directly, since a connection that is already complete may send no
    // further state change, and waiting for one would then last until the time-out.
    if (pc->iceGatheringState() == webrtc::IceGatheringState::Complete) {
        ready();
    } else {
        startTimeout();
    }
    // ready() may already have run, in which case there is nothing to wait for. Otherwise the
    // operation is listed in the session, which makes it reachable from outside this coroutine.
    // That matters because ready() does nothing once the session is terminated.
    if (!op->finished) {
        _pendingDescriptions.push_back(op);
        co_await op->done;
    }
    // Resuming does not by itself mean success: an abandoned operation, or one that ended without
    // a description, is reported as a terminated session.
    if (op->abandoned || !op->description)
        throw InvalidStateError("terminated");
    co_return *op->description;
}

// Applies the peer's description and lets any failure propagate. The text is taken by value
// because a coroutine's reference parameters can dangle across a wait. The local copies keep the
// session and connection alive until it ends.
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

// The non-throwing form of _setRemoteDescription: an empty result means success, otherwise it
// holds the error text. It emits nothing, so a caller that wants the failure announced must call
// _setRemoteDescriptionFailed itself.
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

// Resolves to true once ICE is connected and to false on failure, on a 5 second time-out, without
// a connection, or when a later call takes over. _onIceConnectionState completes the waiter when a
// deciding state arrives.
QCoro::Task<bool> RTCSession::waitForIceConnected() {
    auto self = shared_from_this();
    if (!_connection) {
        Log::d("RTCSession: ⚠️ waitForIceConnected - No connection, returning false");
        co_return false;
    }
    const auto state = _connection->iceConnectionState();
    Log::d("RTCSession: waitForIceConnected - Current ICE state: " +
           webrtc::toString(state).toStdString());
    // Needed because a state already reached produces no new signal, and the wait would run into
    // its time-out on a working connection.
    if (state == webrtc::IceConnectionState::Connected ||
        state == webrtc::IceConnectionState::Completed) {
        Log::d("RTCSession: waitForIceConnected - Already connected, returning true");
        co_return true;
    }
    Log::d("RTCSession: waitForIceConnected - Waiting for ICE to connect (timeout: 5s)");
    // There is one waiter per session. A new call stops the earlier timer and answers the earlier
    // caller with false, so that caller is not left suspended.
    clearTimeout(_iceConnectedWaitTimer);
    if (_iceConnectedWaiter && !_iceConnectedWaiter->isCompleted())
        _iceConnectedWaiter->complete(false);

    Completion<bool> waiter;
    _iceConnectedWaiter = waiter;
    std::weak_ptr<RTCSession> weak = self;
    // The timer keeps its own handle to this waiter, not to whichever one the session holds when
    // it fires, so it cannot time out a later call's wait.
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
    // Cleans up only if the session still holds this call's waiter. If a second call has replaced
    // it, the stored timer and waiter belong to that call and must stay.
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
    // The hold flags are read at the moment of the call, so they must be up to date before an
    // offer is mangled; a later change does not affect the text already returned.
    return mangleOffer(
        sdp, HoldState{_localHold, _remoteHold},
        [](std::string_view line) { sipLogger().d(std::string(line)); }, hasRestartIce);
}

void RTCSession::_fixBundleGroups(sdp_transform::Value& session) {
    // Works on the parsed description in place and, unlike its neighbours, takes no account of the
    // hold flags.
    fixBundleGroups(session, [](std::string_view line) { sipLogger().d(std::string(line)); });
}

std::optional<std::string> RTCSession::_ensureSendRecvForReconnection(
    const std::optional<std::string>& sdp) {
    // Takes the same snapshot of the hold flags as _mangleOffer, so the helper can take a held
    // call into account when it handles directions for a reconnection.
    return ensureSendRecvForReconnection(
        sdp, HoldState{_localHold, _remoteHold},
        [](std::string_view line) { sipLogger().d(std::string(line)); });
}

}  // namespace vennari::sip
