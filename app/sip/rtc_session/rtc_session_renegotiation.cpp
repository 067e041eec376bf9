// Call sessions: received re-INVITE and UPDATE, session timers, ICE restart and media recovery.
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

using rtc_session_support::errorText;
using rtc_session_support::flag;

using webrtc::SessionDescription;

// Resumes the awaiting coroutine after `ms` milliseconds of the session's clock.
struct Sleep {
    // Held by reference, so the clock must outlive the wait.
    Clock& clock;
    int ms;
    // A zero or negative wait continues at once, without suspending or setting a timer.
    bool await_ready() const noexcept { return ms <= 0; }
    // The timer holds only the bare coroutine handle and nothing here cancels it, so the waiting
    // coroutine must keep alive everything it touches after the wait. The session members do this
    // with their `self` pointer.
    void await_suspend(std::coroutine_handle<> handle) {
        setTimeout(
            clock, [handle] { handle.resume(); }, ms);
    }
    void await_resume() const noexcept {}
};

// A description cut into its session part and its media sections, each with its line ends.
std::vector<std::string> sdpBlocks(const std::string& sdp) {
    // Starts with one empty block so that index 0 is the session part even when the text is empty
    // or begins with a media line. Media sections therefore count from 1.
    std::vector<std::string> blocks(1);
    std::size_t at = 0;
    while (at < sdp.size()) {
        std::size_t end = sdp.find('\n', at);
        // The line end stays with its line, and a last line without one runs to the end of the
        // text. Joining the blocks again gives back the input byte for byte.
        end = end == std::string::npos ? sdp.size() : end + 1;
        if (sdp.compare(at, 2, "m=") == 0)
            blocks.emplace_back();
        blocks.back().append(sdp, at, end - at);
        at = end;
    }
    return blocks;
}

// The answer to an offer whose text sections the peer connection never saw: each such section
// comes back rejected (port 0, its mid kept) at its place, so that the answer has as many media
// sections as the offer and in the same order.
std::string withRejectedTextSections(const std::string& offer, const std::string& answer) {
    // The original offer is cut here, not the version rewritten by _sdpOfferToWebRTC, because only
    // the original still shows where the text sections stood.
    const auto offered = sdpBlocks(offer);
    auto answered = sdpBlocks(answer);
    // Going upwards matters: when section i is reached, earlier text sections are already back in
    // place, so i is also the right index in the answer. With an offer of audio, text, video and
    // an answer of audio, video, the text section is inserted at index 2, between the two.
    for (std::size_t i = 1; i < offered.size(); ++i) {
        const std::string& section = offered[i];
        if (section.compare(0, 7, "m=text ") != 0)
            continue;
        const std::size_t lineEnd = section.find_first_of("\r\n");
        // Skips the "m=" and splits the rest at spaces: "m=text 11000 RTP/AVP 98 100" gives the
        // protocol "RTP/AVP" and the format "98", and becomes "m=text 0 RTP/AVP 98". Further
        // formats are dropped; one is enough for a rejected section, and "0" fills in when there
        // is none.
        std::istringstream words(section.substr(2, lineEnd - 2));
        std::string media, port, proto, format;
        words >> media >> port >> proto >> format;
        std::string rejected = "m=text 0 " + proto + " " + (format.empty() ? "0" : format) +
                               "\r\nc=IN IP4 0.0.0.0\r\n";
        // The leading newline ties the match to the start of a line. The seven characters skipped
        // below are that newline and "a=mid:", and the value runs to the next line end.
        if (const auto mid = section.find("\na=mid:"); mid != std::string::npos) {
            const auto start = mid + 7;
            rejected +=
                "a=mid:" + section.substr(start, section.find_first_of("\r\n", start) - start) +
                "\r\n";
        }
        // The index is held to the size of the answer, so an answer with fewer sections than
        // expected gets the rejected one at its end instead of an insertion out of range.
        answered.insert(answered.begin() + static_cast<long>(std::min(i, answered.size())),
                        rejected);
    }
    std::string out;
    for (const auto& block : answered)
        out += block;
    return out;
}

// The direction of one media section: its own, else the session's, else sendrecv.
std::string sectionDirection(const sdp_transform::Value& session,
                             const sdp_transform::Value& media) {
    // Example: a session-level "sendonly" applies to an audio section that has no direction line,
    // while a section with its own "recvonly" keeps that.
    const auto& own = media.get("direction");
    if (own.isText())
        return own.text();
    const auto& shared = session.get("direction");
    if (shared.isText())
        return shared.text();
    return "sendrecv";
}

// Audio byte counters of one statistics reading.
struct AudioCounters {
    std::optional<std::int64_t> received;
    std::optional<std::int64_t> sent;
};

// Reads the audio totals out of one set of reports. A counter stays empty when no matching report
// carries it, which keeps "not reported" apart from zero bytes. A value that is not an integer
// throws, and _isAudioFlowing turns that into "not flowing".
AudioCounters readCounters(const std::vector<webrtc::StatsReport>& reports) {
    AudioCounters counters;
    for (const auto& report : reports) {
        const auto kind = report.values.find("kind");
        if (kind == report.values.end() || *kind != "audio")
            continue;
        // Reports of other types give a null key and are skipped, even when they are of kind
        // audio.
        const char* key = report.type == QLatin1String("inbound-rtp")    ? "bytesReceived"
                          : report.type == QLatin1String("outbound-rtp") ? "bytesSent"
                                                                         : nullptr;
        if (!key)
            continue;
        const auto value = report.values.find(key);
        if (value == report.values.end())
            continue;
        if (!value->is_number_integer())
            throw std::runtime_error(std::string(key) + " is not an integer");
        (report.type == QLatin1String("inbound-rtp") ? counters.received : counters.sent) =
            value->get<std::int64_t>();
    }
    return counters;
}

// Recent flow is judged over this window: one reading, a pause, a second reading.
constexpr int kAudioFlowWindowMs = 1000;
// This pause comes on top of two flow checks of one window each, so a restart decided at the
// recheck comes at least 1000 + 2000 + 1000 = 4000 ms after the first reading.
constexpr int kIceRecheckMs = 2000;
// Least time between two media recoveries driven by ICE coming back by itself.
constexpr int kNaturalRecoveryDebounceMs = 3000;

}  // namespace

// Handles a re-INVITE in one of three ways: an empty body is answered with our own offer, a body
// that is not SDP gets 415, and an SDP offer is applied first and then put to the listeners, who
// may accept or reject it.
QCoro::Task<> RTCSession::_receiveReinvite(std::shared_ptr<IncomingRequest> request) {
    auto self = shared_from_this();
    sipLogger().d("receiveReinvite()");
    const auto contentType = request->getHeader("Content-Type");
    // Cleared for each request, because _answerReinvite reads it to tell whether the description
    // it sends is our offer or an answer. A value left from an earlier request would send an
    // answer through _mangleOffer.
    _lateSdp = false;

    if (!request->body || request->body->empty()) {
        // The peer asks for our offer; its answer comes in the ACK.
        _lateSdp = true;
        std::string offer;
        try {
            auto creation = _createLocalDescription(SdpType::offer, _rtcOfferConstraints);
            offer = (co_await std::move(creation)).sdp.toStdString();
        } catch (const std::exception&) {
            // If the call ended while the offer was being made, the request gets no reply from
            // here.
            if (_status != RtcSessionState::terminated)
                request->reply(500);
            co_return;
        }
        if (_status == RtcSessionState::terminated)
            co_return;
        _answerReinvite(request, std::move(offer));
        co_return;
    }

    if (!contentType || *contentType != "application/sdp") {
        sipLogger().d("invalid Content-Type");
        request->reply(415);
        co_return;
    }

    SessionDescription answer;
    try {
        auto processing = _processInDialogSdpOffer(request);
        answer = co_await std::move(processing);
    } catch (const std::exception& error) {
        // The offer processing replied where it could (488, 500) or the call has ended.
        sipLogger().d(std::string("receiveReinvite() | offer not taken: ") + error.what());
        co_return;
    }
    if (_status == RtcSessionState::terminated)
        co_return;

    // Taken from the body as the peer sent it, so a listener learns what was offered, not what the
    // answer takes up. A video section sets hasVideo although video is not used.
    bool hasAudio = false;
    bool hasVideo = false;
    const auto parsed = sdp_transform::parse(*request->body, sdp_transform::silentConsole());
    if (const auto* media = parsed.find("media"); media && media->isList()) {
        for (const auto& section : media->items()) {
            if (section.get("type") == "audio")
                hasAudio = true;
            if (section.get("type") == "video")
                hasVideo = true;
        }
    }

    // A listener may decide inside the event; when none does, the offer is accepted, as any
    // user agent would: an unanswered offer would block every later re-offer of the call.
    auto decided = std::make_shared<bool>(false);
    // The two callbacks hold the session weakly: a listener may store them for later without
    // keeping an ended call alive. They share `decided`, so the first decision that takes effect
    // wins and later calls do nothing.
    std::weak_ptr<RTCSession> weak = self;
    const std::string answerSdp = answer.sdp.toStdString();
    EventReInvite event{{this}, request, hasAudio, hasVideo, {}, {}};
    event.accept = [weak, request, answerSdp, decided] {
        auto s = weak.lock();
        if (!s || *decided || s->_status == RtcSessionState::terminated)
            return;
        *decided = true;
        // Marked as decided before the reply is tried, so an exception here is logged and does not
        // lead to a second attempt by the default accept below.
        try {
            s->_answerReinvite(request, answerSdp);
        } catch (const std::exception& error) {
            sipLogger().e(std::string("Got anerror on re-INVITE: ") + error.what());
        }
    };
    event.reject = [weak, request, decided] {
        auto s = weak.lock();
        if (!s || *decided)
            return;
        // Counts as a decision only when the rejection was really sent. _rejectReinvite refuses
        // outside the confirmed state, for example while an earlier 200 still waits for its ACK;
        // `decided` then stays false and the default accept below answers the request.
        if (s->_rejectReinvite(*request, 403, std::nullopt, {}))
            *decided = true;
    };
    // Callbacks used by a listener during this call have set `decided` by the time it returns. If
    // a listener ended the call instead, accept finds the terminated state and sends nothing.
    emit(event);
    if (!*decided)
        event.accept();
}

// Sends the 200 for a re-INVITE, with either our answer or, for a request without a body, our
// offer. The session timers come first because they add a header to this reply.
void RTCSession::_answerReinvite(const std::shared_ptr<IncomingRequest>& request, std::string sdp) {
    std::vector<std::string> headers{"Contact: " + _contact};
    _handleSessionTimersInIncomingRequest(*request, headers);
    // Only an offer of ours goes through _mangleOffer; when that gives nothing, the 200 goes out
    // with an empty body.
    if (_lateSdp)
        sdp = _mangleOffer(sdp).value_or(std::string());
    std::weak_ptr<RTCSession> weak = weak_from_this();
    request->reply(
        200, std::nullopt, &headers, sdp,
        [weak, request, sdp] {
            // The wait for the ACK begins in this callback and not right after reply(), so the
            // state and both timers change only for a 200 that went out. The call may have ended
            // by then, and a terminated status must not be overwritten.
            auto s = weak.lock();
            if (!s || s->_status == RtcSessionState::terminated)
                return;
            s->_status = RtcSessionState::waitingForAck;
            s->_setInvite2xxTimer(request, sdp);
            s->_setACKTimer();
        },
        [] { sipLogger().e("re-INVITE | the 200 could not be sent"); });
}

// Returns whether a rejection was sent. The state is checked before the code, so outside the
// confirmed state even an invalid code gives false rather than an exception.
bool RTCSession::_rejectReinvite(IncomingRequest& request, int statusCode,
                                 std::optional<std::string> reasonPhrase,
                                 std::vector<std::string> extraHeaders) {
    if (_status != RtcSessionState::confirmed)
        return false;
    // Only final codes that are not a success can reject: 300 and 699 pass, 200 and 700 throw
    // before anything is sent.
    if (statusCode < 300 || statusCode > 699)
        throw SipTypeError("Invalid status_code: " + std::to_string(statusCode));
    sipLogger().d("Rejecting with status code: " + std::to_string(statusCode) +
                  ", reason: " + reasonPhrase.value_or(""));
    request.reply(statusCode, reasonPhrase, &extraHeaders);
    return true;
}

// Handles an UPDATE, with or without an offer. Unlike a re-INVITE it gives listeners no accept or
// reject: the event only informs them, and an offer that can be applied is answered with 200
// straight away. No ACK is awaited either, since SIP has one only for INVITE.
QCoro::Task<> RTCSession::_receiveUpdate(std::shared_ptr<IncomingRequest> request) {
    auto self = shared_from_this();
    sipLogger().d("receiveUpdate()");
    const auto contentType = request->getHeader("Content-Type");
    emit(EventUpdate{{this}, request});

    if (request->body && !request->body->empty()) {
        if (!contentType || *contentType != "application/sdp") {
            sipLogger().d("invalid Content-Type");
            request->reply(415);
            co_return;
        }
        try {
            auto processing = _processInDialogSdpOffer(request);
            const SessionDescription answer = co_await std::move(processing);
            if (_status == RtcSessionState::terminated)
                co_return;
            std::vector<std::string> headers{"Contact: " + _contact};
            _handleSessionTimersInIncomingRequest(*request, headers);
            request->reply(200, std::nullopt, &headers, answer.sdp.toStdString());
        } catch (const std::exception& error) {
            // Only logged: when the offer processing fails it has already replied with 488 or 500,
            // or the call is over, so a reply from here could be a second one.
            sipLogger().e(std::string("Got error on UPDATE: ") + error.what());
        }
        co_return;
    }

    // No offer: a session refresh.
    std::vector<std::string> headers{"Contact: " + _contact};
    // A refresh without a body still restarts the session timer and carries the agreed interval
    // back to the peer.
    _handleSessionTimersInIncomingRequest(*request, headers);
    request->reply(200, std::nullopt, &headers);
}

// Applies the peer's offer and returns the answer, leaving the 200 to the caller. On the failures
// handled below it sends the error reply itself and then throws; InvalidStateError means that the
// call ended and nothing was sent. Callers must therefore not reply again after an exception.
QCoro::Task<SessionDescription> RTCSession::_processInDialogSdpOffer(
    std::shared_ptr<IncomingRequest> request) {
    auto self = shared_from_this();
    sipLogger().d("_processInDialogSdpOffer()");
    const std::string body = request->body.value_or(std::string());

    bool hold = false;
    bool video = false;
    const auto parsed = sdp_transform::parse(body, sdp_transform::silentConsole());
    if (const auto* media = parsed.find("media"); media && media->isList()) {
        for (const auto& section : media->items()) {
            const auto& type = section.get("type");
            // Text and other kinds of section have no say in whether the call counts as held.
            if (type != "audio" && type != "video")
                continue;
            if (type == "video")
                video = true;
            const std::string direction = sectionDirection(parsed, section);
            hold = direction == "sendonly" || direction == "inactive";
        }
    }
    // This client is audio only: a video section is answered rejected by the peer connection,
    // and no camera is ever opened for it.
    if (video)
        sipLogger().d("_processInDialogSdpOffer() | video offered, answering audio only");

    sipLogger().d("emit \"sdp\"");
    std::string offer;
    try {
        offer = _sdpOfferToWebRTC(body);
    } catch (const std::exception& error) {
        // An offer that cannot even be rewritten is refused, never left unanswered.
        request->reply(488);
        throw SipTypeError(std::string("offer not readable: ") + error.what());
    }
    emit(EventSdp{{this}});
    // Listeners run inside emit() and may end the call, so the state is read again although
    // nothing was awaited.
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    // A missing connection and a description that could not be applied are gathered here, so that
    // both take the same way out: 488, the failure report, then the exception.
    std::exception_ptr applyError;
    if (!_connection) {
        applyError = std::make_exception_ptr(std::runtime_error("no peer connection"));
    } else {
        try {
            auto applying = _setRemoteDescription(SdpType::offer, offer);
            co_await std::move(applying);
        } catch (...) {
            applyError = std::current_exception();
        }
    }
    if (applyError) {
        if (_status != RtcSessionState::terminated)
            request->reply(488);
        _setRemoteDescriptionFailed(errorText(applyError));
        throw SipTypeError("peerconnection.setRemoteDescription() failed");
    }
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    // Only a change is reported. A repeated offer with the same hold state, such as one sent as a
    // refresh, calls neither handler. The flag is updated before the handler runs, so code called
    // from it sees the new state.
    if (_remoteHold && !hold) {
        _remoteHold = false;
        _onunhold(Originator::remote);
    } else if (!_remoteHold && hold) {
        _remoteHold = true;
        _onhold(Originator::remote);
    }
    // The hold handlers may have ended the call, in which case no answer should be made.
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    try {
        auto creation = _createLocalDescription(SdpType::answer, _rtcAnswerConstraints);
        SessionDescription answer = co_await std::move(creation);
        if (_status == RtcSessionState::terminated)
            throw InvalidStateError("terminated");
        // Uses the offer as received, since the peer connection was given it without its text
        // sections. Offer and answer must have the same number of media sections in the same
        // order.
        answer.sdp =
            QString::fromStdString(withRejectedTextSections(body, answer.sdp.toStdString()));
        co_return answer;
    } catch (const InvalidStateError&) {
        // Passed on unchanged so that the end of the call is not taken for a failed answer; the
        // handler below would turn it into another exception type.
        throw;
    } catch (const std::exception&) {
        if (_status != RtcSessionState::terminated)
            request->reply(500);
        throw SipTypeError("_createLocalDescription() failed");
    }
}

// Prepares the peer's offer for the peer connection by taking out its text sections.
// withRejectedTextSections puts them back into the answer as rejected, so what is removed here and
// what is restored there must stay in step. The text is written anew from the parsed form even
// when nothing was removed.
std::string RTCSession::_sdpOfferToWebRTC(const std::string& sdp) {
    if (sdp.empty())
        return sdp;
    auto session = sdp_transform::parse(sdp, sdp_transform::silentConsole());
    if (auto* media = session.find("media"); media && media->isList()) {
        std::erase_if(media->items(), [](const sdp_transform::Value& section) {
            return section.get("type") == "text";
        });
    }
    return sdp_transform::write(session);
}

// Here this side is the sender of the request, the "uac", so `refresher` set means "uac". In
// replies the roles are the other way round; see _handleSessionTimersInIncomingRequest.
std::string RTCSession::_sessionExpiresHeader() const {
    return "Session-Expires: " +
           std::to_string(_sessionTimers.currentExpires.value_or(_sessionTimers.defaultExpires)) +
           ";refresher=" + (_sessionTimers.refresher ? "uac" : "uas");
}

// Sets currentExpires from the peer's message and returns who refreshes. The `refresher` passed in
// is the default, kept when the peer names none.
std::string RTCSession::_takeSessionExpires(const IncomingMessage& message, std::string refresher) {
    // An interval below 60 seconds is treated like a missing one: a peer sending 30 gets our
    // default interval, and the refresher it named is ignored along with it.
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

// Agrees the timer for a request from the peer, adds the result to the headers of our reply and
// starts the timer. Call it before replying, or the header will be missing. With timers disabled
// it leaves both headers and timer alone.
void RTCSession::_handleSessionTimersInIncomingRequest(IncomingRequest& request,
                                                       std::vector<std::string>& extraHeaders) {
    if (!_sessionTimers.enabled)
        return;
    // We answer this request, so we are the "uas" and take on the refresh unless the peer says
    // otherwise. currentExpires has a value after this call on either path, which the dereference
    // below relies on.
    const std::string refresher = _takeSessionExpires(request, "uas");
    extraHeaders.push_back("Session-Expires: " + std::to_string(*_sessionTimers.currentExpires) +
                           ";refresher=" + refresher);
    _sessionTimers.refresher = refresher == "uas";
    _runSessionTimer();
}

void RTCSession::_handleSessionTimersInIncomingResponse(IncomingResponse& response) {
    if (!_sessionTimers.enabled)
        return;
    // For a response we sent the request, so here "uac" stands for this side.
    _sessionTimers.refresher = _takeSessionExpires(response, "uac") == "uac";
    _runSessionTimer();
}

// Starts the session timer anew, replacing the running one. With an interval of 90 seconds, the
// refreshing side sends its request after 45000 ms, half the interval, while the other side ends
// the call after 99000 ms, a tenth beyond it. The timer fires once; the next request or response
// that passes through the timer handling sets it again.
void RTCSession::_runSessionTimer() {
    const int expires = _sessionTimers.currentExpires.value_or(_sessionTimers.defaultExpires);
    _sessionTimers.running = true;
    clearTimeout(_sessionTimers.timer);
    // The timer callbacks hold the session weakly, so a long interval does not keep an ended call
    // in memory.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    if (_sessionTimers.refresher) {
        _sessionTimers.timer = setTimeout(
            _clock,
            [weak] {
                auto s = weak.lock();
                if (!s || s->_status == RtcSessionState::terminated)
                    return;
                sipLogger().d("runSessionTimer() | sending session refresh request");
                // The refresh runs detached because a timer callback cannot await it.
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
                // Reached only when no refresh restarted the timer in time; the peer is then taken
                // to be gone.
                s->terminate(options);
            },
            expires * 1100);
    }
}

// One switch for the whole process, not one per call. It is returned by reference so that callers
// can set it, and _onIceDisconnected reads it on each disconnection, so a change counts from the
// next one.
bool& RTCSession::enableAutoIceRestart() {
    // On: a dead media path is recovered by itself. The start-up reads the "iceRestart"
    // preference, which a developer may turn off.
    static bool value = true;
    return value;
}

// A missing user agent or a failing check counts as not connected. This keeps recovery from
// starting a re-offer that could not be sent.
bool RTCSession::_isSocketConnected() {
    if (!_ua)
        return false;
    try {
        const bool connected = _ua->isConnected();
        Log::d("RTCSession: Socket connected check: " + flag(connected));
        return connected;
    } catch (const std::exception& error) {
        Log::e("RTCSession: Error checking socket connection: " + std::string(error.what()));
        return false;
    }
}

// Tells whether a restart may begin at this moment. It reserves nothing, so the answer is stale
// after any wait; _decideIceRestart asks again after its audio checks for that reason.
bool RTCSession::_isSafeToRestartIce() {
    if (_isRenegotiating) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - renegotiation in progress");
        return false;
    }
    if (_isReconnecting) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - reconnection in progress");
        return false;
    }
    if (!_isSocketConnected()) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - socket not connected");
        return false;
    }
    if (!_isReadyToReOffer()) {
        Log::d("RTCSession: ⚠️ ICE restart blocked - re-offer already in progress");
        return false;
    }
    Log::d("RTCSession: ✅ ICE restart safety checks passed");
    return true;
}

// True only when audio bytes moved both ways during the window. If 4000 bytes came in and none
// went out, the result is false. Errors and a missing connection also give false, which the
// restart decision reads as dead audio. Takes at least kAudioFlowWindowMs when there is a
// connection.
QCoro::Task<bool> RTCSession::_isAudioFlowing() {
    auto self = shared_from_this();
    if (!_connection) {
        Log::d("RTCSession: Audio flow check - no connection");
        co_return false;
    }
    // Lifetime totals say nothing once audio has passed: flow is judged by what moved between
    // two readings.
    try {
        auto first = _connection->getStats();
        const AudioCounters before = readCounters(co_await std::move(first));
        Sleep window{_clock, kAudioFlowWindowMs};
        co_await window;
        // The connection may have been released during the pause, so it is checked again before
        // the second reading.
        if (!_connection) {
            Log::d("RTCSession: Audio flow check - no connection");
            co_return false;
        }
        auto second = _connection->getStats();
        const AudioCounters after = readCounters(co_await std::move(second));
        // A counter missing from the first reading counts as 0: a stream that appears during the
        // window with 1600 bytes shows up as 1600 bytes moved.
        const std::int64_t received = after.received.value_or(0) - before.received.value_or(0);
        const std::int64_t sent = after.sent.value_or(0) - before.sent.value_or(0);
        const bool inbound = after.received.has_value() && received > 0;
        const bool outbound = after.sent.has_value() && sent > 0;
        Log::d("RTCSession: Audio flow check - Inbound: " + flag(inbound) + " (" +
               std::to_string(received) + " bytes), Outbound: " + flag(outbound) + " (" +
               std::to_string(sent) + " bytes)");
        co_return inbound&& outbound;
    } catch (const std::exception& error) {
        Log::e("RTCSession: Error checking audio flow: " + std::string(error.what()));
        co_return false;
    }
}

// After ICE came back without a restart, asks the user agent to bring the call's media up again.
// The conditions come before the debounce, so an attempt skipped for one of them does not use up
// the window.
void RTCSession::_recoverMediaAfterNaturalIceRecovery() {
    if (_isReconnecting || _isRenegotiating) {
        Log::d("RTCSession: ICE recovery skipped — reconnection/renegotiation already in progress");
        return;
    }
    if (!_isReadyToReOffer()) {
        Log::d("RTCSession: ICE recovery skipped — session not ready to re-offer");
        return;
    }
    if (!_isSocketConnected()) {
        Log::d("RTCSession: ICE recovery skipped — transport not connected");
        return;
    }
    // Monotonic time, so a change of the system's wall clock neither shortens nor stretches the
    // debounce.
    const MonotonicTime now = _clock.monotonic();
    if (_lastNaturalIceRecovery) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *_lastNaturalIceRecovery)
                .count();
        if (elapsed < kNaturalRecoveryDebounceMs) {
            Log::d("RTCSession: ICE recovery debounced (" + std::to_string(elapsed) + "ms < " +
                   std::to_string(kNaturalRecoveryDebounceMs) + "ms)");
            return;
        }
    }
    // Only a recovery that goes ahead moves the mark. After one at 0 ms, another at 2000 ms is
    // dropped, but one at 3100 ms runs, because the time is still measured from 0.
    _lastNaturalIceRecovery = now;
    Log::d(
        "RTCSession: ICE recovered naturally (Disconnected → Connected) with transport up — "
        "driving active-call "
        "recovery (plain re-INVITE + audio refresh)");
    // `_ua` is not null here: _isSocketConnected returned true, which it does only with a user
    // agent present.
    _ua->triggerReconnectToCall();
}

void RTCSession::_onIceNaturalRecovery() {
    _recoverMediaAfterNaturalIceRecovery();
}

void RTCSession::_onIceDisconnected() {
    if (!enableAutoIceRestart()) {
        Log::d(
            "RTCSession: ICE disconnected - auto ICE restart disabled by config "
            "(enableAutoIceRestart = false), will "
            "re-sync media via plain re-INVITE if ICE recovers");
        return;
    }
    Log::d("RTCSession: ICE disconnected - checking if restart is needed and safe");
    // A first, cheap check that avoids measuring audio for a restart that could not start anyway.
    if (!_isSafeToRestartIce()) {
        Log::d("RTCSession: ICE restart deferred - conditions not safe");
        return;
    }
    runDetached(_decideIceRestart());
}

// Decides whether a lost ICE connection needs a restart. Without audio flow it restarts at once;
// with flow it waits, measures again and restarts only if ICE was still disconnected and the audio
// has stopped. The safety check is repeated before each restart, as another renegotiation may have
// begun during the waits.
QCoro::Task<> RTCSession::_decideIceRestart() {
    auto self = shared_from_this();
    auto check = _isAudioFlowing();
    const bool flowing = co_await std::move(check);
    if (_status == RtcSessionState::terminated)
        co_return;
    // Another recovery may have restarted the transport during the check: a second restart on
    // top of it would lose both.
    if (!_connection ||
        _connection->iceConnectionState() != webrtc::IceConnectionState::Disconnected) {
        Log::d("RTCSession: ICE no longer disconnected after the audio check - no restart");
        co_return;
    }
    if (!flowing) {
        if (_isSafeToRestartIce()) {
            Log::d(
                "RTCSession: 🔄 ICE disconnected and audio not flowing - attempting immediate ICE "
                "restart");
            _iceDisconnectedPending = false;
            runDetached(iceRestart());
        } else {
            Log::d("RTCSession: ICE restart blocked - conditions changed during audio check");
        }
        co_return;
    }
    // ICE can report a disconnection that mends itself while packets still pass. Restarting now
    // would disturb a working call, so it gets another look.
    Log::d(
        "RTCSession: ICE disconnected but audio still flowing - may be transient, monitoring...");
    Sleep pause{_clock, kIceRecheckMs};
    co_await pause;
    if (_status == RtcSessionState::terminated)
        co_return;
    const auto state =
        _connection ? std::optional(_connection->iceConnectionState()) : std::nullopt;
    auto recheck = _isAudioFlowing();
    const bool stillFlowing = co_await std::move(recheck);
    if (_status == RtcSessionState::terminated)
        co_return;
    Log::d("RTCSession: Recheck after 2s - ICE state: " +
           (state ? webrtc::toString(*state).toStdString() : std::string("none")) +
           ", audio flowing: " + flag(stillFlowing));
    if (state != webrtc::IceConnectionState::Disconnected) {
        Log::d("RTCSession: ✅ ICE recovered naturally - no restart needed");
    } else if (stillFlowing) {
        // The decision ends here with no further check scheduled.
        Log::d("RTCSession: ICE still disconnected but audio flowing - no restart needed");
    } else if (_isSafeToRestartIce()) {
        Log::d("RTCSession: 🔄 ICE still disconnected and audio stopped - attempting ICE restart");
        _iceDisconnectedPending = false;
        runDetached(iceRestart());
    } else {
        Log::d("RTCSession: ICE restart still blocked - conditions not safe");
    }
}

// Starts a renegotiation and returns without waiting for its outcome, which arrives through the
// handlers below. A finished task therefore does not mean that the restart succeeded.
QCoro::Task<> RTCSession::iceRestart() {
    Log::d("RTCSession: Initiating ICE restart (manual or automatic, reconnection mode: " +
           flag(_isReconnecting) + ")");
    auto handlers = std::make_shared<EventManager>();
    // Held weakly because the handlers travel with the options of the renegotiation; a strong
    // pointer in them could keep the session alive through its own handlers.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    handlers->on<EventSucceeded>([](const EventSucceeded&) {
        sipLogger().d("ICE Restart was successful");
        Log::d("RTCSession: ✅ ICE Restart completed successfully");
    });
    // A failed restart ends the call instead of leaving it connected without a media path.
    handlers->on<EventCallFailed>([weak](const EventCallFailed&) {
        auto s = weak.lock();
        if (!s)
            return;
        Log::e("RTCSession: ❌ ICE Restart failed - terminating call");
        TerminateOptions options;
        options.cause = "WebRTC Error";
        options.status_code = 500;
        options.reason_phrase = "Media Renegotiation Failed";
        s->terminate(options);
    });
    SessionOptions options;
    options.eventHandlers = handlers;
    renegotiate(true, options);
    co_return;
}

}  // namespace vennari::sip
