// Call sessions: an outgoing call's set-up: the INVITE, its responses, the dialog it makes and
// the 2xx without a usable Contact.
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

using rtc_session_support::parseSdp;
using rtc_session_support::quoted;
using rtc_session_support::semanticsOf;

// The edge every outgoing INVITE goes to: host and port of the configured URL, and the URI
// scheme and transport that match it (sips and wss for the product's secure edge; a plain ws
// edge, as on a loopback test bench, gets sip and ws).
struct Edge {
    std::string host;
    int port;
    std::string scheme;
    std::string transport;
};
Edge edgeOf(const Settings& settings) {
    // Only the scheme ws counts as plain; any other gets sips and wss. A wss URL with host "edge"
    // and no port gives edge, 19306, sips, wss.
    const QUrl url(QString::fromStdString(settings.sip_edge_url));
    const bool plain = url.scheme() == QStringLiteral("ws");
    return {url.host().toStdString(), url.port(19306), plain ? "sip" : "sips",
            plain ? "ws" : "wss"};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Outgoing call set-up

QCoro::Task<> RTCSession::connect(Json target, CallOptions options,
                                  std::function<void(RTCSession&)> initCallback) {
    // This is a plain function, not a coroutine: its checks throw straight at the caller, and only
    // the work in _connect reports through the returned task.
    sipLogger().d("connect()");
    const CallMediaConstraints mediaConstraints = options.mediaConstraints.value_or(
        CallMediaConstraints{CallMediaConstraints::Audio{true, {}}, true});
    // Kept in the session because _handleInvite2xx may need a second offer with the same options
    // after early media.
    _offerOptions = options.offerOptions;

    // A target that is no object, or whose number is absent or not a string, leaves this empty and
    // is refused like an empty number.
    std::string number;
    if (target.is_object())
        if (auto it = target.find("number"); it != target.end() && it->is_string())
            number = it->get<std::string>();
    if (number.empty())
        throw SipTypeError("Must have at least 3 digits");
    if (_status != RtcSessionState::none)
        throw InvalidStateError(statusName(_status));

    const Settings& config = _ua->configuration();
    // The host of the configured account serves as the domain for a target that names none.
    auto uri = normalizeTarget(
        number, config.uri ? std::optional<std::string_view>(config.uri->host()) : std::nullopt);
    if (!uri)
        throw SipTypeError("Invalid target: " + number);
    const Edge edge = edgeOf(config);
    // Any target not already a sips URI is pointed at the edge, keeping only its user part. User
    // 1001 with edge host "edge", port 8443 and wss becomes a sips URI for 1001 at edge, port
    // 8443, with transport=wss.
    if (uri->scheme().rfind("sips", 0) != 0) {
        URI::Params params;
        params.set("transport", std::optional<std::string>(edge.transport));
        uri = URI(edge.scheme, uri->user().value_or(""), edge.host, edge.port, &params);
    }

    std::vector<std::string> extraHeaders = options.extraHeaders;
    // A Route given by the caller replaces the default one. The match is case-sensitive and at the
    // start of the line, so the header has to be spelled "Route:".
    const bool hasRoute =
        std::any_of(extraHeaders.begin(), extraHeaders.end(),
                    [](const std::string& line) { return line.rfind("Route:", 0) == 0; });
    // The lr parameter marks a loose router: the edge forwards the request and the request URI
    // keeps naming the real target.
    if (!hasRoute)
        extraHeaders.push_back("Route: <" + edge.scheme + ":" + edge.host + ":" +
                               std::to_string(edge.port) + ";transport=" + edge.transport + ";lr>");

    // Must come before offerHeader() is called below, so that the wish is known when the header is
    // built.
    if (_sessionTimer.enabled() && options.sessionTimersExpires)
        _sessionTimer.askFor(*options.sessionTimersExpires);

    // Attached before _connect runs, since it starts at once and emits events.
    if (options.eventHandlers)
        addAllEventHandlers(*options.eventHandlers);
    _fromTag = newTag();

    // The anonymous choice belongs to this call only: the user agent's contact keeps its own
    // flag, so later calls (incoming ones too) are not made anonymous by this one.
    _ua->contact.outbound = true;
    // Copied after outbound is set, so this call's contact carries that flag too, while the
    // anonymous flag is changed on the copy alone.
    Contact ours = _ua->contact;
    ours.anonymous = options.anonymous;
    _contact = ours.toString();

    OutgoingRequestParams params;
    params.from_tag = _fromTag;
    // The From header then no longer names the account, so the account's own URI goes along in
    // P-Preferred-Identity.
    if (options.from_uri) {
        params.from_display_name = options.from_display_name.value_or("");
        params.from_uri = URI::parse(*options.from_uri);
        extraHeaders.push_back("P-Preferred-Identity: " + config.uri->toString());
    }
    // Comes after the from_uri block so that the anonymous From wins if both are asked for. The
    // provider still learns the account from P-Preferred-Identity, and "Privacy: id" asks it not
    // to pass that identity on.
    if (options.anonymous) {
        params.from_display_name = "Anonymous";
        params.from_uri = URI("sip", "anonymous", "anonymous.invalid");
        extraHeaders.push_back("P-Preferred-Identity: " + config.uri->toString());
        extraHeaders.push_back("Privacy: id");
    }
    extraHeaders.push_back("Contact: " + _contact);
    // Announced already, although the body stays empty until _sendInitialRequest has created the
    // offer.
    extraHeaders.push_back("Content-Type: application/sdp");
    if (_sessionTimer.enabled())
        extraHeaders.push_back(_sessionTimer.offerHeader());

    // The headers are handed over here, so every addition to extraHeaders has to be made above
    // this line.
    _request = std::make_shared<InitialOutgoingInviteRequest>(uri, _ua, params, &extraHeaders);
    // Call ID and our tag joined: "abc" and "x1" give "abcx1". A dialog's ID in _createDialog
    // starts the same way and adds the far end's tag.
    _id = _request->call_id + *_fromTag;

    // Moved, so options must not be read after this. The constraints are put back with their
    // default filled in, because _connect dereferences them unchecked.
    CallOptions rest = std::move(options);
    rest.mediaConstraints = mediaConstraints;
    return _connect(std::move(target), std::move(rest), std::move(initCallback));
}

// The target is already resolved into _request and goes unused. The rest runs in order:
// connection, init callback, announcement of the session, then media and the INVITE.
QCoro::Task<> RTCSession::_connect(Json, CallOptions options,
                                   std::function<void(RTCSession&)> initCallback) {
    // The coroutine can outlast its caller's reference, so it holds the session itself across the
    // waits.
    auto self = shared_from_this();
    {
        auto awaited1 = _createRTCConnection(options.pcConfig);
        co_await std::move(awaited1);
    }
    _direction = Direction::outgoing;
    // Set before the callback and before the session is announced, so both already see the
    // direction and the remote party.
    _remoteIdentity = std::make_shared<NameAddrHeader>(_request->to);
    if (initCallback)
        initCallback(*this);
    _newRTCSession(Originator::local, nullptr, _request);
    {
        auto awaited2 = _sendInitialRequest(options.pcConfig, *options.mediaConstraints,
                                            _offerOptions.value_or(webrtc::OfferOptions{}),
                                            options.mediaStream);
        co_await std::move(awaited2);
    }
}

QCoro::Task<> RTCSession::_sendInitialRequest(webrtc::Configuration pcConfig,
                                              CallMediaConstraints mediaConstraints,
                                              webrtc::OfferOptions offerOptions,
                                              std::shared_ptr<webrtc::MediaStream> mediaStream) {
    auto self = shared_from_this();
    // The session owns the sender that gets these handlers. Strong captures would close a cycle
    // and neither would be freed.
    std::weak_ptr<RTCSession> weak = self;
    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventOnRequestTimeout>([weak](const EventOnRequestTimeout&) {
        if (auto s = weak.lock())
            s->onRequestTimeout();
    });
    handlers->on<EventOnTransportError>([weak](const EventOnTransportError&) {
        if (auto s = weak.lock())
            s->onTransportError();
    });
    // Authentication makes the sender continue with another request. Taking it over keeps later
    // uses of _request, such as the target in _hangUpWithoutContact, on the INVITE really sent.
    handlers->on<EventOnAuthenticated>([weak](const EventOnAuthenticated&) {
        if (auto s = weak.lock())
            if (s->_inviteSender)
                s->_request = s->_inviteSender->request;
    });
    handlers->on<EventOnReceiveResponse>([weak](const EventOnReceiveResponse& e) {
        if (auto s = weak.lock())
            s->_receiveInviteResponse(e.response);
    });
    // Only created here. The INVITE goes out further down, once the offer is in its body.
    _inviteSender = RequestSender::create(_ua, _request, handlers);

    const std::string semantics = semanticsOf(pcConfig);
    // A stream from the caller is used as it is. With none given and neither audio nor video asked
    // for, it stays null and no track is added.
    std::shared_ptr<webrtc::MediaStream> stream = mediaStream;
    if (!stream) {
        if (mediaConstraints.asksAudio() || mediaConstraints.asksVideo()) {
            // Makes _close dispose of the stream, since nobody else owns it.
            _localMediaStreamLocallyGenerated = true;
            // C++ forbids co_await inside a catch block, so the error is stored there and handled
            // after it. The other failure variables in this code exist for the same reason.
            std::exception_ptr failure;
            try {
                // This client sends audio only: a camera is never opened, whatever was asked.
                auto constraints = mediaConstraints.capture();
                constraints.video = false;
                {
                    auto awaited3 = _ua->webrtcPlatform()->mediaDevices().getUserMedia(constraints);
                    stream = co_await std::move(awaited3);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // The call ended while the microphone was being requested. Its end has been dealt
                // with already, so only the exception goes to the caller.
                if (_status == RtcSessionState::terminated)
                    throw InvalidStateError("terminated");
                // Rethrown just to read its text; an exception of a foreign type keeps "unknown".
                std::string what = "unknown";
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    what = error.what();
                } catch (...) {
                }
                {
                    auto awaited4 = _failed(Originator::local, nullptr, nullptr, 500,
                                            "User Denied Media Access", "User Denied Media Access");
                    co_await std::move(awaited4);
                }
                sipLogger().e("emit \"getusermediafailed\" [error:" + what + "]");
                // Comes after the failure report, so listeners hear that the call failed before
                // they hear why. The original exception then goes on to the caller of connect().
                EventGetUserMediaFailed e;
                e.session = this;
                emit(e);
                std::rethrow_exception(failure);
            }
            emit(EventCallStream{{this}, Originator::local, stream});
        }
    } else {
        emit(EventCallStream{{this}, Originator::local, stream});
    }

    // Checked again after the wait: _close has reset _connection by then, and adding a track would
    // dereference null.
    if (_status == RtcSessionState::terminated)
        throw InvalidStateError("terminated");
    _localMediaStream = stream;
    if (stream) {
        // Both known semantics add the tracks in the same way and differ only in the log. Any
        // other value throws before an INVITE exists.
        if (semantics == "unified-plan") {
            for (const auto& track : stream->tracks()) {
                _rtpSenders.push_back(_connection->addTrack(track, stream));
                Log::d("RTCSession: initial-request sender track bound — " +
                       track->kind().toStdString() + " id=" + track->id().toStdString() +
                       " stream=" + stream->id().toStdString() + " (locallyGenerated=" +
                       (_localMediaStreamLocallyGenerated ? "true" : "false") + ")");
            }
        } else if (semantics == "plan-b") {
            for (const auto& track : stream->tracks())
                _rtpSenders.push_back(_connection->addTrack(track, stream));
        } else {
            sipLogger().e("Unkown sdp semantics " + semantics);
            throw NotReadyError("Unkown sdp semantics " + semantics);
        }
    }

    _connecting();

    std::optional<std::string> failure;
    try {
        auto awaited5 = _createLocalDescription(SdpType::offer, offerOptions);
        auto offer = co_await std::move(awaited5);
        // A terminate() during the offer's creation had no INVITE to cancel and only set the flag.
        // Throwing here keeps the INVITE from going out, and the check of _endReported below
        // prevents a second report.
        if (_isCanceled || _status == RtcSessionState::terminated)
            throw InvalidStateError("terminated");
        _request->body = offer.sdp.toStdString();
        // Changed before the event and the send. A handler that ends the call during EventSending
        // then takes the path of a stored CANCEL, and a response finds a state in which it is
        // accepted.
        _status = RtcSessionState::inviteSent;
        EventSending e;
        e.session = this;
        e.request = _request;
        emit(e);
        _inviteSender->send();
        reportAppEvent("calling " + _request->ruri.scheme() + ":" +
                       _request->ruri.user().value_or(""));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        sipLogger().e(*failure);
        // A call ended meanwhile (cancelled before the offer existed) has been reported already.
        if (!_endReported) {
            auto awaited6 = _failed(Originator::local, nullptr, nullptr, 500, "WebRTC Error",
                                    "Can't create local SDP");
            co_await std::move(awaited6);
        }
    }
}

void RTCSession::_cancelInvite(const std::string& reason) {
    // A far end that never answers the cancelled INVITE would keep this session for good: its
    // answer is waited for as long as the INVITE's transaction may last (64 T1).
    std::weak_ptr<RTCSession> weak = weak_from_this();
    // Each further 1xx on a call cancelled before its first response comes through here again, so
    // the old timer is replaced instead of a second one running beside it.
    clearTimeout(_cancelWaitTimer);
    _cancelWaitTimer = setTimeout(
        _clock,
        [weak] {
            if (auto s = weak.lock())
                s->_keepUntilInviteEnds.reset();
        },
        vennari::sip::SIPTimers::TIMER_B);
    // The re-authenticated INVITE is a copy without the cancel hook: cancel through the
    // sender's current transaction, which is the one proceeding.
    if (_inviteSender)
        if (auto* transaction =
                dynamic_cast<CancellableTransaction*>(_inviteSender->clientTransaction.get())) {
            transaction->cancel(reason);
            return;
        }
    // Used when the sender has no transaction yet or its transaction cannot be cancelled.
    if (auto* initial = dynamic_cast<InitialOutgoingInviteRequest*>(_request.get()))
        initial->cancel(reason);
}

// The order of the checks matters. A 2xx for an existing dialog comes first, because the confirmed
// state would otherwise drop it as late; then answers to a cancelled call; and only then the
// normal course by status code.
void RTCSession::_receiveInviteResponse(const std::shared_ptr<IncomingResponse>& response) {
    // Releasing _keepUntilInviteEnds below may drop the last other reference to a cancelled
    // session.
    auto self = shared_from_this();
    sipLogger().d("receiveInviteResponse()  current state: " + statusName(_status));
    if (!response) {
        sipLogger().d("No response received");
        return;
    }
    const auto code = response->status_code.value_or(0);
    if (_dialog && code >= 200 && code <= 299) {
        if (_dialog->_id.call_id.empty()) {
            sipLogger().d("Dialog or dialog ID is null during response handling");
            return;
        }
        // The same call ID and both tags mean the far end repeats its 2xx because the ACK was
        // lost, so the ACK is sent again. We are the caller, so our own tag is the one in From. A
        // different To tag means another device answered.
        if (response->call_id.value_or("") == _dialog->_id.call_id &&
            response->from_tag.value_or("") == _dialog->_id.local_tag &&
            response->to_tag.value_or("") == _dialog->_id.remote_tag) {
            _dialog->sendRequest(SipMethod::ACK);
            return;
        }
        // A 2xx of another fork: acknowledge it and hang that leg up at once.
        try {
            auto fork = Dialog::create(*this, *response, "UAC");
            fork->sendRequest(SipMethod::ACK);
            fork->sendRequest(SipMethod::BYE);
            fork->terminate();
        } catch (const std::exception& error) {
            sipLogger().d(error.what());
        }
        return;
    }

    // With the CANCEL already sent, a 180 changes nothing; with one still held back, it releases
    // the CANCEL. A 487 only ends the wait, and a 200 that crossed the CANCEL has to be
    // acknowledged and hung up.
    if (_isCanceled || _inviteCancelled) {
        if (code >= 100 && code < 200) {
            // A CANCEL that waited for the first provisional response goes now.
            if (_isCanceled)
                _cancelInvite(_resolveCancelReason(_cancelReason));
        } else if (code >= 200 && code < 299) {
            _acceptAndTerminate(*response);
        }
        // A final response ends the INVITE, so the session no longer has to keep itself alive.
        if (code >= 200)
            _keepUntilInviteEnds.reset();
        return;
    }

    // Drops answers that come late, for instance to a session that has already ended.
    if (_status != RtcSessionState::inviteSent && _status != RtcSessionState::provisionalResponse)
        return;

    // A 100 comes from the next hop and says nothing about the called party, so no progress is
    // reported. It still allows a CANCEL, which is why the state changes.
    if (code == 100) {
        _status = RtcSessionState::provisionalResponse;
        return;
    }
    if (code > 100 && code < 200) {
        // Without the far end's tag the response cannot be assigned to an early dialog.
        if (!response->to_tag || response->to_tag->empty()) {
            sipLogger().d("1xx response received without to tag");
            return;
        }
        // A failure has already been reported inside _createDialog. A 1xx without a Contact makes
        // no dialog but still counts as progress.
        if (response->hasHeader("contact") && !_createDialog(*response, "UAC", true))
            return;
        _status = RtcSessionState::provisionalResponse;
        _progress(Originator::remote, response, code, _hasValidSDP(parseSdp(response->body())));
        // The task is not awaited; a QCoro coroutine runs on after its task object is gone, and
        // _applyEarlyAnswer holds the session meanwhile.
        if (!response->body().empty())
            auto early = _applyEarlyAnswer(response);
        return;
    }
    if (code >= 200 && code < 300) {
        // The INVITE carried our offer, so a 2xx without a body leaves it unanswered. The far end
        // considers the call up and needs an ACK and a BYE first; _failed comes second because
        // closing would end the dialog those two use.
        if (response->body().empty()) {
            _acceptAndTerminate(*response, 400, "Missing SDP");
            auto failing = _failed(Originator::remote, nullptr, response, 400,
                                   "Bad Media Description", "Missing SDP");
            return;
        }
        auto confirming = _handleInvite2xx(response);
        return;
    }
    // Everything from 300 up ends the call, redirections included: a 302 is reported as a failure
    // and not followed.
    auto failing = _failed(Originator::remote, nullptr, response, code,
                           std::string(sipErrorCause(static_cast<int>(code))),
                           response->reason_phrase.value_or(""));
}

QCoro::Task<> RTCSession::_applyEarlyAnswer(std::shared_ptr<IncomingResponse> response) {
    auto self = shared_from_this();
    emit(EventSdp{{this}});
    auto applying = _trySetRemoteDescription(SdpType::answer, std::string(response->body()));
    const auto failure = co_await std::move(applying);
    // The error is only passed on. Unlike a bad answer in the final 2xx, it does not end the call
    // here.
    if (failure)
        _setRemoteDescriptionFailed(*failure);
}

QCoro::Task<> RTCSession::_handleInvite2xx(std::shared_ptr<IncomingResponse> response) {
    auto self = shared_from_this();
    if (!_createDialog(*response, "UAC")) {  // reported as failed there
        _hangUpWithoutContact(*response, {"Reason: SIP ;cause=400; text=\"Invalid Contact\""});
        _status = RtcSessionState::terminated;
        co_return;
    }
    // Set before the waits below, so a terminate() during them takes the BYE branch, as for any
    // established call.
    _status = RtcSessionState::confirmed;
    {
        EventSdp e;
        e.session = this;
        emit(e);
    }
    if (!_connection) {
        sipLogger().d("Connection is null during response handling");
        // The leg is ended before the report, since _failed closes the session and with it the
        // dialog.
        _acceptAndTerminate(*response, 500, "WebRTC Error");
        {
            auto awaited8 = _failed(Originator::local, nullptr, response, 500, "WebRTC Error",
                                    "WebRTC connection is null");
            co_await std::move(awaited8);
        }
        co_return;
    }
    const auto signaling = _connection->signalingState();
    if (signaling == webrtc::SignalingState::Stable) {
        // Early media left the connection stable: a fresh local offer lets the final answer apply.
        // (With the offer still pending, the answer belongs to the offer already set.)
        std::optional<std::string> failure;
        try {
            // A local share keeps the connection alive across both waits even if the session
            // closes and resets its own.
            auto pc = _connection;
            auto awaited9 = pc->createOffer(_offerOptions.value_or(webrtc::OfferOptions{}));
            auto offer = co_await std::move(awaited9);
            {
                auto awaited10 = pc->setLocalDescription(offer);
                co_await std::move(awaited10);
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            _acceptAndTerminate(*response, 500, *failure);
            {
                auto awaited11 = _failed(Originator::local, nullptr, response, 500, "WebRTC Error",
                                         "Can't create offer " + *failure);
                co_await std::move(awaited11);
            }
        }
    }
    std::optional<std::string> failure;
    try {
        {
            auto awaited12 = _setRemoteDescription(SdpType::answer, std::string(response->body()));
            co_await std::move(awaited12);
        }
        // The call was ended during the wait. Closing has reset _dialog, so the ACK below would
        // dereference null.
        if (_status == RtcSessionState::terminated)
            co_return;
        // The session timers take their values from the response, the call is reported as
        // accepted, and only after the ACK has been sent is it reported as confirmed. An exception
        // from any of these steps leads to the failure path below.
        _handleSessionTimersInIncomingResponse(*response);
        _accepted(Originator::remote, response);
        auto ack = _dialog->sendRequest(SipMethod::ACK);
        _confirmed(Originator::local, nullptr, ack);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        // A 2xx can no longer be refused, so the 488 travels as the Reason of a BYE after the ACK.
        // The error text is passed on last, after the call has been reported as failed.
        _acceptAndTerminate(*response, 488, "Not Acceptable Here");
        {
            auto awaited13 = _failed(Originator::remote, nullptr, response, 488,
                                     "Bad Media Description", "Not Acceptable Here");
            co_await std::move(awaited13);
        }
        _setRemoteDescriptionFailed(*failure);
    }
}

bool RTCSession::_createDialog(IncomingMessage& message, const std::string& type, bool early) {
    // Which tag is ours depends on the side: the called side (UAS) put its tag in To, the calling
    // side (UAC) in From.
    const std::string localTag =
        type == "UAS" ? message.to_tag.value_or("") : message.from_tag.value_or("");
    const std::string remoteTag =
        type == "UAS" ? message.from_tag.value_or("") : message.to_tag.value_or("");
    // A 180 and a 200 from the same device give the same ID: call ID "c1", our tag "a" and its tag
    // "b" make "c1ab". That is how the final answer finds its early dialog, while another device
    // gets an ID of its own.
    const std::string dialogId = std::string(message.call_id.value_or("")) + localTag + remoteTag;
    // A dialog that cannot be made fails the session, naming which one it was.
    auto made = [this](const char* failure, const auto& create) {
        try {
            create();
        } catch (const std::exception& error) {
            sipLogger().d(error.what());
            auto failing =
                _failed(Originator::remote, nullptr, nullptr, 500, "Internal Error", failure);
            return false;
        }
        return true;
    };
    if (early) {
        // A repeated 1xx from the same device keeps the dialog it already has.
        if (_earlyDialogs.count(dialogId))
            return true;
        return made("Can't create Early Dialog", [&] {
            _earlyDialogs[dialogId] = Dialog::create(*this, message, type, Dialog::STATUS_EARLY);
        });
    }
    _fromTag = message.from_tag;
    _toTag = message.to_tag;
    // The early dialog is promoted, not replaced. It leaves the map so that _close does not end it
    // a second time as an early one; those of other devices stay until the close.
    if (auto it = _earlyDialogs.find(dialogId); it != _earlyDialogs.end()) {
        it->second->update(message, type);
        _dialog = it->second;
        _earlyDialogs.erase(it);
        return true;
    }
    return made("Can't create Confirmed Dialog",
                [&] { _dialog = Dialog::create(*this, message, type); });
}

void RTCSession::_acceptAndTerminate(IncomingMessage& response, std::optional<int> statusCode,
                                     std::optional<std::string> reasonPhrase) {
    // Answers a 2xx that cannot be used with an ACK and then a BYE. It reports nothing and does
    // not release the session; a caller that needs this calls _failed afterwards.
    sipLogger().d("acceptAndTerminate() status_code: " +
                  (statusCode ? std::to_string(*statusCode) : std::string("null")) +
                  " reason: " + reasonPhrase.value_or("null"));
    std::vector<std::string> extra;
    if (statusCode)
        extra.push_back("Reason: SIP ;cause=" + std::to_string(*statusCode) +
                        "; text=" + quoted(reasonPhrase.value_or("")));
    if (!_dialog) {
        // Failing here must not report the call twice: the caller reports it.
        const bool reported = _endReported;
        // With the flag set, a failing _createDialog still closes the session but emits no event.
        // Restoring the old value lets the caller's own _failed count as the first report.
        _endReported = true;
        const bool created = _createDialog(response, "UAC");
        _endReported = reported;
        if (!created) {
            _hangUpWithoutContact(response, extra);
            _status = RtcSessionState::terminated;
            return;
        }
    }
    // A share of its own keeps the dialog valid even if _dialog is reset while the two requests go
    // out.
    auto kept = _dialog;
    try {
        kept->sendRequest(SipMethod::ACK);
        kept->sendRequest(SipMethod::BYE, DialogRequestOptions{extra, nullptr, std::nullopt});
    } catch (const std::exception& error) {
        sipLogger().d(error.what());
    }
    // A session that closed before this 2xx (it crossed our CANCEL) made this dialog after its
    // close, which no later close will end.
    if (_closing) {
        kept->terminate();
        _dialog.reset();
    }
    // Only the status changes. _closing stays as it was, so a following _failed still does the
    // full release in _close.
    _status = RtcSessionState::terminated;
}

// A 2xx whose Contact is no SIP target still made a dialog at the far end: its ACK and BYE go
// where the INVITE went, through the same route.
void RTCSession::_hangUpWithoutContact(IncomingMessage& response,
                                       const std::vector<std::string>& extra) {
    // Integer division picks the class: 202 / 100 is 2, 302 / 100 is 3. Without a 2xx and a To tag
    // the far end has no dialog to hang up, and without _request there is no target to send to.
    if (!_request || !response.isResponse() || response.status_code.value_or(0) / 100 != 2 ||
        !response.to_tag || response.to_tag->empty())
        return;
    try {
        // This dialog is never stored in the session, so it has to be ended here; no close would
        // reach it.
        auto leg = Dialog::createToHangUp(*this, response, _request->ruri);
        leg->sendRequest(SipMethod::ACK);
        leg->sendRequest(SipMethod::BYE, DialogRequestOptions{extra, nullptr, std::nullopt});
        leg->terminate();
    } catch (const std::exception& error) {
        sipLogger().d(std::string("2xx without a usable Contact not ended: ") + error.what());
    }
}

// True only for a parsed description with at least one media section. A missing description and
// one with session lines alone both give false.
bool RTCSession::_hasValidSDP(const std::optional<sdp_transform::Value>& sdp) {
    if (!sdp)
        return false;
    const auto* media = sdp->find("media");
    return media && media->isList() && media->size() > 0;
}

}  // namespace vennari::sip
