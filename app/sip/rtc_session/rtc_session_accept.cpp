// Call sessions: an incoming call and its answer: the INVITE received, the answer, the 2xx
// retransmission and the wait for the ACK.
#include "app/sip/rtc_session/rtc_session.h"

#include <QUrl>
#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>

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

using rtc_session_support::parseSdp;
using rtc_session_support::semanticsOf;

// What keeps an offer from being answered by an audio-only client, or none: a body that is not
// a session description, one without media, or one without an audio section that is not
// rejected. Said to the caller and written to the log, so nobody blames a microphone.
std::optional<std::string> unanswerableOffer(std::string_view body) {
    // Leading blanks and line breaks are skipped, so "\r\nv=0" still counts as a description. The
    // npos test has to come first: compare() throws std::out_of_range when its start lies past the
    // end of the body.
    const auto start = body.find_first_not_of(" \t\r\n");
    const auto sdp = start == std::string_view::npos || body.compare(start, 2, "v=") != 0
                         ? std::nullopt
                         : parseSdp(body);
    if (!sdp)
        return "The offer is not a session description";
    // A description with no "media" key, with one that is not a list, or with an empty list is
    // treated the same way: there is nothing to answer.
    const auto* media = sdp->find("media");
    if (!media || !media->isList() || media->size() == 0)
        return "The offer has no media";
    // One usable audio section is enough and ends the search. For example, video on port 5000 plus
    // audio on port 0 without bundleOnly falls through to "no audio", while the same audio section
    // with bundleOnly passes. A section whose port is absent or not an integer does not count as
    // rejected.
    for (const auto& m : media->items()) {
        const auto* type = m.find("type");
        const auto* port = m.find("port");
        // Port 0 rejects a section, unless it is bundled with another (RFC 8843 bundle-only).
        const bool rejected =
            port && port->isInteger() && port->integer() == 0 && !m.find("bundleOnly");
        if (type && type->isText() && type->text() == "audio" && !rejected)
            return std::nullopt;
    }
    return "The offer has no audio";
}

std::string trackLine(const std::shared_ptr<webrtc::MediaStreamTrack>& track) {
    return track->kind().toStdString() + "(" + track->id().toStdString() + ")";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Incoming call and answer

void RTCSession::init_incoming(const std::shared_ptr<IncomingRequest>& invite,
                               std::function<void(RTCSession&)> initCallback) {
    // Holds the session for the whole method, so a callback or listener run below may drop its own
    // reference without destroying the object under it.
    auto self = shared_from_this();
    sipLogger().d("init_incoming()");
    // An empty body is legal: the caller leaves the offer to this side, which _lateSdp records
    // further down. The type and content checks therefore apply only when there is a body, and a
    // body without a Content-Type gets the 415 too.
    if (!invite->body().empty()) {
        const auto type = invite->getHeader("content-type");
        if (!type || *type != "application/sdp") {
            invite->reply(415);
            return;
        }
        // Refused before it rings: answering could only fail, and as a microphone that
        // cannot be used.
        if (auto problem = unanswerableOffer(invite->body())) {
            sipLogger().w("RTCSession: incoming call refused: " + *problem);
            // Code 399 is SIP's miscellaneous warning, whose quoted text is free for people to
            // read. It carries the same reason that went to the log.
            const std::vector<std::string> extra{
                "Warning: 399 " + std::string(_ua->contact.uri.host()) + " \"" + *problem + "\""};
            invite->reply(488, std::nullopt, &extra);
            return;
        }
    }
    // The refusals above return before this point, so they leave no status change, dialog or timer
    // behind.
    _status = RtcSessionState::inviteReceived;
    _fromTag = invite->from_tag;
    // The id is the Call-ID directly followed by the From tag, with no separator: "abc@host" and
    // tag "77" give "abc@host77". A missing part adds nothing.
    _id = std::string(invite->call_id.value_or("")) + _fromTag.value_or("");
    _incomingRequest = invite;
    _contact = _ua->contact.toString();

    // The realm of a challenge answered while no call existed steers this call's transport; it
    // is used once, so a later call does not move the endpoint again.
    if (auto& realm = pendingPreferredRealm(); realm && _ua->transport()) {
        _ua->transport()->setPreferredEndpoint(*realm);
        realm.reset();
    }

    std::optional<int> expiresMs;
    if (auto header = invite->getHeader("expires")) {
        const std::string value(*header);
        // std::stod reads a leading number and throws when there is none or it is out of range.
        // Either exception is only logged and leaves expiresMs empty, so a bad header costs the
        // call its expiry timer but does not refuse it.
        try {
            std::size_t used = 0;
            const double seconds = std::stod(value, &used);
            if (used == 0)
                throw std::invalid_argument("not a number");
            expiresMs = timerDelayMs(seconds);
        } catch (const std::exception& error) {
            sipLogger().d("Invalid Expires header value: " + value + ", error " + error.what());
        }
    }

    // The tag is put on the request before _createDialog() receives that request, and before the
    // 180 and the final reply are made from it.
    invite->to_tag = newTag();
    if (!_createDialog(*invite, "UAS", true)) {
        invite->reply(500, std::string("Missing Contact header field"));
        return;
    }
    // Read again in _answer(): when true there is no remote offer to apply, and the 200 carries an
    // offer made here instead of an answer.
    _lateSdp = invite->body().empty();
    // Set before initCallback and _newRTCSession() run, because answer() throws in any other
    // status. Code called from there can thus already answer.
    _status = RtcSessionState::waitingForAnswer;

    // The timers hold only a weak pointer. A strong one would keep the session alive until the
    // timeout, even after everyone else had let go of it.
    std::weak_ptr<RTCSession> weak = self;
    _timers.userNoAnswerTimer = setTimeout(
        _clock,
        [weak]() {
            auto s = weak.lock();
            // This guard stops only for a terminated session, not for an answered one, so
            // _answer() has to clear this timer itself.
            if (!s || s->_status == RtcSessionState::terminated)
                return;
            s->_incomingRequest->reply(486);
            auto failing =
                s->_failed(Originator::local, nullptr, nullptr, 486, "Busy", "No Answer");
        },
        _ua->configuration().no_answer_timeout);
    if (expiresMs) {
        _timers.expiresTimer = setTimeout(
            _clock,
            [weak]() {
                auto s = weak.lock();
                // Unlike the no-answer timer, this one is not cleared by _answer(). It relies on
                // the status: once the call is answered the status is no longer waitingForAnswer,
                // and a late expiry does nothing.
                if (!s || s->_status != RtcSessionState::waitingForAnswer)
                    return;
                s->_incomingRequest->reply(487);
                auto failing =
                    s->_failed(Originator::system, nullptr, nullptr, 487, "Expires", "Timeout");
            },
            *expiresMs);
    }

    // answer() also checks the direction, so this too must be set before the callbacks below.
    _direction = Direction::incoming;
    _remoteIdentity = invite->from;
    if (initCallback)
        initCallback(*this);
    _newRTCSession(Originator::remote, invite);
    // A listener told of the new session may have ended it at once. Sending 180 after that would
    // put a ringing reply behind the end of the call.
    if (_status == RtcSessionState::terminated)
        return;
    const std::vector<std::string> extra{"Contact: " + _contact};
    invite->reply(180, std::nullopt, &extra);
    _progress(Originator::local, nullptr);
}

QCoro::Task<> RTCSession::answer(AnswerOptions options) {
    sipLogger().d("🎬 RTCSession.answer() ENTRY - Starting answer flow");
    sipLogger().d("📋 RTCSession.answer() options:");
    sipLogger().d("   mediaConstraints: " + options.mediaConstraints.toJson().dump());
    sipLogger().d(std::string("   mediaStream provided: ") +
                  (options.mediaStream ? "true" : "false"));
    // This method is not a coroutine itself, so the two exceptions here are thrown straight from
    // the call. Failures inside _answer() reach the caller only when the returned task is awaited.
    if (_direction != Direction::incoming) {
        const std::string name = _direction ? toString(*_direction) : "null";
        sipLogger().d("❌ RTCSession.answer() wrong direction: " + name);
        throw NotSupportedError("\"answer\" not supported for outgoing RTCSession");
    }
    // Also blocks a second answer: _answer() moves the status to answered before its first
    // suspension, so a repeated call ends up here and throws.
    if (_status != RtcSessionState::waitingForAnswer) {
        sipLogger().d("❌ RTCSession.answer() called with wrong state: " + statusName(_status) +
                      " (expected waitingForAnswer)");
        throw InvalidStateError(statusName(_status));
    }
    sipLogger().d("✅ RTCSession.answer() status check passed - proceeding with answer flow");
    return _answer(std::move(options));
}

QCoro::Task<> RTCSession::_answer(AnswerOptions options) {
    // Lives in the coroutine frame and keeps the session alive across each co_await below,
    // whatever happens to other owners meanwhile.
    auto self = shared_from_this();
    auto invite = _incomingRequest;
    _offerOptions = options.offerOptions;
    const std::string semantics = semanticsOf(options.pcConfig);

    _status = RtcSessionState::answered;
    // The dialog was first created in init_incoming() with true as third argument. It is created
    // again here without it, now that the call is being answered.
    if (!_createDialog(*invite, "UAS")) {
        invite->reply(500, std::string("Error creating dialog"));
        co_return;
    }
    // Without this the timer would still fire, since its callback checks only for terminated, and
    // would send 486 on a call already answered.
    clearTimeout(_timers.userNoAnswerTimer);
    std::vector<std::string> extraHeaders = options.extraHeaders;
    // Contact goes in front of the caller's own headers. The list is kept until the 200 is sent.
    extraHeaders.insert(extraHeaders.begin(), "Contact: " + _contact);

    sipLogger().d("🔍 RTCSession.answer() parsing remote SDP offer...");
    // The flags gather over all sections of a kind: with one audio section recvonly and another
    // sendrecv, peerOffersFullAudio ends up true.
    bool peerHasAudioLine = false, peerOffersFullAudio = false, peerHasVideoLine = false,
         peerOffersFullVideo = false;
    if (auto offer = parseSdp(invite->body()))
        if (const auto* media = offer->find("media"); media && media->isList())
            for (const auto& m : media->items()) {
                const auto* type = m.find("type");
                const auto* dir = m.find("direction");
                const std::string t(type && type->isText() ? type->text() : "");
                const std::string d(dir && dir->isText() ? dir->text() : "");
                sipLogger().d("   SDP media line: type=" + t +
                              ", direction=" + (d.empty() ? "null" : d));
                // SDP takes sendrecv as the default when no direction is given, so an absent one
                // counts as full; "sendonly", "recvonly" and "inactive" do not.
                const bool full = d.empty() || d == "sendrecv";
                if (t == "audio") {
                    peerHasAudioLine = true;
                    peerOffersFullAudio = peerOffersFullAudio || full;
                } else if (t == "video") {
                    peerHasVideoLine = true;
                    peerOffersFullVideo = peerOffersFullVideo || full;
                }
            }
    const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
    sipLogger().d("📊 RTCSession.answer() SDP analysis:");
    sipLogger().d("   peerHasAudioLine: " + yes(peerHasAudioLine));
    sipLogger().d("   peerOffersFullAudio: " + yes(peerOffersFullAudio));
    sipLogger().d("   peerHasVideoLine: " + yes(peerHasVideoLine));
    sipLogger().d("   peerOffersFullVideo: " + yes(peerOffersFullVideo));

    CallMediaConstraints constraints = options.mediaConstraints;
    auto stream = options.mediaStream;
    if (stream) {
        // Only an audio constraint that is present and off stops the tracks; an absent one leaves
        // them running. Stopped tracks stay in the stream and are still attached to the connection
        // below.
        if (constraints.audio && !constraints.audio->on)
            for (const auto& track : stream->audioTracks())
                track->stop();
    } else {
        if (!constraints.audio)
            sipLogger().d("🔧 RTCSession.answer() set audio constraint to: " +
                          yes(peerOffersFullAudio) + " (based on peer offer)");
        if (!constraints.video)
            sipLogger().d(
                "🔧 RTCSession.answer() set video constraint to: false (based on peer offer)");
        if (!peerHasAudioLine)
            sipLogger().d("⚠️ RTCSession.answer() disabled audio - peer has no audio line");
        if (!peerHasVideoLine)
            sipLogger().d("⚠️ RTCSession.answer() disabled video - peer has no video line");
        // The log lines above only report. The constraints themselves change here, and only when
        // the application brought no stream of its own.
        constraints =
            constraints.answering({peerHasAudioLine, peerOffersFullAudio, peerHasVideoLine});
    }
    sipLogger().d("📝 RTCSession.answer() final mediaConstraints before peer connection: " +
                  constraints.toJson().dump());

    sipLogger().d("🔧 RTCSession.answer() creating peer connection...");
    {
        auto awaited14 = _createRTCConnection(options.pcConfig);
        co_await std::move(awaited14);
    }
    sipLogger().d("✅ RTCSession.answer() peer connection created");
    // While the coroutine was suspended the call may have ended, for instance by a cancel from the
    // caller. The status is therefore read again after waiting, before anything more is done for
    // the call.
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    if (stream) {
        sipLogger().d(
            "📦 RTCSession.answer() using provided mediaStream (not calling getUserMedia)");
        emit(EventCallStream{{this}, Originator::local, stream});
    } else if (!constraints.audio && !constraints.video) {
        // The stream stays null on this path, so the attaching step below is skipped and the call
        // goes on without local tracks.
        sipLogger().d(
            "⚠️ RTCSession.answer() NOT calling getUserMedia - constraints are null/false");
        sipLogger().d("   This means no local media will be sent!");
    } else {
        // Records that the stream comes from a capture made by this session and was not handed in
        // by the application.
        _localMediaStreamLocallyGenerated = true;
        const Json asked = constraints.toJson();
        sipLogger().d("🎤 RTCSession.answer() will call getUserMedia (audio: " +
                      asked["audio"].dump() + ", video: " + asked["video"].dump() + ")");
        sipLogger().d("🎤 RTCSession WEBRTC: About to call getUserMedia with constraints: " +
                      asked.dump());
        // C++ forbids co_await inside a catch handler, and the failure path has to await
        // _failed(). The handler therefore only keeps the text, and the work is done after it.
        std::optional<std::string> failure;
        try {
            auto capture = constraints.capture();
            // Capture is limited to audio whatever the constraints say, so the video value logged
            // above is what was asked for, not what is captured.
            capture.video = false;
            {
                auto awaited15 = _ua->webrtcPlatform()->mediaDevices().getUserMedia(capture);
                stream = co_await std::move(awaited15);
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            sipLogger().d("❌ WEBRTC: getUserMedia FAILED - error: " + *failure);
            // If the call ended while the capture was pending, no 480 is sent and no failure is
            // reported a second time.
            if (_status == RtcSessionState::terminated)
                throw InvalidStateError("terminated");
            invite->reply(480);
            {
                auto awaited16 = _failed(Originator::local, nullptr, nullptr, 480,
                                         "User Denied Media Access", "User Denied Media Access");
                co_await std::move(awaited16);
            }
            EventGetUserMediaFailed e;
            e.session = this;
            emit(e);
            throw InvalidStateError("getUserMedia() failed");
        }
        std::string tracks;
        for (const auto& track : stream->tracks())
            tracks += (tracks.empty() ? "" : ", ") + trackLine(track);
        sipLogger().d("✅ RTCSession WEBRTC: getUserMedia SUCCESS - stream obtained, tracks: " +
                      tracks);
        emit(EventCallStream{{this}, Originator::local, stream});
    }

    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");
    _localMediaStream = stream;
    // Local tracks are attached before the remote offer is applied, so that WebRTC can pair them
    // with the offered sections when it builds the answer.
    if (stream) {
        sipLogger().d("🔗 WEBRTC: Attaching stream to peer connection (sdpSemantics: " + semantics +
                      ")");
        // Both known values add the tracks in the same way and keep the senders in _rtpSenders;
        // the two branches differ only in what they log.
        if (semantics == "unified-plan") {
            for (const auto& track : stream->tracks()) {
                sipLogger().d("  ➕ WEBRTC: Adding track to connection: " +
                              track->kind().toStdString() + " (" + track->id().toStdString() + ")");
                _rtpSenders.push_back(_connection->addTrack(track, stream));
            }
            sipLogger().d(
                "✅ WEBRTC: All tracks added to peer connection - iOS should see input routes now");
        } else if (semantics == "plan-b") {
            for (const auto& track : stream->tracks())
                _rtpSenders.push_back(_connection->addTrack(track, stream));
            sipLogger().d(
                "✅ WEBRTC: Stream added to peer connection (plan-b) - iOS should see input routes "
                "now");
        } else {
            sipLogger().e("Unknown sdp semantics " + semantics);
            throw NotReadyError("Unknown sdp semantics " + semantics);
        }
    }

    // With a late offer the INVITE had no body, so there is no remote description to set before
    // the local one is created.
    if (!_lateSdp) {
        emit(EventSdp{{this}});
        auto applying = _trySetRemoteDescription(SdpType::offer, std::string(invite->body()));
        // Failure comes back as a value, not as an exception, so the 488 and the awaited _failed()
        // can follow directly.
        const auto failure = co_await std::move(applying);
        if (failure) {
            invite->reply(488);
            {
                auto awaited18 = _failed(Originator::system, nullptr, nullptr, 488, "WebRTC Error",
                                         "SetRemoteDescription(offer) failed");
                co_await std::move(awaited18);
            }
            sipLogger().e("emit \"peerconnection:setRemoteDescriptionFailed\" [error:" + *failure +
                          "]");
            emit(EventSetRemoteDescriptionFailed{{this}});
            throw SipTypeError("peerconnection.setRemoteDescription() failed");
        }
        if (_status == RtcSessionState::terminated)
            throw InvalidStateError("terminated");
    }

    _connecting();

    std::optional<webrtc::SessionDescription> local;
    {
        bool failed = false;
        try {
            // When the INVITE had no offer, SIP has the 200 carry one and the ACK bring the
            // answer. The offer options given to answer() matter only in this case.
            if (_lateSdp) {
                auto awaited19 = _createLocalDescription(SdpType::offer, _offerOptions);
                local = co_await std::move(awaited19);
            } else {
                auto awaited20 = _createLocalDescription(SdpType::answer);
                local = co_await std::move(awaited20);
            }
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) {
            // A session that ended in the meantime gets no 500; the exception is thrown either
            // way.
            if (_status != RtcSessionState::terminated)
                invite->reply(500);
            throw SipTypeError("_createLocalDescription() failed");
        }
    }
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    // Runs before the reply because the header list it is given is the one sent with the 200.
    _handleSessionTimersInIncomingRequest(*invite, extraHeaders);
    const std::string sdp = local->sdp.toStdString();
    // The callbacks may run after this coroutine has finished, so they take a weak pointer and
    // their own copy of the description.
    std::weak_ptr<RTCSession> weak = self;
    try {
        invite->reply(
            200, std::nullopt, &extraHeaders, sdp,
            [weak, sdp]() {
                auto s = weak.lock();
                if (!s || s->_status == RtcSessionState::terminated)
                    return;
                // The status changes before the timers are set and listeners are told, because
                // both timer callbacks do nothing unless it is waitingForAck.
                s->_status = RtcSessionState::waitingForAck;
                s->_setInvite2xxTimer(s->_incomingRequest, sdp);
                s->_setACKTimer();
                s->_accepted(Originator::local);
                sipLogger().d("🎉 RTCSession.answer() completed successfully - SIP answer sent");
            },
            [weak]() {
                // Reached when the 200 could not be delivered to the transport. The call then
                // fails with 500, and neither the resending nor the ACK wait is started by this
                // reply.
                if (auto s = weak.lock())
                    auto failing = s->_failed(Originator::system, nullptr, nullptr, 500,
                                              "Connection Error", "Transport Error");
            });
    } catch (const std::exception& error) {
        if (_status != RtcSessionState::terminated)
            sipLogger().d(std::string("RTCSession.answer() error in reply ") + error.what());
    }
}

void RTCSession::_setInvite2xxTimer(const std::shared_ptr<IncomingRequest>& invite,
                                    std::string body) {
    // A lambda cannot call itself by name, so a static function of a local struct sets each next
    // timer.
    struct Resend {
        static void arm(std::weak_ptr<RTCSession> weak, std::shared_ptr<IncomingRequest> invite,
                        std::string body, int interval) {
            auto s = weak.lock();
            if (!s)
                return;
            // Each round stores its timer in the same field, so clearing invite2xxTimer at any
            // moment stops the whole chain.
            s->_timers.invite2xxTimer = setTimeout(
                s->_clock,
                [weak, invite, body, interval]() {
                    auto session = weak.lock();
                    // The chain also ends by itself: once the status leaves waitingForAck, nothing
                    // is sent and no new timer is set.
                    if (!session || session->_status != RtcSessionState::waitingForAck)
                        return;
                    const std::vector<std::string> extra{"Contact: " + session->_contact};
                    invite->reply(200, std::nullopt, &extra, body);
                    // The wait doubles up to T2 and then stays there. With T1 at 500 and T2 at
                    // 4000, for example, the waits are 500, 1000, 2000, 4000, 4000 and so on.
                    arm(weak, invite, body,
                        interval < vennari::sip::SIPTimers::T2
                            ? std::min(interval * 2, vennari::sip::SIPTimers::T2)
                            : interval);
                },
                interval);
        }
    };
    Resend::arm(weak_from_this(), invite, std::move(body), vennari::sip::SIPTimers::T1);
}

void RTCSession::_setACKTimer() {
    std::weak_ptr<RTCSession> weak = weak_from_this();
    // Sets the limit for the resending above, which has no count or end time of its own.
    _timers.ackTimer = setTimeout(
        _clock,
        [weak]() {
            auto s = weak.lock();
            if (!s || s->_status != RtcSessionState::waitingForAck)
                return;
            sipLogger().d("no ACK received, terminating the session");
            // Stops the 200 from being resent while the call is being taken down.
            clearTimeout(s->_timers.invite2xxTimer);
            // An exception from sending the BYE is only logged, so that the session is still ended
            // locally below.
            try {
                s->sendRequest(SipMethod::BYE);
            } catch (const std::exception& error) {
                sipLogger().d(error.what());
            }
            // The end is put down to the remote side, as it is the ACK from there that did not
            // come.
            auto ending =
                s->_ended(Originator::remote, nullptr,
                          ErrorCause{408, "No ACK", "no ACK received, terminating the session"});
        },
        vennari::sip::SIPTimers::TIMER_H);
}

}  // namespace vennari::sip
