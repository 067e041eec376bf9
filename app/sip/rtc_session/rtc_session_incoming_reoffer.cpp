// Call sessions: a received re-INVITE or UPDATE and the answer to its offer.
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

using webrtc::SessionDescription;

// A description cut into its session part and its media sections, each with its line ends.
std::vector<std::string> sdpBlocks(const std::string& sdp) {
    // Starts with one block for the session part, so block 0 is never a media section and the
    // first "m=" line opens block 1.
    std::vector<std::string> blocks(1);
    std::size_t at = 0;
    while (at < sdp.size()) {
        std::size_t end = sdp.find('\n', at);
        // The line end stays with its line, and a last line without one runs to the end of the
        // text. Joining the blocks again therefore gives back the same bytes.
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
    // The offer must be the one received, not the rewritten one, because the text sections are
    // already missing there.
    const auto offered = sdpBlocks(offer);
    auto answered = sdpBlocks(answer);
    // The index counts media sections from 1, and going upwards keeps it valid for the answer, as
    // earlier text sections are already back in place. For an offer of audio, text and video the
    // peer connection answers audio and video; the text section is found at 2 and inserted at 2,
    // which restores the order.
    for (std::size_t i = 1; i < offered.size(); ++i) {
        const std::string& section = offered[i];
        if (section.compare(0, 7, "m=text ") != 0)
            continue;
        const std::size_t lineEnd = section.find_first_of("\r\n");
        // Skips the "m=" and splits the rest of the line. From "m=text 11000 RTP/AVP 98 99" it
        // takes RTP/AVP and 98, and the rejected line becomes "m=text 0 RTP/AVP 98". A line
        // without a format gets "0", since a media line needs at least one.
        std::istringstream words(section.substr(2, lineEnd - 2));
        std::string media, port, proto, format;
        words >> media >> port >> proto >> format;
        std::string rejected = "m=text 0 " + proto + " " + (format.empty() ? "0" : format) +
                               "\r\nc=IN IP4 0.0.0.0\r\n";
        if (const auto mid = section.find("\na=mid:"); mid != std::string::npos) {
            // Steps over the 7 characters of the search text, its leading line feed included, to
            // the first character of the mid.
            const auto start = mid + 7;
            rejected +=
                "a=mid:" + section.substr(start, section.find_first_of("\r\n", start) - start) +
                "\r\n";
        }
        // An answer with fewer sections than expected gets the rejected one at its end, as the
        // position is capped at the size of the list.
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
    // The section's own attribute wins over the session's. With inactive on the session and
    // sendrecv on the audio section, the result is sendrecv.
    const auto& own = media.get("direction");
    if (own.isText())
        return std::string(own.text());
    const auto& shared = session.get("direction");
    if (shared.isText())
        return std::string(shared.text());
    return "sendrecv";
}

}  // namespace

// Takes one of two routes. Without a body it makes an offer and sends that in the 200. With an
// offer it first has _processInDialogSdpOffer apply it and build the answer, then lets listeners
// accept or reject, and accepts by itself if none did.
QCoro::Task<> RTCSession::_receiveReinvite(std::shared_ptr<IncomingRequest> request) {
    auto self = shared_from_this();
    sipLogger().d("receiveReinvite()");
    const auto contentType = request->getHeader("Content-Type");
    // Reset for each request. Left over from an earlier re-INVITE without a body, it would make
    // _answerReinvite treat an answer as an offer and put it through _mangleOffer.
    _lateSdp = false;

    if (request->body().empty()) {
        // The peer asks for our offer; its answer comes in the ACK.
        _lateSdp = true;
        std::string offer;
        try {
            auto creation = _createLocalDescription(SdpType::offer, _offerOptions);
            offer = (co_await std::move(creation)).sdp.toStdString();
        } catch (const std::exception&) {
            // The request still needs a final reply if the offer could not be made, except when
            // the call ended during the wait.
            if (_status != RtcSessionState::terminated)
                request->reply(500);
            co_return;
        }
        if (_status == RtcSessionState::terminated)
            co_return;
        // This route emits no EventReInvite, as there is no offer that a listener could judge.
        _answerReinvite(request, std::move(offer));
        co_return;
    }

    // A body without a Content-Type is refused like one of another type, before anything in it is
    // parsed.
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

    bool hasAudio = false;
    bool hasVideo = false;
    // Reads the body again just to tell listeners which media the offer names. By now the offer
    // has been applied and the answer made, so the flags have no effect on either.
    const auto parsed = sdp_transform::parse(request->body(), sdp_transform::silentConsole());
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
    // The callbacks hold the session weakly, so a listener that stores the event does not keep an
    // ended call alive.
    std::weak_ptr<RTCSession> weak = self;
    const std::string answerSdp = answer.sdp.toStdString();
    EventReInvite event{{this}, request, hasAudio, hasVideo, {}, {}};
    event.accept = [weak, request, answerSdp, decided] {
        auto s = weak.lock();
        // The first decision stands: a second accept, or an accept after a successful reject, does
        // nothing.
        if (!s || *decided || s->_status == RtcSessionState::terminated)
            return;
        *decided = true;
        // An error while answering is logged here and does not reach the listener that called
        // accept.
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
        // Marked as decided only if a reply really went out. When _rejectReinvite returns false,
        // the offer still counts as open and is accepted below.
        if (s->_rejectReinvite(*request, 403, std::nullopt, {}))
            *decided = true;
    };
    emit(event);
    // A listener has to decide before emit returns. One that calls reject later finds the offer
    // already accepted, and its call has no effect.
    if (!*decided)
        event.accept();
}

// Sends the 200 for both routes of _receiveReinvite. The text is our offer when _lateSdp is set
// and our answer otherwise.
void RTCSession::_answerReinvite(const std::shared_ptr<IncomingRequest>& request, std::string sdp) {
    std::vector<std::string> headers{"Contact: " + _contact};
    // Runs before the reply, so that a header it puts into the list goes out with the 200.
    _handleSessionTimersInIncomingRequest(*request, headers);
    // Only an offer of ours is adapted. If _mangleOffer gives nothing, the 200 goes out with an
    // empty body text.
    if (_lateSdp)
        sdp = _mangleOffer(sdp).value_or(std::string());
    std::weak_ptr<RTCSession> weak = weak_from_this();
    // The state changes and the timers start only once the 200 has been sent. The callback keeps
    // the request and the text because the timer for the 2xx needs both.
    request->reply(
        200, std::nullopt, &headers, sdp,
        [weak, request, sdp] {
            auto s = weak.lock();
            // Without this test a call that ended while the reply was on its way would be moved
            // from terminated back to waitingForAck.
            if (!s || s->_status == RtcSessionState::terminated)
                return;
            s->_status = RtcSessionState::waitingForAck;
            s->_setInvite2xxTimer(request, sdp);
            s->_setACKTimer();
        },
        [] { sipLogger().e("re-INVITE | the 200 could not be sent"); });
}

// Returns false and sends nothing unless the session is confirmed; this is tested before the code,
// so a bad code goes unnoticed then. In a confirmed session 403 is sent, while 200 or 700 throws,
// as a rejection has to lie between 300 and 699.
bool RTCSession::_rejectReinvite(IncomingRequest& request, int statusCode,
                                 std::optional<std::string> reasonPhrase,
                                 std::vector<std::string> extraHeaders) {
    if (_status != RtcSessionState::confirmed)
        return false;
    if (statusCode < 300 || statusCode > 699)
        throw SipTypeError("Invalid status_code: " + std::to_string(statusCode));
    sipLogger().d("Rejecting with status code: " + std::to_string(statusCode) +
                  ", reason: " + reasonPhrase.value_or(""));
    request.reply(statusCode, reasonPhrase, &extraHeaders);
    return true;
}

// Unlike a re-INVITE, an UPDATE gives listeners no say: they are told, and the offer is answered
// directly. No ACK follows an UPDATE, so the status stays as it is and no timers are started.
QCoro::Task<> RTCSession::_receiveUpdate(std::shared_ptr<IncomingRequest> request) {
    auto self = shared_from_this();
    sipLogger().d("receiveUpdate()");
    const auto contentType = request->getHeader("Content-Type");
    emit(EventUpdate{{this}, request});

    if (!request->body().empty()) {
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
            // Only logged, because _processInDialogSdpOffer has sent its own error reply where it
            // failed on the offer. Another reply here would be a second final one.
            sipLogger().e(std::string("Got error on UPDATE: ") + error.what());
        }
        co_return;
    }

    // No offer: a session refresh.
    std::vector<std::string> headers{"Contact: " + _contact};
    _handleSessionTimersInIncomingRequest(*request, headers);
    request->reply(200, std::nullopt, &headers);
}

// Applies a received offer and returns the answer without sending it. When the offer cannot be
// taken it replies itself, 488 for a bad offer and 500 for an answer that could not be made, and
// then throws. Callers therefore reply only on success.
QCoro::Task<SessionDescription> RTCSession::_processInDialogSdpOffer(
    std::shared_ptr<IncomingRequest> request) {
    auto self = shared_from_this();
    sipLogger().d("_processInDialogSdpOffer()");
    // The received text is kept whole until the end, since the text sections cut from the offer
    // have to be restored from it in the answer.
    const std::string body(request->body());

    bool hold = false;
    bool video = false;
    const auto parsed = sdp_transform::parse(body, sdp_transform::silentConsole());
    if (const auto* media = parsed.find("media"); media && media->isList()) {
        for (const auto& section : media->items()) {
            const auto& type = section.get("type");
            if (type != "audio" && type != "video")
                continue;
            if (type == "video")
                video = true;
            const std::string direction = sectionDirection(parsed, section);
            // In both directions the peer does not want to receive our audio, which is what being
            // on hold by the peer means here.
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
    // Listeners run inside this call and may end the session, hence the status test right after
    // it.
    emit(EventSdp{{this}});
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    // A missing connection and a failed apply are gathered into one error, so that both take the
    // same path of reply, failure report and throw.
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

    // Only a change is reported. A first sendonly offer sets the flag and raises the hold, a
    // repeated one does nothing, and a later sendrecv clears it. The flag is set before the
    // handler runs, so the handler sees the new state.
    if (_remoteHold && !hold) {
        _remoteHold = false;
        _onunhold(Originator::remote);
    } else if (!_remoteHold && hold) {
        _remoteHold = true;
        _onhold(Originator::remote);
    }
    // The hold handlers may end the call as well, and no answer should be created after that.
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");

    try {
        auto creation = _createLocalDescription(SdpType::answer);
        SessionDescription answer = co_await std::move(creation);
        if (_status == RtcSessionState::terminated)
            throw InvalidStateError("terminated");
        answer.sdp =
            QString::fromStdString(withRejectedTextSections(body, answer.sdp.toStdString()));
        // The restored text sections are part of the text returned to the caller, so this is the
        // form that goes to the peer.
        co_return answer;
    } catch (const InvalidStateError&) {
        // Passed on unchanged, so that an ended call is not turned into the failure to create an
        // answer that the next handler reports.
        throw;
    } catch (const std::exception&) {
        if (_status != RtcSessionState::terminated)
            request->reply(500);
        throw SipTypeError("_createLocalDescription() failed");
    }
}

// Removes the text sections from an offer before the peer connection sees it.
// withRejectedTextSections puts them back into the answer as rejected, so the two have to agree on
// which sections are left out.
std::string RTCSession::_sdpOfferToWebRTC(const std::string& sdp) {
    if (sdp.empty())
        return sdp;
    auto session = sdp_transform::parse(sdp, sdp_transform::silentConsole());
    if (auto* media = session.find("media"); media && media->isList()) {
        auto& sections = media->items();
        sections.erase(std::remove_if(sections.begin(), sections.end(),
                                      [](const sdp_transform::Value& section) {
                                          return section.get("type") == "text";
                                      }),
                       sections.end());
    }
    // The result is written anew from the parsed form even if nothing was removed, so it need not
    // match the input byte for byte.
    return sdp_transform::write(session);
}

}  // namespace vennari::sip
