// Call sessions: re-offers: the guard, re-INVITE and UPDATE, and renegotiation with media.
//
// Every asynchronous member here holds a shared_ptr to the session for its whole run and
// re-reads `status` after each wait: a call can end while an offer is being made or applied.
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <sstream>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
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

using rtc_session_support::errorText;
using rtc_session_support::flag;
using rtc_session_support::mayReoffer;
using rtc_session_support::renegotiationFailure;
using rtc_session_support::ReofferRefusals;
using rtc_session_support::semanticsOf;

using webrtc::SessionDescription;

// Callers may leave the listener table out. A new empty one stands in for null, so later emits and
// registrations need no null check. A table that was given is returned itself, not a copy, and
// gains whatever is registered on it.
std::shared_ptr<EventManager> handlersOr(const std::shared_ptr<EventManager>& handlers) {
    return handlers ? handlers : std::make_shared<EventManager>();
}

bool hasRouteHeader(const std::vector<std::string>& headers) {
    // rfind with position 0 is a starts-with test: "Route: <...>" matches, while "Record-Route:
    // <...>" does not, because the text must stand at the very start. The spelling is compared
    // case by case.
    for (const auto& h : headers)
        if (h.rfind("Route:", 0) == 0)
            return true;
    return false;
}

// "Route: <sips:host:port;transport=wss;lr>" towards the SIP edge of the configuration; a
// plain ws edge (a loopback test bench) gets sip and ws, as the outgoing INVITE does.
std::string edgeRoute(const std::string& edgeUrl) {
    const QUrl url(QString::fromStdString(edgeUrl));
    std::string host = url.host().toStdString();
    // QUrl::host() gives an IPv6 literal without its brackets. Only such a host contains a colon,
    // and without brackets its last group could not be told from the port that follows.
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    // The scheme decides both halves of the header: a ws URL with host edge and port 8080 gives
    // sip:edge:8080 with transport=ws, and any other scheme gives sips with transport=wss. The
    // fallback port is used only when the URL names none.
    const bool plain = url.scheme() == QStringLiteral("ws");
    return std::string("Route: <") + (plain ? "sip:" : "sips:") + host + ":" +
           std::to_string(url.port(19306)) + ";transport=" + (plain ? "ws" : "wss") + ";lr>";
}

constexpr ReofferRefusals kRenegotiateRefusals{
    "RTCSession: ⚠️ renegotiate() REJECTED - invalid state: ", nullptr,
    "RTCSession: ⚠️ renegotiate() REJECTED - not ready to reoffer (pending transaction)"};

// A re-offer's request that goes nowhere ends the call as any in-dialog request's does. The
// UPDATE's time-out is taken as a transport error.
void onUndelivered(EventManager& handlers, const std::weak_ptr<RTCSession>& weak,
                   bool timeoutIsTransportError) {
    // The handlers hold the session weakly, so a request still waiting for its outcome does not
    // keep a finished call alive. An outcome that arrives after the session is gone is dropped.
    handlers.on<EventOnTransportError>([weak](const EventOnTransportError&) {
        if (auto s = weak.lock())
            RenegotiationSteps::onTransportError(*s);
    });
    handlers.on<EventOnRequestTimeout>(
        [weak, timeoutIsTransportError](const EventOnRequestTimeout&) {
            auto s = weak.lock();
            if (!s)
                return;
            if (timeoutIsTransportError)
                RenegotiationSteps::onTransportError(*s);
            else
                RenegotiationSteps::onRequestTimeout(*s);
        });
    handlers.on<EventOnDialogError>([weak](const EventOnDialogError&) {
        if (auto s = weak.lock())
            RenegotiationSteps::onDialogError(*s);
    });
}

// The handler table of a re-INVITE: its 2xx go to the one success path, a refusal reaches the
// operation's listeners (a 491 is not retried: the call goes on).
std::shared_ptr<EventManager> reinviteHandlers(const std::shared_ptr<RTCSession>& session,
                                               std::shared_ptr<EventManager> eventHandlers,
                                               bool withMedia) {
    // This table is for the request itself, while eventHandlers belongs to whoever started the
    // operation. The handlers below translate between the two: a SIP response comes in here and
    // EventSucceeded or EventCallFailed goes out there.
    auto handlers = std::make_shared<EventManager>();
    // One flag is shared by all runs of the success handler for this request. It lets a repeated
    // 2xx be acknowledged again without its answer being applied a second time.
    auto handled = std::make_shared<bool>(false);
    std::weak_ptr<RTCSession> weak = session;
    handlers->on<EventOnSuccessResponse>(
        [weak, eventHandlers, handled, withMedia](const EventOnSuccessResponse& e) {
            // The success path is a coroutine that waits for the answer to be applied, so it is
            // started detached and this handler returns at once.
            if (auto s = weak.lock())
                runDetached(RenegotiationSteps::onReofferSuccess(*s, e.response, eventHandlers,
                                                                 handled, withMedia, true));
        });
    // A refusal is passed on with the response and Originator::remote, which tells it apart from
    // the local failures reported with Originator::local. withMedia changes only the logging here.
    handlers->on<EventOnErrorResponse>(
        [weak, eventHandlers, withMedia](const EventOnErrorResponse& e) {
            auto s = weak.lock();
            if (!s)
                return;
            if (withMedia)
                sipLogger().e("sendReinviteWithMedia failed");
            eventHandlers->emit(
                EventCallFailed{{s.get()}, e.response, Originator::remote, {}, nullptr});
        });
    // With false, a re-INVITE's time-out is handled as a request time-out and not as a transport
    // error.
    onUndelivered(*handlers, weak, false);
    return handlers;
}

}  // namespace

// Says whether a new offer may start now: WebRTC must be ready, a dialog must exist, and no INVITE
// or UPDATE may be pending in either direction. Only one offer/answer exchange can run at a time,
// so a second offer would collide with the first.
bool RTCSession::_isReadyToReOffer() {
    if (!_rtcReady) {
        Log::d("RTCSession: ⚠️ _isReadyToReOffer() BLOCKED - internal WebRTC status not ready");
        return false;
    }
    // This has to come before the pending-reply test, which dereferences the dialog.
    if (!_dialog) {
        Log::d("RTCSession: ⚠️ _isReadyToReOffer() BLOCKED - session not established yet");
        return false;
    }
    if (_dialog->_uacPendingReply || _dialog->_uasPendingReply) {
        Log::d(
            "RTCSession: ⚠️ _isReadyToReOffer() BLOCKED - INVITE/UPDATE transaction pending "
            "(uac_pending=" +
            flag(_dialog->_uacPendingReply) + ", uas_pending=" + flag(_dialog->_uasPendingReply) +
            ")");
        return false;
    }
    return true;
}

// Sends a re-INVITE with a new offer on the media already in place, without a new capture. The
// outcome arrives through options.eventHandlers: from _createReoffer if the offer fails, from the
// catch below if sending fails, and from reinviteHandlers once a response comes.
QCoro::Task<> RTCSession::_sendReinvite(SessionOptions options) {
    auto self = shared_from_this();
    sipLogger().d("sendReinvite()");
    std::vector<std::string> extraHeaders = options.extraHeaders;
    auto eventHandlers = handlersOr(options.eventHandlers);
    // Offer options given for this one operation replace the session's own as a whole; the two are
    // not merged.
    std::optional<webrtc::OfferOptions> constraints = options.offerOptions;
    if (!constraints)
        constraints = _offerOptions;

    extraHeaders.push_back("Contact: " + _contact);
    extraHeaders.push_back("Content-Type: application/sdp");
    // A re-INVITE also refreshes the SIP session timer, so it carries the refresh header while
    // that timer runs.
    if (_sessionTimer.running())
        extraHeaders.push_back(_sessionTimer.refreshHeader());

    auto creation = _createReoffer(constraints, eventHandlers, true);
    std::optional<std::string> sdp = co_await std::move(creation);
    // An empty result needs no report here, since _createReoffer has already emitted
    // EventCallFailed. If the call ended during the wait, nothing is sent.
    if (!sdp || _status == RtcSessionState::terminated)
        co_return;

    auto requestHandlers = reinviteHandlers(self, eventHandlers, false);
    // sendRequest can throw before anything is on its way. Turning that into EventCallFailed gives
    // the listeners an outcome even though no response will ever come.
    try {
        sendRequest(SipMethod::INVITE,
                    SessionOptions{std::move(extraHeaders), requestHandlers, std::move(sdp)});
    } catch (const std::exception& error) {
        sipLogger().e(std::string("Failed to send re-INVITE: ") + error.what());
        eventHandlers->emit(EventCallFailed{
            {this}, nullptr, Originator::local, ErrorCause{0, error.what(), ""}, nullptr});
    }
}

// Makes the local offer, passes it through _mangleOffer and returns the SDP to send. On an
// exception it emits EventCallFailed itself and returns nullopt, so callers just stop and must not
// report the failure again. It does not check the status after its wait; the callers do.
QCoro::Task<std::optional<std::string>> RTCSession::_createReoffer(
    std::optional<webrtc::OfferOptions> constraints, std::shared_ptr<EventManager> eventHandlers,
    bool logError) {
    auto self = shared_from_this();
    try {
        auto creation = _createLocalDescription(SdpType::offer, std::move(constraints));
        const SessionDescription description = co_await std::move(creation);
        std::string sdp = _mangleOffer(description.sdp.toStdString()).value_or(std::string());
        sipLogger().d("emit \"sdp\"");
        emit(EventSdp{{this}});
        co_return sdp;
    } catch (const std::exception& error) {
        // The re-INVITE path asks for this log line and the UPDATE path does not. The event is
        // emitted in both cases.
        if (logError)
            sipLogger().e(error.what());
        eventHandlers->emit(EventCallFailed{
            {this}, nullptr, Originator::local, ErrorCause{0, error.what(), ""}, nullptr});
    }
    co_return std::nullopt;
}

// The shared success path of re-INVITE and UPDATE: acknowledge, drop repeats, update the session
// timers, then apply the SDP answer and report. sendAck is true only for the re-INVITE, as SIP has
// no ACK for an UPDATE.
QCoro::Task<> RTCSession::_onReofferSuccess(std::shared_ptr<IncomingResponse> response,
                                            std::shared_ptr<EventManager> eventHandlers,
                                            std::shared_ptr<bool> handled, bool withMedia,
                                            bool sendAck) {
    auto self = shared_from_this();
    if (_status == RtcSessionState::terminated)
        co_return;
    // Every 2xx of a re-INVITE, retransmissions included, gets its ACK.
    if (sendAck) {
        // A failed ACK is only logged. The peer has accepted the offer, so its answer is still
        // applied below.
        try {
            sendRequest(SipMethod::ACK);
        } catch (const std::exception& error) {
            sipLogger().e(std::string("Failed to send ACK: ") + error.what());
        }
    }
    // This test stands after the ACK and before the first wait. A second 2xx that arrives while
    // the first answer is still being applied is therefore acknowledged and then stops here.
    if (*handled)
        co_return;
    *handled = true;

    // Capturing by reference is fine because the lambda is only called inside this coroutine,
    // whose frame keeps the parameters alive across the wait.
    auto fail = [&] {
        if (withMedia)
            sipLogger().e("sendReinviteWithMedia failed");
        eventHandlers->emit(EventCallFailed{{this}, nullptr, Originator::local, {}, nullptr});
    };
    if (!response) {
        sipLogger().e("Response is null during onSucceeded");
        fail();
        co_return;
    }
    // The timers are taken from the response before its body is looked at, so a 2xx with an
    // unusable answer still updates them.
    _handleSessionTimersInIncomingResponse(*response);

    const auto contentType = response->getHeader("Content-Type");
    // Our offer needs an answer, so a 2xx without a body, without a Content-Type or with a type
    // other than exactly "application/sdp" counts as a failed operation.
    if (response->body().empty() || !contentType || *contentType != "application/sdp") {
        fail();
        co_return;
    }
    sipLogger().d("emit \"sdp\"");
    emit(EventSdp{{this}});
    auto applying = _trySetRemoteDescription(SdpType::answer, std::string(response->body()));
    const auto failure = co_await std::move(applying);
    // The operation's own listeners are told first, then the session handles the rejected answer
    // with the actual error, which the event does not carry.
    if (failure) {
        fail();
        _setRemoteDescriptionFailed(*failure);
        co_return;
    }
    // A call that ended while the answer was being applied reports neither success nor failure for
    // this operation.
    if (_status == RtcSessionState::terminated)
        co_return;
    eventHandlers->emit(EventSucceeded{{this}, response});
}

// Sends an UPDATE in one of two forms. With options.sdpOffer it carries a new offer and runs a
// full exchange like a re-INVITE. Without it the request has no body, serves only the session
// timers and emits no EventSucceeded.
QCoro::Task<> RTCSession::_sendUpdate(SessionOptions options) {
    auto self = shared_from_this();
    sipLogger().d("sendUpdate()");
    std::vector<std::string> extraHeaders = options.extraHeaders;
    // A Route header supplied by the caller wins. The route to the configured edge is added only
    // when there is none, so the request never carries both.
    if (!hasRouteHeader(extraHeaders))
        extraHeaders.push_back(edgeRoute(_ua->configuration().sip_edge_url));
    auto eventHandlers = handlersOr(options.eventHandlers);
    std::optional<webrtc::OfferOptions> constraints = options.offerOptions;
    if (!constraints)
        constraints = _offerOptions;
    const bool withOffer = options.sdpOffer;
    extraHeaders.push_back("Contact: " + _contact);

    // An UPDATE that carried our offer has its answer applied like a re-INVITE's, or the peer
    // connection would stay with an offer of its own that nothing answers.
    auto requestHandlers = std::make_shared<EventManager>();
    auto handled = std::make_shared<bool>(false);
    std::weak_ptr<RTCSession> weak = self;
    requestHandlers->on<EventOnSuccessResponse>(
        [weak, eventHandlers, handled, withOffer](const EventOnSuccessResponse& e) {
            auto s = weak.lock();
            if (!s || s->_status == RtcSessionState::terminated)
                return;
            // With an offer the answer goes through the common success path, with sendAck false.
            // Without one there is nothing to apply and only the timer headers of the response
            // matter.
            if (withOffer) {
                runDetached(s->_onReofferSuccess(e.response, eventHandlers, handled, false, false));
            } else if (e.response) {
                s->_handleSessionTimersInIncomingResponse(*e.response);
            }
        });
    // Listeners hear of a refusal only when an offer was sent. A refused UPDATE without an offer
    // passes silently.
    requestHandlers->on<EventOnErrorResponse>(
        [weak, eventHandlers, withOffer](const EventOnErrorResponse& e) {
            auto s = weak.lock();
            if (s && withOffer)
                eventHandlers->emit(
                    EventCallFailed{{s.get()}, e.response, Originator::remote, {}, nullptr});
        });
    onUndelivered(*requestHandlers, weak, true);

    SessionOptions send;
    send.eventHandlers = requestHandlers;
    // Without an offer there is nothing to wait for: the request goes out at once, with no body
    // and no Content-Type, and the offer options are not used.
    if (!withOffer) {
        send.extraHeaders = std::move(extraHeaders);
        sendRequest(SipMethod::UPDATE, send);
        co_return;
    }

    extraHeaders.push_back("Content-Type: application/sdp");
    auto creation = _createReoffer(constraints, eventHandlers, false);
    std::optional<std::string> sdp = co_await std::move(creation);
    // As for the re-INVITE, a failed offer has already been reported by _createReoffer, and a call
    // that ended meanwhile sends nothing.
    if (!sdp || _status == RtcSessionState::terminated)
        co_return;
    try {
        send.extraHeaders = std::move(extraHeaders);
        send.body = std::move(sdp);
        sendRequest(SipMethod::UPDATE, send);
    } catch (const std::exception& error) {
        sipLogger().e(std::string("Failed to send UPDATE: ") + error.what());
        eventHandlers->emit(EventCallFailed{
            {this}, nullptr, Originator::local, ErrorCause{0, error.what(), ""}, nullptr});
    }
}

// Starts a renegotiation with fresh media and returns at once. True means only that it was
// started; the result comes later through the listeners, and done runs only on success with the
// response. False means it was refused and nothing was changed.
bool RTCSession::renegotiate(bool iceRestart, const SessionOptions& options,
                             std::function<void(std::shared_ptr<IncomingResponse>)> done) {
    Log::d("RTCSession: renegotiate() called - state=" + statusName(_status) +
           ", iceRestart=" + flag(iceRestart));
    // If the caller passed a table, the two listeners below are added to that same table, next to
    // the caller's own.
    auto handlers = handlersOr(options.eventHandlers);
    if (!mayReoffer(*this, kRenegotiateRefusals))
        return false;
    // The flag goes up before the offer is started and comes down in whichever of the two
    // listeners below runs, so both must keep clearing it.
    _isRenegotiating = true;
    Log::d("RTCSession: Setting renegotiation in-progress flag");
    if (iceRestart) {
        Log::d("RTCSession: 🔄 ICE RESTART requested - will generate new ICE credentials");
        reportAppEvent("ice restart");
        // The restart is stamped here and again on success. The first stamp covers the time the
        // exchange takes, the second restarts the count when the new credentials come into use.
        _lastIceRestartAt = _clock.monotonic();
    }

    std::weak_ptr<RTCSession> weak = weak_from_this();
    handlers->on<EventSucceeded>(
        [weak, iceRestart, done = std::move(done)](const EventSucceeded& e) {
            auto s = weak.lock();
            if (!s)
                return;
            s->_isRenegotiating = false;
            Log::d("RTCSession: Cleared renegotiation in-progress flag (success)");
            // The new credentials start their checks only now.
            if (iceRestart)
                s->_lastIceRestartAt = s->_clock.monotonic();
            if (done && e.response)
                done(e.response);
        });
    // A failed renegotiation ends the call, whether the offer, the sending, the peer's refusal or
    // the answer was at fault. The flag is cleared before terminate() so that the ending does not
    // run with it still set.
    handlers->on<EventCallFailed>([weak](const EventCallFailed&) {
        auto s = weak.lock();
        if (!s)
            return;
        s->_isRenegotiating = false;
        Log::d("RTCSession: Cleared renegotiation in-progress flag (failed)");
        s->terminate(renegotiationFailure());
    });

    _setLocalMediaStatus();
    // Only the listeners and the ICE choice go into the new options. No media constraints are set,
    // so _sendReinviteWithMedia starts from its defaults.
    SessionOptions reinvite;
    reinvite.eventHandlers = handlers;
    webrtc::OfferOptions offer;
    offer.iceRestart = iceRestart;
    reinvite.offerOptions = offer;
    runDetached(_sendReinviteWithMedia(std::move(reinvite)));
    return true;
}

// Captures new local media, puts it on the peer connection and then sends the re-INVITE. Any
// failure in the media part ends the call and leaves as an InvalidStateError. Failures after that,
// in making or sending the offer, go to the listeners as EventCallFailed.
QCoro::Task<> RTCSession::_sendReinviteWithMedia(SessionOptions options) {
    auto self = shared_from_this();
    sipLogger().d("sendReinviteWithMedia()");
    if (!hasRouteHeader(options.extraHeaders))
        options.extraHeaders.push_back(edgeRoute(_ua->configuration().sip_edge_url));
    options.eventHandlers = handlersOr(options.eventHandlers);
    CallMediaConstraints mediaConstraints =
        options.mediaConstraints.value_or(CallMediaConstraints{});
    // A capture request must ask for something: with neither audio nor video set, audio is
    // captured.
    if (!mediaConstraints.audio && !mediaConstraints.video)
        mediaConstraints.audio = CallMediaConstraints::Audio{true, {}};
    const std::string semantics =
        options.pcConfig ? semanticsOf(*options.pcConfig) : std::string("unified-plan");
    const bool wantsVideo = mediaConstraints.asksVideo();

    std::exception_ptr mediaError;
    try {
        // Unhold mode applies only when the caller asks for it and the local hold is already off.
        // The old tracks then keep running, and the new capture is used only if the connection has
        // no senders at all.
        const bool unholdMode = !_localHold && options.forUnhold;
        std::vector<std::shared_ptr<webrtc::RtpSender>> audioSenders;
        // In unhold mode the list stays empty on purpose, which steers the code further down away
        // from replacing or removing any sender.
        if (!unholdMode && _connection) {
            const auto senders = _connection->getSenders();
            for (const auto& sender : senders) {
                const auto track = sender->track();
                // A sender whose track the outbound gating took away is still our audio sender.
                const bool audio = track ? track->kind() == QLatin1String("audio")
                                         : _gatedSenderIds.contains(sender->id().toStdString());
                if (audio)
                    audioSenders.push_back(sender);
            }
            sipLogger().d("sendReinviteWithMedia: Found " + std::to_string(audioSenders.size()) +
                          " existing audio senders for reconnection");
            for (std::size_t i = 0; i < senders.size(); ++i) {
                const auto track = senders[i]->track();
                sipLogger().d(
                    "sendReinviteWithMedia: Sender " + std::to_string(i) + " - track kind: " +
                    (track ? track->kind().toStdString() : std::string("none")) +
                    ", track id: " + (track ? track->id().toStdString() : std::string("none")));
            }
        }

        auto* platform = _ua->webrtcPlatform();
        if (!platform)
            throw std::runtime_error("no WebRTC platform");
        // The new capture comes before the old stream is touched, so the old tracks are stopped
        // only once a replacement is at hand.
        auto capture = platform->mediaDevices().getUserMedia(mediaConstraints.capture());
        std::shared_ptr<webrtc::MediaStream> stream = co_await std::move(capture);
        // This throw is caught at the end of the same try block. The status test there then passes
        // it on without ending the call a second time.
        if (_status == RtcSessionState::terminated)
            throw InvalidStateError("terminated");
        _localMediaStreamLocallyGenerated = true;

        auto oldStream = _localMediaStream;
        // The old tracks are stopped only when the new stream takes over. In unhold mode they are
        // still the ones being sent.
        if (!unholdMode && oldStream)
            for (const auto& track : oldStream->tracks())
                track->stop();
        _localMediaStream = stream;
        // The identity test keeps a stream that capture returned again from being disposed while
        // it is the current one. Errors from the disposal are ignored, since the old stream is no
        // longer used.
        if (!unholdMode && oldStream && oldStream != stream) {
            try {
                oldStream->dispose();
            } catch (...) {
            }
        }
        emit(EventCallStream{{this}, Originator::local, stream});

        if (semantics == "unified-plan") {
            if (!audioSenders.empty()) {
                const auto tracks = stream->audioTracks();
                if (!tracks.empty()) {
                    // Only the first audio track is used, on the first audio sender. With two
                    // audio senders, number 0 gets the new track and number 1 is removed.
                    const auto& newTrack = tracks.front();
                    const auto oldTrack = audioSenders.front()->track();
                    // A gated sender stays without a track: this call's audio is silenced while
                    // another call talks (a held party must not hear the user). The fresh capture
                    // is the local stream now, which ungating puts on the sender.
                    const bool gated = !oldTrack && _gatedSenderIds.contains(
                                                        audioSenders.front()->id().toStdString());
                    if (gated) {
                        Log::d(
                            "RTCSession: sendReinviteWithMedia keeps the gated sender without "
                            "a track (fresh capture " +
                            newTrack->id().toStdString() + " waits for ungating)");
                    } else {
                        Log::d("RTCSession: sendReinviteWithMedia replacing sender audio track " +
                               (oldTrack ? oldTrack->id().toStdString() : std::string("none")) +
                               " → " + newTrack->id().toStdString() + " (preserving transceiver)");
                        // replaceTrack swaps the source within the existing sender, so the offer
                        // goes on using the same transceiver and m-line. Adding the track anew
                        // could bring in a further audio section.
                        auto replacing = audioSenders.front()->replaceTrack(newTrack);
                        co_await std::move(replacing);
                        sipLogger().d(
                            "sendReinviteWithMedia: Track replaced successfully, track ID: " +
                            newTrack->id().toStdString());
                    }
                    // Starts at 1 because sender 0 is the one that is kept, gated or not.
                    for (std::size_t i = 1; i < audioSenders.size(); ++i) {
                        sipLogger().d("sendReinviteWithMedia: Removing extra audio sender " +
                                      std::to_string(i) + " to prevent duplicate m-lines");
                        if (_connection)
                            _connection->removeTrack(audioSenders[i]);
                    }
                }
            } else if (!unholdMode || (_connection && _connection->getSenders().empty())) {
                // Reached when there is no audio sender to reuse: outside unhold mode, or in
                // unhold mode on a connection without senders. The tracks then have to be added as
                // new senders.
                if (!_connection)
                    throw std::runtime_error("no peer connection");
                for (const auto& track : stream->tracks()) {
                    const bool audio = track->kind() == QLatin1String("audio");
                    // Audio tracks are added in any case, video tracks only if the constraints
                    // asked for video. The returned senders are kept in _rtpSenders.
                    if (audio || (wantsVideo && track->kind() == QLatin1String("video")))
                        _rtpSenders.push_back(_connection->addTrack(track, stream));
                }
            } else if (oldStream && oldStream != stream) {
                // Unholding with senders in place needs no new media. The old stream, whose tracks
                // were never stopped, becomes the local one again and the unused capture is
                // released.
                _localMediaStream = oldStream;
                try {
                    stream->dispose();
                    sipLogger().d(
                        "sendReinviteWithMedia: disposed unused unhold getUserMedia stream");
                } catch (const std::exception& error) {
                    sipLogger().d(
                        std::string(
                            "sendReinviteWithMedia: dispose of unused unhold stream failed: ") +
                        error.what());
                }
            }
        } else if (semantics == "plan-b") {
            if (_connection) {
                for (const auto& track : stream->tracks())
                    _rtpSenders.push_back(_connection->addTrack(track, stream));
            } else if (!unholdMode) {
                throw std::runtime_error("no peer connection");
            }
        } else {
            sipLogger().e("Unknown sdp semantics " + semantics);
            throw NotReadyError("Unknown sdp semantics " + semantics);
        }
    } catch (...) {
        // Everything thrown above lands here, not just a refused capture: a missing platform, a
        // failed track replacement and unknown semantics all end the call in the same way.
        mediaError = std::current_exception();
    }
    if (mediaError) {
        // The call is already over, so there is nothing left to end and no media failure to
        // announce.
        if (_status == RtcSessionState::terminated)
            throw InvalidStateError("terminated");
        // The call is established: ending it without a BYE would leave it up at the far end.
        if (_dialog &&
            (_status == RtcSessionState::confirmed || _status == RtcSessionState::waitingForAck)) {
            TerminateOptions end;
            end.cause = "User Denied Media Access";
            end.status_code = 480;
            end.reason_phrase = "User Denied Media Access";
            terminate(end);
        } else {
            // Without a dialog, or in any other state, there is no established call to close with
            // terminate(), so the session is failed locally with the same 480 and cause.
            runDetached(_failed(Originator::local, nullptr, nullptr, 480,
                                "User Denied Media Access", "User Denied Media Access"));
        }
        sipLogger().e("emit \"getusermediafailed\" [error:" + errorText(mediaError) + "]");
        emit(EventGetUserMediaFailed{{this}});
        // Throwing here keeps the offer below from being made for a call that has just been ended.
        throw InvalidStateError("getUserMedia() failed");
    }

    auto sending = _sendMediaReinviteRequest(std::move(options));
    co_await std::move(sending);
}

// The second half of the media re-INVITE, run once the senders are in place. It differs from
// _sendReinvite in its SDP step, which uses _ensureSendRecvForReconnection and not _mangleOffer.
QCoro::Task<> RTCSession::_sendMediaReinviteRequest(SessionOptions options) {
    auto self = shared_from_this();
    auto eventHandlers = handlersOr(options.eventHandlers);
    std::optional<webrtc::OfferOptions> constraints = options.offerOptions;
    if (!constraints)
        constraints = _offerOptions;
    std::vector<std::string> extraHeaders = options.extraHeaders;
    extraHeaders.push_back("Contact: " + _contact);
    extraHeaders.push_back("Content-Type: application/sdp");
    if (_sessionTimer.running())
        extraHeaders.push_back(_sessionTimer.refreshHeader());

    // One try covers both making the offer and sending it, so an exception from either is reported
    // once as a local EventCallFailed. After renegotiate() that event ends the call.
    try {
        auto creation = _createLocalDescription(SdpType::offer, constraints);
        const SessionDescription description = co_await std::move(creation);
        // A call that ended while the offer was being made stops here without any event to the
        // listeners.
        if (_status == RtcSessionState::terminated)
            co_return;
        std::string sdp =
            _ensureSendRecvForReconnection(description.sdp.toStdString()).value_or(std::string());
        sipLogger().d("emit \"sdp\"");
        emit(EventSdp{{this}});

        // True marks the operation as one with media, which adds the matching log line when it
        // fails; the handling of responses is otherwise that of a plain re-INVITE.
        auto requestHandlers = reinviteHandlers(self, eventHandlers, true);
        sendRequest(SipMethod::INVITE,
                    SessionOptions{std::move(extraHeaders), requestHandlers, std::move(sdp)});
    } catch (const std::exception& error) {
        sipLogger().e(std::string("Error creating offer ") + error.what());
        sipLogger().e("sendReinviteWithMedia failed");
        eventHandlers->emit(EventCallFailed{
            {this}, nullptr, Originator::local, ErrorCause{0, error.what(), ""}, nullptr});
    }
}

}  // namespace vennari::sip
