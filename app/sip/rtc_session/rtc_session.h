// One call leg: an INVITE session (RFC 3261) bound to one WebRTC peer connection. The session
// raises every call event on itself (it is an EventManager); the call layer listens there and
// drives it through answer, terminate and the in-call operations.
//
// Lifetime: held by shared_ptr (the user agent's session table from announcement until close,
// the call layer as long as it likes). Every asynchronous step keeps the session alive with a
// shared_ptr of its own and re-checks `status` after each wait. One event loop, no locks.
// A session held after its user agent is destroyed is inert: ~UA ends it locally (no event, no
// message) and it never reaches the user agent again.
//
// The implementation is split by verb, each file defining the members of one concern:
//   rtc_session.cpp                  construction, state and its events, in-dialog dispatch
//   rtc_session_connect.cpp          an outgoing call's set-up
//   rtc_session_accept.cpp           an incoming call and its answer
//   rtc_session_close.cpp            ending: terminate, failure and end reports, close
//   rtc_session_hold.cpp             hold and unhold
//   rtc_session_reoffer.cpp          re-offers: re-INVITE, UPDATE, renegotiation
//   rtc_session_incoming_reoffer.cpp a received re-INVITE or UPDATE
//   rtc_session_timers.cpp           session timers (RFC 4028), over session_timer.h
//   rtc_session_ice_recovery.cpp     ICE restart and media recovery
//   rtc_session_descriptions.cpp     the peer connection and the descriptions
//   rtc_session_media.cpp            audio devices, tracks, mute and statistics
//   rtc_session_transfer.cpp         REFER, NOTIFY, DTMF, INFO (helpers in rtc_session/)
// What several of them share is in rtc_session_support.h.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/sip/dialog/dialog.h"
#include "app/sip/event_manager/event_manager.h"
#include "app/sip/event_manager/events.h"
#include "app/sip/rtc_session/call_media_constraints.h"
#include "app/sip/rtc_session/session_timer.h"
#include "app/sip/sdp_transform/sdp_value.h"
#include "app/sip/syntax/enums.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/outgoing_request.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/timers/timers.h"
#include "platform/live_objects/live_objects.h"
#include "platform/webrtc/media_stream.h"
#include "platform/webrtc/peer_connection.h"
#include "platform/webrtc/webrtc_types.h"

namespace vennari::sip {

class UA;
class RTCSession;
class ReferSubscriber;
class RequestSender;

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// Enumerations and errors of call sessions
// ---------------------------------------------------------------------------------------------

enum class RtcSessionState {
    none,
    inviteSent,
    provisionalResponse,
    inviteReceived,
    waitingForAnswer,
    answered,
    waitingForAck,
    canceled,
    terminated,
    confirmed
};
// "none", "inviteSent", ... (the detail of InvalidStateError); toString adds the enum name.
std::string statusName(RtcSessionState state);
std::string toString(RtcSessionState state);  // "RtcSessionState.confirmed"
std::string toString(Originator originator);  // "Originator.remote"
std::string toString(Direction direction);    // "Direction.incoming"
bool isInProgress(RtcSessionState state);
bool isEstablished(RtcSessionState state);
bool isEnded(RtcSessionState state);

enum class SdpType { offer, answer };
enum class DtmfMode { INFO, RFC2833 };

class NotSupportedError : public ErrorImpl {
public:
    explicit NotSupportedError(const std::string& message)
        : ErrorImpl(3, "NOT_SUPPORTED_ERROR", message) {}
};
class NotReadyError : public ErrorImpl {
public:
    explicit NotReadyError(const std::string& message) : ErrorImpl(4, "NOT_READY_ERROR", message) {}
};

// ---------------------------------------------------------------------------------------------
// A one-shot result that coroutines can await (the session's closed signal, the ICE wait).
// complete() resumes the waiters inline, in the order they started waiting.
// ---------------------------------------------------------------------------------------------

template <class T>
class Completion {
public:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    bool isCompleted() const { return _state->value.has_value(); }
    void complete(T value) {
        if (_state->value)
            return;
        _state->value = std::move(value);
        auto waiters = std::move(_state->waiters);
        _state->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }
    const std::optional<T>& value() const { return _state->value; }
    bool sameAs(const Completion& other) const { return _state == other._state; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() { return *state->value; }
    };
    // Await a copy of the completion: the shared state outlives the object it came from.
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};
struct Nothing {};

// ---------------------------------------------------------------------------------------------
// Call events, raised on the session (and some on an operation's own handler table)
// ---------------------------------------------------------------------------------------------

struct CallEvent {
    RTCSession* session = nullptr;
    // The session's id, none without a session.
    std::optional<std::string> id() const;
};

struct EventCallConnecting : CallEvent {};
struct EventCallProgress : CallEvent {
    Originator originator = Originator::remote;
    std::shared_ptr<IncomingResponse> response;  // none for a provisional response sent here
    ErrorCause cause;
};
struct EventCallAccepted : CallEvent {
    Originator originator = Originator::remote;
    std::shared_ptr<IncomingResponse> response;
};
struct EventCallConfirmed : CallEvent {
    Originator originator = Originator::remote;
    std::shared_ptr<IncomingRequest> ack;      // received ACK
    std::shared_ptr<OutgoingRequest> sentAck;  // ACK sent here
};
struct EventCallEnded : CallEvent {
    Originator originator = Originator::remote;
    ErrorCause cause;
    std::shared_ptr<IncomingRequest> request;  // the BYE when received
};
struct EventCallFailed : CallEvent {
    std::shared_ptr<IncomingResponse> response;
    Originator originator = Originator::remote;
    ErrorCause cause;
    std::shared_ptr<IncomingRequest> request;
};
struct EventCallHold : CallEvent {
    Originator originator = Originator::local;
};
struct EventCallUnhold : CallEvent {
    Originator originator = Originator::local;
};
struct EventCallMuted : CallEvent {
    bool audio = false;
    bool video = false;
};
struct EventCallUnmuted : CallEvent {
    bool audio = false;
    bool video = false;
};
struct EventCallStream : CallEvent {
    Originator originator = Originator::local;
    std::shared_ptr<webrtc::MediaStream> stream;
};
struct CallOptions;
struct EventCallRefer : CallEvent {
    std::string target;
    // Starts the referred call; the callback is connect's initialisation callback.
    std::function<bool(std::function<void(RTCSession&)> initCallback, CallOptions options)> accept;
    std::function<void()> reject;
};
struct EventReInvite : CallEvent {
    std::shared_ptr<IncomingRequest> request;
    bool hasAudio = false;
    bool hasVideo = false;
    std::function<void()> accept;
    std::function<void()> reject;
};
// An event about one received request. Listeners are found by the event's type, so each
// event gets its own tag.
template <class Tag>
struct RequestEvent : CallEvent {
    std::shared_ptr<IncomingRequest> request;
};
using EventUpdate = RequestEvent<struct UpdateTag>;
using EventNewInfo = RequestEvent<struct NewInfoTag>;
// A DTMF tone: one sent here (originator local, no request) or a DTMF INFO received (originator
// remote, with that INFO). The request is either there or not: it never holds a null pointer.
struct EventNewDTMF : CallEvent {
    Originator originator = Originator::remote;
    std::optional<std::shared_ptr<IncomingRequest>> request;
};
using EventReplaces = RequestEvent<struct ReplacesTag>;
struct EventSending : CallEvent {
    std::shared_ptr<OutgoingRequest> request;
};
struct EventSdp : CallEvent {};
struct EventIceCandidate : CallEvent {};
struct EventPeerConnection : CallEvent {};
struct EventGetUserMediaFailed : CallEvent {};
struct EventCreateOfferFailed : CallEvent {};
struct EventCreateAnswerFialed : CallEvent {};
struct EventSetLocalDescriptionFailed : CallEvent {};
struct EventSetRemoteDescriptionFailed : CallEvent {};
struct EventFailedUnderScore : CallEvent {
    ErrorCause cause;
};
struct EventSucceeded : CallEvent {
    std::shared_ptr<IncomingResponse> response;
};
struct EventOnFialed : CallEvent {};
using EventReferTrying = RequestEvent<struct ReferTryingTag>;
using EventReferProgress = RequestEvent<struct ReferProgressTag>;
using EventReferAccepted = RequestEvent<struct ReferAcceptedTag>;
using EventReferFailed = RequestEvent<struct ReferFailedTag>;
struct EventReferRequestSucceeded : CallEvent {};
struct EventReferRequestFailed : CallEvent {};

// ---------------------------------------------------------------------------------------------
// Option records (the string-keyed option maps of the call layer, typed)
// ---------------------------------------------------------------------------------------------

// connect (outgoing call), also the options a REFER's accept passes on.
struct CallOptions {
    std::shared_ptr<EventManager> eventHandlers;  // every listener is added to the session
    std::vector<std::string> extraHeaders;
    std::optional<CallMediaConstraints> mediaConstraints;  // audio and video on when none
    std::shared_ptr<webrtc::MediaStream> mediaStream;
    webrtc::Configuration pcConfig;
    webrtc::OfferOptions offerOptions;           // of the call's offers, re-offers included
    std::optional<double> sessionTimersExpires;  // seconds
    bool anonymous = false;
    std::optional<std::string> from_uri;
    std::optional<std::string> from_display_name;
    // Kept on the session by UA::call for the call layer.
    std::optional<bool> isAttemptingTransfer;
    std::optional<bool> isAttemptingBlindTransfer;
    std::optional<bool> add2Call;
};

struct AnswerOptions {
    std::vector<std::string> extraHeaders;
    CallMediaConstraints mediaConstraints;  // an absent side is taken from the offer
    std::shared_ptr<webrtc::MediaStream> mediaStream;
    webrtc::Configuration pcConfig;
    // Of the call's later re-offers; the defaults when none.
    std::optional<webrtc::OfferOptions> offerOptions;
};

struct TerminateOptions {
    std::optional<std::string> cause;  // "Terminated" when absent
    std::vector<std::string> extraHeaders;
    std::optional<std::string> body;
    std::optional<int> status_code;
    std::optional<std::string> reason_phrase;
};

// The pacing of DTMF tones in milliseconds; an absent value takes its default.
struct DtmfOptions {
    std::optional<int> duration;      // 100, limited to 70..6000
    std::optional<int> interToneGap;  // 500, at least 50
    std::optional<int> sendInterval;  // duration + interToneGap as passed in, before the limits
    // Reads the keys "duration", "interToneGap" and "sendInterval" (absent or null: default).
    // Throws SipTypeError for a value that is not a number.
    static DtmfOptions fromJson(const Json& values);
};

// The peer connection's configuration read from its map: what webrtc::Configuration reads, and
// "localAddresses", the addresses ICE may gather on (all when none). For callers holding a map.
webrtc::Configuration connectionConfiguration(const Json& pcConfig);

// The dialog a REFER asks its target to replace, with the tags as the target knows them.
struct ReferReplaces {
    std::string call_id;
    std::string to_tag;
    std::string from_tag;
};

// The options of in-call operations (hold, unhold, re-offers, renegotiation, REFER, DTMF).
struct SessionOptions {
    std::vector<std::string> extraHeaders;
    std::shared_ptr<EventManager> eventHandlers;
    std::optional<std::string> body;
    DtmfOptions dtmf;
    std::optional<ReferReplaces> replaces;
    // Hold and unhold: re-offer with an UPDATE; a conference leg's unhold re-offers with media.
    bool useUpdate = false;
    bool forConference = false;
    // Re-offers: the UPDATE carries an offer; the media re-INVITE is an unhold's.
    bool sdpOffer = false;
    bool forUnhold = false;
    // The re-offer's offer options (else the call's own), and the media re-INVITE's media
    // constraints ({"audio": true} when none) and connection configuration.
    std::optional<webrtc::OfferOptions> offerOptions;
    std::optional<CallMediaConstraints> mediaConstraints;
    std::optional<webrtc::Configuration> pcConfig;
};

// A step applied to a created description before it is set locally.
using OfferModifier =
    std::function<QCoro::Task<webrtc::SessionDescription>(webrtc::SessionDescription)>;

// ---------------------------------------------------------------------------------------------
// The session
// ---------------------------------------------------------------------------------------------

class RTCSession : public EventManager, public std::enable_shared_from_this<RTCSession> {
public:
    // The four SIP timers of the answering side.
    struct SIPTimers {
        TimerHandle ackTimer;
        TimerHandle expiresTimer;
        TimerHandle invite2xxTimer;
        TimerHandle userNoAnswerTimer;
    };
    struct HoldStatus {
        bool local = false;
        bool remote = false;
    };
    struct MuteStatus {
        bool audio = false;
        bool video = false;
    };
    static std::shared_ptr<RTCSession> create(UA& ua);
    explicit RTCSession(UA& ua);  // use create(): asynchronous steps need shared_from_this
    ~RTCSession() override;
    // Outgoing call. The checks of the target and the status throw at once (SipTypeError "Must
    // have at least 3 digits", "Invalid target: ...", InvalidStateError); the task completes once
    // the INVITE went to the request sender, or fails with NotReadyError or the capture error.
    // Dropping the task lets the set-up run on.
    QCoro::Task<> connect(Json target, CallOptions options = {},
                          std::function<void(RTCSession&)> initCallback = {});
    // A received INVITE outside a dialog (called by the user agent). Synchronous.
    void init_incoming(const std::shared_ptr<IncomingRequest>& request,
                       std::function<void(RTCSession&)> initCallback = {});
    // Direction and status are checked at once (NotSupportedError, InvalidStateError); the task
    // completes when the 200 went to the transaction, or fails with InvalidStateError,
    // NotReadyError or SipTypeError.
    QCoro::Task<> answer(AnswerOptions options = {});
    // Hangs up, cancels or rejects by status; returns at once (the end is reported later).
    // Throws TransportClosedError, leaving the session as it is, when the BYE cannot go out
    // because the transport is reconnecting for the call.
    void terminate(TerminateOptions options = {});
    // An in-dialog request through `dialog`. Throws InvalidStateError without a dialog or once
    // terminated. Outcome on options.eventHandlers (EventOnSuccessResponse, ...).
    std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                 const SessionOptions& options = {});
    // Waits (at most 5 s) for ICE connected/completed; false on no connection, time-out, failed
    // or a newer wait.
    QCoro::Task<bool> waitForIceConnected();
    bool hold(const SessionOptions& options);
    bool unhold(const SessionOptions& options, std::function<void()> done);
    HoldStatus isOnHold() const { return {_localHold, _remoteHold}; }
    void mute();
    void unmute();
    MuteStatus isMuted() const { return {_audioMuted, _videoMuted}; }
    // Renegotiation, ICE restart, media recovery.
    bool renegotiate(bool iceRestart, const SessionOptions& options = {},
                     std::function<void(std::shared_ptr<IncomingResponse>)> done = {});
    QCoro::Task<> iceRestart();
    static bool& enableAutoIceRestart();
    QCoro::Task<bool> refreshAudioTracks();
    QCoro::Task<> reapplyAudioDeviceIds();
    QCoro::Task<std::pair<std::optional<std::string>, std::optional<std::string>>>
    getWebRTCDeviceIds(std::string inputName, std::string outputName);
    QCoro::Task<std::string> describeSelectedAudioEndpoints();
    // One endpoint's state as the log shows it; empty when the device cannot be read.
    QCoro::Task<std::string> describeInputEndpoint(std::string deviceId);
    QCoro::Task<std::string> describeOutputEndpoint(std::string deviceId);
    // An audio level with two decimals, "n/a" without one.
    static std::string fmtLevel(std::optional<double> value);
    QCoro::Task<Json> inboundAudioStats();
    QCoro::Task<Json> outboundAudioCaptureStats();
    QCoro::Task<std::optional<std::int64_t>> outboundAudioBytesSent();
    // The RTP packets the outbound audio streams sent so far; none without their statistics.
    QCoro::Task<std::optional<std::int64_t>> outboundAudioPacketsSent();
    void logSenderTrackIds(const std::string& tag);
    std::shared_ptr<ReferSubscriber> refer(const std::string& target, SessionOptions options = {},
                                           std::function<void()> onSuccess = {},
                                           std::function<void()> onFailure = {});
    void sendDTMF(const std::string& tones, SessionOptions options = {});
    webrtc::DtmfSender* dtmfSender() const;

    // The request handler of this session: the user agent and the dialog hand it every request
    // that belongs here.
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
        _requestHandler(request);
    }

    // -------------------------------------------------------------------------------------------
    // Read-only views of the session for the call layer
    // -------------------------------------------------------------------------------------------

    // Call-ID and the local tag of the INVITE exchange.
    const std::string& id() const { return _id; }
    RtcSessionState status() const { return _status; }
    std::optional<Direction> direction() const { return _direction; }
    // The Contact this side sends, and the tags of the INVITE exchange.
    const std::string& contact() const { return _contact; }
    const std::optional<std::string>& fromTag() const { return _fromTag; }
    const std::optional<std::string>& toTag() const { return _toTag; }
    std::shared_ptr<const NameAddrHeader> remoteIdentity() const { return _remoteIdentity; }
    // The call layer's facts, as UA::call kept them.
    const Json& participants() const { return _participants; }
    // The call layer names the parties it shows (the caller of an incoming call, a contact).
    void setParticipants(Json participants) { _participants = std::move(participants); }
    std::optional<bool> isAttemptingTransfer() const { return _isAttemptingTransfer; }
    std::optional<bool> isAttemptingBlindTransfer() const { return _isAttemptingBlindTransfer; }
    std::optional<bool> add2Call() const { return _add2Call; }
    // The INVITE sent (its re-authenticated copy once challenged); none for an incoming call.
    const std::shared_ptr<OutgoingRequest>& initialRequest() const { return _request; }
    std::optional<WallTime> startTime() const { return _startTime; }
    std::optional<WallTime> endTime() const { return _endTime; }
    const SessionTimer& sessionTimers() const { return _sessionTimer; }
    // The confirmed dialog; none before it exists and after the session closed.
    std::shared_ptr<const Dialog> dialog() const { return _dialog; }
    const std::shared_ptr<webrtc::PeerConnection>& connection() const { return _connection; }
    const std::shared_ptr<webrtc::MediaStream>& localMediaStream() const {
        return _localMediaStream;
    }
    const std::vector<std::shared_ptr<webrtc::RtpSender>>& rtpSenders() const {
        return _rtpSenders;
    }
    bool localMediaStreamLocallyGenerated() const { return _localMediaStreamLocallyGenerated; }
    bool rtcReady() const { return _rtcReady; }
    std::optional<webrtc::IceGatheringState> iceGatheringState() const {
        return _iceGatheringState;
    }
    // The call layer marks its own reconnection of this call; ICE recovery keeps out of its way
    // meanwhile.
    void setReconnecting(bool reconnecting) { _isReconnecting = reconnecting; }
    bool isReconnecting() const { return _isReconnecting; }
    bool isRenegotiating() const { return _isRenegotiating; }
    // When an ICE restart of this call was last sent or its answer applied, whichever is later
    // (whoever asked for it): the media gets a few seconds from then before it is judged dead.
    std::optional<MonotonicTime> lastIceRestartAt() const { return _lastIceRestartAt; }
    // An ICE disconnection that has not recovered yet.
    bool iceDisconnectedPending() const { return _iceDisconnectedPending; }
    const std::optional<std::string>& selectedInputDeviceId() const {
        return _selectedInputDeviceId;
    }
    const std::optional<std::string>& selectedOutputDeviceId() const {
        return _selectedOutputDeviceId;
    }
    std::shared_ptr<ReferSubscriber> referSubscriber(std::optional<int> id) const;
    // Whether this session's outbound audio is silenced (its senders carry no track), and which
    // senders were silenced; busy while a change is on its way.
    bool outboundGated() const { return _appliedOutboundGated; }
    bool outboundGateBusy() const { return _outboundGateBusy; }
    const std::set<std::string>& gatedSenderIds() const { return _gatedSenderIds; }
    // What the last gating request asked for (a busy pass applies it when it ends).
    bool outboundGateWanted() const { return _desiredOutboundGated; }
    // This session's wish to silence the shared microphone; none once it has closed.
    std::optional<bool> outboundSilenceIntent() const;
    // Completes once the session has closed.
    Completion<Nothing> closed() const { return _closedCompleter; }

    // -------------------------------------------------------------------------------------------
    // Test seams: tests of one area build a call without the INVITE exchange. Never called by
    // the product.
    // -------------------------------------------------------------------------------------------

    // Puts the session in a status without the exchange that leads there.
    void setStatusForTesting(RtcSessionState status) { _status = status; }
    // A dialog made by the test (Dialog::create) with the session's id and local Contact.
    void adoptDialogForTesting(std::shared_ptr<Dialog> dialog, std::string id, std::string contact);
    // Media as an answered call has them, without capture or negotiation.
    void adoptMediaForTesting(std::shared_ptr<webrtc::PeerConnection> connection,
                              std::shared_ptr<webrtc::MediaStream> stream,
                              std::vector<std::shared_ptr<webrtc::RtpSender>> senders);
    // One gating pass, and the flag that another pass runs.
    QCoro::Task<> setOutboundGatedForTesting(bool gated) { return _setDesktopOutboundGated(gated); }
    void setOutboundGateBusyForTesting(bool busy) { _outboundGateBusy = busy; }

private:
    // The session's own parts reach its internals: the user agent that keeps its table, its
    // dialog, the DTMF, INFO and REFER helpers, and the helpers of its implementation files.
    friend class UA;
    friend class Dialog;
    friend class DTMF;
    friend class Info;
    friend class ReferSubscriber;
    friend struct RenegotiationSteps;
    friend struct MediaSteps;

    live::Counted<live::Kind::session> _live;

    // ===========================================================================================
    // State, set-up, answer, ending, dispatch, peer connection (rtc_session.cpp and the connect,
    // accept, close and descriptions files)
    // ===========================================================================================

    // Listeners of request senders (INVITE and in-dialog requests).
    void onDialogError();
    void onRequestTimeout();
    void onTransportError();

    // The handler the user agent calls for every request of this session; the dispatcher below,
    // replaced while a BYE waits for the ACK of our 200.
    std::function<void(const std::shared_ptr<IncomingRequest>&)> _requestHandler;

    // Set-up internals.
    QCoro::Task<> _sendInitialRequest(webrtc::Configuration pcConfig,
                                      CallMediaConstraints mediaConstraints,
                                      webrtc::OfferOptions offerOptions,
                                      std::shared_ptr<webrtc::MediaStream> mediaStream);
    void _receiveInviteResponse(const std::shared_ptr<IncomingResponse>& response);
    bool _createDialog(IncomingMessage& message, const std::string& type, bool early = false);
    void _acceptAndTerminate(IncomingMessage& response,
                             std::optional<int> statusCode = std::nullopt,
                             std::optional<std::string> reasonPhrase = std::nullopt);
    static bool _hasValidSDP(const std::optional<sdp_transform::Value>& sdp);
    void _setInvite2xxTimer(const std::shared_ptr<IncomingRequest>& request, std::string body);
    void _setACKTimer();

    // Ending internals.
    std::string _resolveCancelReason(const std::optional<std::string>& reason = std::nullopt) const;
    QCoro::Task<> _failed(Originator originator, std::shared_ptr<IncomingRequest> request,
                          std::shared_ptr<IncomingResponse> response, std::int64_t statusCode,
                          std::string cause, std::string reasonPhrase);
    QCoro::Task<> _ended(Originator originator, std::shared_ptr<IncomingRequest> request,
                         ErrorCause cause);
    QCoro::Task<> _close();
    void _receiveRequest(const std::shared_ptr<IncomingRequest>& request);
    void _receiveReplaces(const std::shared_ptr<IncomingRequest>& request);

    // Event operations (log a debug line, raise one event).
    void _connecting();
    void _progress(Originator originator, std::shared_ptr<IncomingResponse> response,
                   std::optional<std::int64_t> statusCode = std::nullopt, bool sdpValid = true);
    void _accepted(Originator originator, std::shared_ptr<IncomingResponse> response = nullptr);
    void _confirmed(Originator originator, std::shared_ptr<IncomingRequest> ack,
                    std::shared_ptr<OutgoingRequest> sentAck = nullptr);
    void _newRTCSession(Originator originator, std::shared_ptr<IncomingRequest> request,
                        std::shared_ptr<OutgoingRequest> sentRequest = nullptr);

    // Peer connection and local descriptions.
    QCoro::Task<> _createRTCConnection(webrtc::Configuration configuration);
    // Waits for ICE gathering (first srflx candidate, gathering complete, or the configured
    // time-out). An offer takes the options given (the defaults when none); an answer takes
    // none. Fails with the platform's error.
    QCoro::Task<webrtc::SessionDescription> _createLocalDescription(
        SdpType type, std::optional<webrtc::OfferOptions> offerOptions = std::nullopt,
        std::vector<OfferModifier> offerModifiers = {});
    // Applies a remote description; rethrows the platform's error.
    QCoro::Task<> _setRemoteDescription(SdpType type, std::string sdp);

    // Offer mangling with this session's hold flags and logger.
    std::optional<std::string> _mangleOffer(const std::optional<std::string>& sdp,
                                            bool hasRestartIce = false);
    void _fixBundleGroups(sdp_transform::Value& session);
    std::optional<std::string> _ensureSendRecvForReconnection(
        const std::optional<std::string>& sdp);

    // ===========================================================================================
    // Re-offers, hold, session timers, ICE recovery (the reoffer, hold, incoming_reoffer, timers
    // and ice_recovery files)
    // ===========================================================================================

    bool _isReadyToReOffer();
    QCoro::Task<> _sendReinvite(SessionOptions options = {});
    QCoro::Task<> _sendUpdate(SessionOptions options = {});
    void _onhold(Originator originator);
    void _onunhold(Originator originator);
    void _onmute(bool audio, bool video);
    void _onunmute(bool audio, bool video);
    void _setLocalMediaStatus();
    void _toggleMuteAudio(bool mute);
    void _toggleMuteVideo(bool mute);
    // The re-offer of hold and unhold: an UPDATE where options ask for one, a re-INVITE with
    // fresh media for a conference's unhold, else a plain re-INVITE.
    void _sendHoldReoffer(const SessionOptions& options, std::shared_ptr<EventManager> handlers,
                          bool unholding);

    // Received re-INVITE and UPDATE (the dispatcher calls these in confirmed); every path
    // replies to the request.
    QCoro::Task<> _receiveReinvite(std::shared_ptr<IncomingRequest> request);
    QCoro::Task<> _receiveUpdate(std::shared_ptr<IncomingRequest> request);
    QCoro::Task<webrtc::SessionDescription> _processInDialogSdpOffer(
        std::shared_ptr<IncomingRequest> request);
    std::string _sdpOfferToWebRTC(const std::string& sdp);
    void _handleSessionTimersInIncomingRequest(IncomingRequest& request,
                                               std::vector<std::string>& extraHeaders);
    void _handleSessionTimersInIncomingResponse(IncomingResponse& response);
    void _runSessionTimer();

    QCoro::Task<> _sendReinviteWithMedia(SessionOptions options = {});
    bool _isSafeToRestartIce();
    bool _isSocketConnected();
    QCoro::Task<bool> _isAudioFlowing();
    void _recoverMediaAfterNaturalIceRecovery();
    // Called by the ICE connection state callback: connected/completed while
    // iceDisconnectedPending was set (after it was cleared), and disconnected (after it was set).
    void _onIceNaturalRecovery();
    void _onIceDisconnected();

    // Helpers of the re-offers. A received re-INVITE that no listener of EventReInvite accepts
    // or rejects while the event is raised is accepted: an offer left unanswered would block
    // every later re-offer of the call.
    void _answerReinvite(const std::shared_ptr<IncomingRequest>& request, std::string sdp);
    bool _rejectReinvite(IncomingRequest& request, int statusCode,
                         std::optional<std::string> reasonPhrase,
                         std::vector<std::string> extraHeaders);
    // The 2xx of a re-offer: ACK (re-INVITE only), session timers, answer applied once.
    QCoro::Task<> _onReofferSuccess(std::shared_ptr<IncomingResponse> response,
                                    std::shared_ptr<EventManager> eventHandlers,
                                    std::shared_ptr<bool> handled, bool withMedia, bool sendAck);
    QCoro::Task<> _sendMediaReinviteRequest(SessionOptions options);
    // A re-offer's SDP: a new local offer, mangled for the hold flags, announced by "sdp". Where
    // it cannot be made, `eventHandlers` hear EventCallFailed and there is none.
    QCoro::Task<std::optional<std::string>> _createReoffer(
        std::optional<webrtc::OfferOptions> constraints,
        std::shared_ptr<EventManager> eventHandlers, bool logError);
    QCoro::Task<> _decideIceRestart();

    // ===========================================================================================
    // Audio devices, tracks and statistics (rtc_session_media.cpp)
    // ===========================================================================================

    // Process-wide: every live session's wish to silence its outbound audio. The constructor
    // enters the session with false and closing removes it; both then call the aggregate.
    static std::map<RTCSession*, bool>& _desktopOutboundSilenceIntent();
    static bool _applyDesktopAggregateMicMute();
    QCoro::Task<> _setDesktopOutboundGated(bool gated);

    // ===========================================================================================
    // REFER, NOTIFY, DTMF, INFO (rtc_session_transfer.cpp, rtc_session/)
    // ===========================================================================================

    void _receiveNotify(std::shared_ptr<IncomingRequest> request);
    void _receiveRefer(std::shared_ptr<IncomingRequest> request);
    // A received DTMF INFO (remote) or a tone sent here (local, request null).
    void newDTMF(Originator originator, std::shared_ptr<IncomingRequest> request);
    void newInfo(std::shared_ptr<IncomingRequest> request);
    // The dispatcher's INFO paths: application/dtmf-relay, and any other Content-Type. Each
    // replies to the request.
    void _receiveDtmfInfo(std::shared_ptr<IncomingRequest> request);
    void _receiveInfo(std::shared_ptr<IncomingRequest> request);

    // ===========================================================================================
    // Data (in declaration order of the session's data model)
    // ===========================================================================================

    bool _desiredOutboundGated = false;
    bool _appliedOutboundGated = false;
    bool _outboundGateBusy = false;
    std::set<std::string> _gatedSenderIds;
    // None once the user agent is destroyed: the session is then inert (see ~UA).
    UA* _ua;
    // The user agent's clock, which outlives it.
    Clock& _clock;
    bool _isReconnecting = false;
    bool _isRenegotiating = false;
    bool _iceDisconnectedPending = false;
    std::optional<MonotonicTime> _lastNaturalIceRecovery;
    std::optional<MonotonicTime> _lastIceRestartAt;
    std::string _id;
    RtcSessionState _status = RtcSessionState::none;
    std::shared_ptr<Dialog> _dialog;
    std::map<std::string, std::shared_ptr<Dialog>> _earlyDialogs;
    std::string _contact;
    std::optional<std::string> _fromTag;
    std::optional<std::string> _toTag;
    Json _participants = Json::array();
    std::optional<bool> _isAttemptingTransfer;
    std::optional<bool> _isAttemptingBlindTransfer;
    std::optional<bool> _add2Call;
    std::shared_ptr<webrtc::PeerConnection> _connection;
    std::vector<std::shared_ptr<webrtc::RtpSender>> _rtpSenders;
    // The initial INVITE: the one sent (outgoing; replaced by its re-authenticated copy) or, for
    // an incoming call, the one received.
    std::shared_ptr<OutgoingRequest> _request;
    std::shared_ptr<IncomingRequest> _incomingRequest;
    bool _isCanceled = false;
    std::optional<std::string> _cancelReason;
    bool _isConfirmed = false;
    bool _lateSdp = false;
    std::optional<webrtc::OfferOptions> _offerOptions;
    std::shared_ptr<webrtc::MediaStream> _localMediaStream;
    bool _localMediaStreamLocallyGenerated = false;
    bool _rtcReady = true;
    SIPTimers _timers;
    std::optional<Direction> _direction;
    std::shared_ptr<NameAddrHeader> _remoteIdentity;
    std::optional<WallTime> _startTime;
    std::optional<WallTime> _endTime;
    bool _audioMuted = false;
    bool _videoMuted = false;
    bool _localHold = false;
    bool _remoteHold = false;
    SessionTimer _sessionTimer;
    std::map<std::optional<int>, std::shared_ptr<ReferSubscriber>> _referSubscribers;
    std::optional<webrtc::IceGatheringState> _iceGatheringState;
    std::optional<Completion<bool>> _iceConnectedWaiter;
    TimerHandle _iceConnectedWaitTimer;
    Completion<Nothing> _closedCompleter;
    // Tail of the chain of queued DTMF sends (the DTMF code owns its shape).
    std::shared_ptr<void> _dtmfQueue;
    std::optional<std::string> _selectedOutputDeviceId;
    std::optional<std::string> _selectedInputDeviceId;

    struct LocalDescriptionOp;
    QCoro::Task<> _connect(Json target, CallOptions options,
                           std::function<void(RTCSession&)> initCallback);
    QCoro::Task<> _answer(AnswerOptions options);
    void _deferBye(std::vector<std::string> extraHeaders, std::optional<std::string> body);
    QCoro::Task<> _handleInvite2xx(std::shared_ptr<IncomingResponse> response);
    QCoro::Task<> _applyEarlyAnswer(std::shared_ptr<IncomingResponse> response);
    QCoro::Task<> _applyAckAnswer(std::shared_ptr<IncomingRequest> ack);
    // Applies a remote description; the platform's error text where it was refused.
    QCoro::Task<std::optional<std::string>> _trySetRemoteDescription(SdpType type, std::string sdp);
    // Logs a refused remote description and raises EventSetRemoteDescriptionFailed.
    void _setRemoteDescriptionFailed(const std::string& error);
    // A call's end is reported once: true for the first report, which the caller then makes; a
    // later one only closes what is left.
    QCoro::Task<bool> _firstEndReport();
    void _cancelInvite(const std::string& reason);
    void _clearTimers();
    // Called by ~UA for every session it created that is still alive: ends the session here
    // without a report or a message, and drops the user agent.
    void _userAgentDestroyed();
    void _onIceConnectionState(webrtc::IceConnectionState state);
    void _onMediaSecurityFailed(const std::string& reason);
    void _hangUpWithoutContact(IncomingMessage& response, const std::vector<std::string>& extra);

    std::shared_ptr<RequestSender> _inviteSender;
    std::shared_ptr<RTCSession>
        _keepUntilInviteEnds;  // a cancelled INVITE still awaiting its answer
    // This side cancelled the INVITE: a 2xx that crosses the CANCEL is acknowledged and hung up.
    bool _inviteCancelled = false;
    TimerHandle _cancelWaitTimer;  // how long a cancelled INVITE's answer is waited for
    bool _endReported = false;     // EventCallFailed/EventCallEnded go out once per session
    bool _closing = false;
    std::vector<std::weak_ptr<LocalDescriptionOp>> _pendingDescriptions;

    std::shared_ptr<Dialog>
        _deferredByeDialog;  // kept after close for a BYE that waits for the ACK
    std::vector<QMetaObject::Connection> _connectionLinks;
    std::vector<QMetaObject::Connection> _gatheringLinks;
};

}  // namespace vennari::sip
