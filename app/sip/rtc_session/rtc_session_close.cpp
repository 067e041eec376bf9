// Call sessions: ending: terminate, the deferred BYE, failure and end reports, and the close
// that releases what the session holds.
#include "app/sip/rtc_session/rtc_session.h"

#include <QUrl>
#include <algorithm>
#include <cctype>
#include <regex>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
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

using rtc_session_support::quoted;

// A code without a known phrase gives an empty string, so callers can build a header text from the
// result without a null check.
std::string phraseOf(int code) {
    return std::string(reasonPhrase(code).value_or(std::string_view()));
}

// Null when the request has no server transaction or one of another type; terminate() then sends
// its BYE at once. Otherwise the result shares ownership, so the transaction stays valid while the
// caller uses it.
std::shared_ptr<TransactionBase> serverTransactionOf(const IncomingRequest& request) {
    auto* transaction = dynamic_cast<TransactionBase*>(request.server_transaction);
    return transaction ? transaction->shared_from_this() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ending

void RTCSession::terminate(TerminateOptions options) {
    // Ending the session closes it and has the user agent destroy its entry, which may drop other
    // references; this one keeps the object valid until the method returns.
    auto self = shared_from_this();
    sipLogger().d("terminate()");
    if (!_ua) {
        sipLogger().w("RTCSession: terminate() ignored, the user agent is gone");
        return;
    }
    // Only the BYE branch reports this cause. A cancelled call is reported as "Canceled" and a
    // refused one as "Rejected", whatever the caller passed.
    const std::string cause = options.cause.value_or("Terminated");
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");
    // The state decides what the far end must be sent: a CANCEL while our INVITE is pending, a
    // final response to an INVITE not yet accepted, a BYE once a 2xx has been exchanged.
    switch (_status) {
        case RtcSessionState::none:
        case RtcSessionState::inviteSent:
        case RtcSessionState::provisionalResponse: {
            // Checked before any state changes, so a throw leaves the session as it was: 199 and
            // 700 are refused, 200 to 699 pass, and no code at all is allowed.
            sipLogger().d("canceling session");
            if (options.status_code && (*options.status_code < 200 || *options.status_code >= 700))
                throw SipTypeError("Invalid status_code: " + std::to_string(*options.status_code));
            // A code of 486 gives "SIP ;cause=486 ;text=" and the quoted phrase. Without a code
            // this stays unset, and _resolveCancelReason puts cause 487 in its place.
            std::optional<std::string> reason;
            if (options.status_code)
                reason = "SIP ;cause=" + std::to_string(*options.status_code) + " ;text=" +
                         quoted(options.reason_phrase.value_or(phraseOf(*options.status_code)));
            // The CANCEL, or the end of a 2xx that crosses it, still has to go out after this
            // session closed.
            if (_status != RtcSessionState::none) {
                // From here on _receiveInviteResponse handles answers as those of a cancelled
                // call. The session holds itself through _keepUntilInviteEnds; a final response, a
                // timeout, a transport error or the timer of _cancelInvite breaks that cycle.
                _inviteCancelled = true;
                _keepUntilInviteEnds = self;
            }
            // SIP allows a CANCEL only after a provisional response. In inviteSent the reason is
            // stored and the first 1xx sends the CANCEL; in none the flag stops
            // _sendInitialRequest before its INVITE leaves.
            if (_status == RtcSessionState::none || _status == RtcSessionState::inviteSent) {
                _isCanceled = true;
                _cancelReason = reason;
            } else {
                _cancelInvite(_resolveCancelReason(reason));
            }
            _status = RtcSessionState::canceled;
            // QCoro tasks start at once and nothing inside _failed has to wait, so the session is
            // already closed and its status terminated when this statement ends. Without a code
            // from the caller, 100 is reported.
            auto failing =
                _failed(Originator::local, nullptr, nullptr, options.status_code.value_or(100),
                        "Canceled", reason.value_or("Canceled by local"));
            break;
        }
        case RtcSessionState::waitingForAnswer:
        case RtcSessionState::answered: {
            sipLogger().d("rejecting session");
            // Only 300 to 699 can refuse an INVITE; a 2xx here would accept the call instead of
            // rejecting it.
            const int code = options.status_code.value_or(480);
            if (code < 300 || code >= 700)
                throw InvalidStateError("Invalid status_code: " + std::to_string(code));
            // Sent before the session closes. If the reply throws, nothing has been reported and
            // the state is unchanged.
            _incomingRequest->reply(code, options.reason_phrase, &options.extraHeaders,
                                    options.body);
            auto failing = _failed(Originator::local, nullptr, nullptr, code, "Rejected",
                                   options.reason_phrase.value_or(""));
            break;
        }
        case RtcSessionState::waitingForAck:
        case RtcSessionState::confirmed: {
            sipLogger().d("terminating session");
            // The caller's phrase wins, then the standard phrase of the code. With neither it
            // stays unset, and the reports below use their own defaults.
            std::optional<std::string> phrase = options.reason_phrase;
            if (!phrase && options.status_code)
                phrase = phraseOf(*options.status_code);
            if (options.status_code && (*options.status_code < 200 || *options.status_code >= 700))
                throw InvalidStateError("Invalid status_code: " +
                                        std::to_string(*options.status_code));
            if (options.status_code)
                options.extraHeaders.push_back(
                    "Reason: SIP ;cause=" + std::to_string(*options.status_code) +
                    "; text=" + quoted(phrase.value_or("")));
            // The called side may not send a BYE until its 2xx is acknowledged or the INVITE's
            // server transaction has ended. A missing or already terminated transaction means
            // there is no ACK left to wait for, so the BYE goes now.
            bool deferred = false;
            if (_status == RtcSessionState::waitingForAck && _direction == Direction::incoming &&
                _incomingRequest) {
                auto transaction = serverTransactionOf(*_incomingRequest);
                deferred = transaction && transaction->state != TransactionState::TERMINATED;
            }
            if (deferred) {
                // Has to come before _ended: it records the dialog in _deferredByeDialog, and
                // _close ends any _dialog that is not recorded there.
                _deferBye(options.extraHeaders, options.body);
                auto ending =
                    _ended(Originator::local, nullptr,
                           ErrorCause{options.status_code.value_or(0), cause, phrase.value_or("")});
            } else {
                try {
                    // The BYE goes before _ended, because closing ends and releases the dialog.
                    sendRequest(SipMethod::BYE,
                                SessionOptions{options.extraHeaders, nullptr, options.body});
                    reportAppEvent("hung up");
                } catch (const TransportClosedError&) {
                    // Reconnecting for this very call: the caller (the call layer) ends the call
                    // on its side and sends this BYE again once the transport is back, so the
                    // session stays as it is.
                    throw;
                } catch (const std::exception& error) {
                    // The transport is down otherwise: the call still
                    // ends here rather than staying half up; the far end ends it by its own timers.
                    sipLogger().e(std::string("BYE not sent: ") + error.what());
                }
                // Reached both after a sent BYE and after a failure that was only logged, so the
                // call is reported as ended either way.
                auto ending = _ended(Originator::local, nullptr,
                                     ErrorCause{options.status_code.value_or(200), cause,
                                                phrase.value_or("Terminated by local")});
            }
            break;
        }
        // A second terminate() on a call being cancelled does nothing. The terminated state has
        // already thrown above.
        case RtcSessionState::inviteReceived:
        case RtcSessionState::canceled:
        case RtcSessionState::terminated:
            break;
    }
}

// Arms two triggers for one BYE, the arrival of the ACK and the end of the INVITE's server
// transaction; whichever comes first sends it.
void RTCSession::_deferBye(std::vector<std::string> extraHeaders, std::optional<std::string> body) {
    auto kept = _dialog;
    if (!kept)
        return;
    _deferredByeDialog = kept;
    // The dialog stays in the user agent's table and keeps its session, so the ACK still finds
    // both after the session has closed.
    kept->_ownerHold = shared_from_this();
    // The lambda is copied into both triggers. A plain bool would give each copy its own flag, and
    // the BYE would go out twice.
    auto sent = std::make_shared<bool>(false);
    auto sendBye = [weakDialog = std::weak_ptr<Dialog>(kept), extraHeaders, body, sent]() {
        if (*sent)
            return;
        *sent = true;
        auto d = weakDialog.lock();
        if (!d)
            return;
        // Holds the session while the links between it and the dialog are cut below. The two own
        // each other through _deferredByeDialog and _ownerHold, so both must be reset or neither
        // is freed.
        auto session = d->_ownerHold;
        try {
            d->sendRequest(SipMethod::BYE, DialogRequestOptions{extraHeaders, nullptr, body});
            reportAppEvent("hung up");
        } catch (const std::exception& error) {
            sipLogger().d(error.what());
        }
        // Runs after a failed BYE too, so the dialog does not stay behind waiting for a second
        // attempt that the flag rules out.
        d->terminate();
        if (session)
            session->_deferredByeDialog.reset();
        d->_ownerHold.reset();
    };
    _requestHandler = [sendBye](const std::shared_ptr<IncomingRequest>& r) {
        if (r->method == SipMethod::ACK)
            sendBye();
    };
    // Covers a far end whose ACK never arrives. The listener holds the transaction weakly, since a
    // strong reference stored in the transaction itself would keep it alive.
    if (auto transaction = serverTransactionOf(*_incomingRequest)) {
        std::weak_ptr<TransactionBase> weak = transaction;
        transaction->on<EventStateChanged>([weak, sendBye](const EventStateChanged&) {
            if (auto t = weak.lock())
                if (t->state == TransactionState::TERMINATED)
                    sendBye();
        });
    }
}

// The check is needed because terminate() throws on a terminated session. On a confirmed call the
// 500 travels in the Reason header of the BYE.
void RTCSession::onDialogError() {
    sipLogger().e("onDialogError()");
    if (_status != RtcSessionState::terminated)
        terminate(TerminateOptions{"Dialog Error", {}, std::nullopt, 500, "Dialog Error"});
}
// Both end the INVITE's transaction when they concern it: no answer will come to release a
// session kept for one, and the cancelling terminate below would keep it again, for good.
void RTCSession::onRequestTimeout() {
    // Resetting _keepUntilInviteEnds may release the last other reference, so the session is held
    // until the method ends.
    auto self = shared_from_this();
    sipLogger().e("onRequestTimeout()");
    _keepUntilInviteEnds.reset();
    if (_status != RtcSessionState::terminated)
        terminate(TerminateOptions{"Request Timeout", {}, std::nullopt, 408, "Request Timeout"});
    _keepUntilInviteEnds.reset();
}
void RTCSession::onTransportError() {
    auto self = shared_from_this();
    sipLogger().e("onTransportError()");
    _keepUntilInviteEnds.reset();
    if (_status != RtcSessionState::terminated)
        terminate(TerminateOptions{"Connection Error", {}, std::nullopt, 500, "Connection Error"});
    _keepUntilInviteEnds.reset();
}

// An empty reason counts as none.
std::string RTCSession::_resolveCancelReason(const std::optional<std::string>& reason) const {
    if (reason && !reason->empty())
        return *reason;
    return "SIP ;cause=487 ;text=" + quoted("Call canceled by user");
}

// Closes the session between two events: handlers of the first still find the connection and
// dialog in place, those of EventCallFailed find everything released. A call whose end is already
// reported emits neither.
QCoro::Task<> RTCSession::_failed(Originator originator, std::shared_ptr<IncomingRequest> req,
                                  std::shared_ptr<IncomingResponse> response,
                                  std::int64_t statusCode, std::string cause,
                                  std::string reasonPhrase) {
    auto self = shared_from_this();
    sipLogger().d("session failed");
    auto reporting = _firstEndReport();
    const bool first = co_await std::move(reporting);
    if (!first)
        co_return;
    const ErrorCause error{statusCode, cause, reasonPhrase};
    {
        EventFailedUnderScore e;
        e.session = this;
        e.cause = error;
        emit(e);
    }
    {
        auto awaited22 = _close();
        co_await std::move(awaited22);
    }
    EventCallFailed e;
    e.session = this;
    e.originator = originator;
    e.cause = error;
    e.request = std::move(req);
    e.response = std::move(response);
    emit(e);
}

QCoro::Task<> RTCSession::_ended(Originator originator, std::shared_ptr<IncomingRequest> req,
                                 ErrorCause cause) {
    auto self = shared_from_this();
    sipLogger().d("session ended");
    auto reporting = _firstEndReport();
    const bool first = co_await std::move(reporting);
    if (!first)
        co_return;
    // Taken before closing, so handlers of EventCallEnded find the end time set.
    _endTime = _clock.now();
    {
        auto awaited24 = _close();
        co_await std::move(awaited24);
    }
    EventCallEnded e;
    e.session = this;
    e.originator = originator;
    e.cause = std::move(cause);
    e.request = std::move(req);
    emit(e);
}

// _failed and _ended share this flag, so a call gets one end report even when both run. A later
// caller gets false, but the session is still closed, which releases one that was only marked
// terminated.
QCoro::Task<bool> RTCSession::_firstEndReport() {
    auto self = shared_from_this();
    if (!_endReported) {
        _endReported = true;
        co_return true;
    }
    auto closing = _close();
    co_await std::move(closing);
    co_return false;
}

QCoro::Task<> RTCSession::_close() {
    auto self = shared_from_this();
    sipLogger().d("close()");
    // A session set to terminated without closing (a late 2xx accepted and ended) still releases
    // everything here; only a second close does nothing.
    if (_closing) {
        _closedCompleter.complete(Nothing{});
        co_return;
    }
    // Set before anything is released, so a nested call caused by the steps below returns at the
    // check above.
    _closing = true;
    _status = RtcSessionState::terminated;
    try {
        // The entry is keyed by this object's address and must not outlive it. The microphone
        // state is worked out again only if there was an entry.
        if (_desktopOutboundSilenceIntent().erase(this) > 0)
            _applyDesktopAggregateMicMute();
        // Cut before the connection closes, so signals raised by the closing no longer reach the
        // session through these links.
        for (auto& link : _connectionLinks)
            QObject::disconnect(link);
        _connectionLinks.clear();
        for (auto& link : _gatheringLinks)
            QObject::disconnect(link);
        _gatheringLinks.clear();
        if (_connection) {
            try {
                _connection->close();
            } catch (const std::exception& error) {
                sipLogger().d(std::string("close() | error closing the RTCPeerConnection: ") +
                              error.what());
            }
            _connection.reset();
            _rtpSenders.clear();
        }
        // Only a stream the session opened itself is disposed; one handed in by the caller is left
        // running.
        if (_localMediaStream && _localMediaStreamLocallyGenerated) {
            sipLogger().d("close() | closing local MediaStream");
            _localMediaStream->dispose();
            _localMediaStream.reset();
        }
        // Descriptions still waiting for candidates will never be used.
        for (auto& op : _pendingDescriptions)
            if (auto o = op.lock())
                o->abandon();
        _pendingDescriptions.clear();
        // _cancelWaitTimer is deliberately absent from this list: it must still fire after the
        // close to release a session whose cancelled INVITE gets no answer.
        clearTimeout(_timers.ackTimer);
        clearTimeout(_timers.expiresTimer);
        clearTimeout(_timers.invite2xxTimer);
        clearTimeout(_timers.userNoAnswerTimer);
        _sessionTimer.cancel();
        // A dialog waiting for its deferred BYE is let go but not ended; _deferBye ends it once
        // the BYE has been tried.
        if (_dialog && _dialog != _deferredByeDialog)
            _dialog->terminate();
        _dialog.reset();
        for (auto& [key, early] : _earlyDialogs)
            early->terminate();
        _earlyDialogs.clear();
        _referSubscribers.clear();
        if (_ua)
            _ua->destroyRTCSession(*this);
    } catch (...) {
        // Completed on failure as well, so whoever waits for the close is not left waiting.
        _closedCompleter.complete(Nothing{});
        throw;
    }
    _closedCompleter.complete(Nothing{});
}

}  // namespace vennari::sip
