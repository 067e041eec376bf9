// Call sessions: state, outgoing set-up, incoming call and answer, ending, in-dialog request
// dispatch, peer connection and local descriptions.
#include "app/sip/rtc_session.h"

#include "app/sip/rtc_session/refer_subscriber.h"
#include "app/sip/ua.h"

namespace vennari::sip {

// These bare names also serve as the text of InvalidStateError, for example when a tone is sent in
// the wrong state. The switch has no default, which lets the compiler warn when a new state is
// left out; the return after it covers a value outside the enum.
std::string statusName(RtcSessionState state) {
  switch (state) {
    case RtcSessionState::none: return "none";
    case RtcSessionState::inviteSent: return "inviteSent";
    case RtcSessionState::provisionalResponse: return "provisionalResponse";
    case RtcSessionState::inviteReceived: return "inviteReceived";
    case RtcSessionState::waitingForAnswer: return "waitingForAnswer";
    case RtcSessionState::answered: return "answered";
    case RtcSessionState::waitingForAck: return "waitingForAck";
    case RtcSessionState::canceled: return "canceled";
    case RtcSessionState::terminated: return "terminated";
    case RtcSessionState::confirmed: return "confirmed";
  }
  return "none";
}
// Adds the type name in front: confirmed gives "RtcSessionState.confirmed".
std::string toString(RtcSessionState state) { return "RtcSessionState." + statusName(state); }
std::string toString(Originator originator) {
  switch (originator) {
    case Originator::local: return "Originator.local";
    case Originator::remote: return "Originator.remote";
    // Leaves the switch to share the final return with any value outside the enum.
    case Originator::system: break;
  }
  return "Originator.system";
}
std::string toString(Direction direction) {
  // Only incoming is tested, so every other value reads as outgoing.
  return direction == Direction::incoming ? "Direction.incoming" : "Direction.outgoing";
}
// Together with isEstablished and isEnded this splits the ten states named above into five, three
// and two, with no overlap. A state added later must join one of the three groups, or all three
// will answer false for it. Note that none, a session not yet started, counts as in progress.
bool isInProgress(RtcSessionState s) {
  return s == RtcSessionState::none || s == RtcSessionState::inviteSent || s == RtcSessionState::provisionalResponse ||
         s == RtcSessionState::inviteReceived || s == RtcSessionState::waitingForAnswer;
}
// Includes the time before the ACK has arrived, so it is wider than the check in DTMF::send, which
// takes waitingForAck and confirmed but refuses answered. One cannot stand in for the other.
bool isEstablished(RtcSessionState s) {
  return s == RtcSessionState::answered || s == RtcSessionState::waitingForAck || s == RtcSessionState::confirmed;
}
bool isEnded(RtcSessionState s) { return s == RtcSessionState::canceled || s == RtcSessionState::terminated; }

std::optional<std::string> CallEvent::id() const {
  // An event without a session has no id; the pointer is tested because reading through null would
  // be undefined.
  if (!session) return std::nullopt;
  return session->id;
}

// Sessions need to be owned by a shared_ptr: DTMF takes weak_from_this() of its session, and for
// an object no shared_ptr owns that is empty, so DTMF::send would report the call as terminated.
std::shared_ptr<RTCSession> RTCSession::create(UA& ua) { return std::make_shared<RTCSession>(ua); }

RTCSession::RTCSession(UA& ua) : ua(ua) {
  // Captures a plain this, because shared_from_this() cannot be used inside a constructor. Whoever
  // copies this callback must not call it after the session is destroyed.
  receiveRequest = [this](const std::shared_ptr<IncomingRequest>& r) { _receiveRequest(r); };
}
// Defined out of line, so members can have types that are complete here but only forward-declared
// in the header.
RTCSession::~RTCSession() = default;

// TODO
QCoro::Task<> RTCSession::connect(Json target, CallOptions options, std::function<void(RTCSession&)> initCallback) {
  // Returns the inner task without awaiting it, so this wrapper adds no coroutine frame. The
  // arguments are moved into by-value parameters, which _connect's own frame then keeps.
  return _connect(std::move(target), std::move(options), std::move(initCallback));
}
// TODO
QCoro::Task<> RTCSession::_connect(Json, CallOptions, std::function<void(RTCSession&)>) { co_return; }
// TODO
void RTCSession::init_incoming(const std::shared_ptr<IncomingRequest>&, std::function<void(RTCSession&)>) {}
// TODO
QCoro::Task<> RTCSession::answer(AnswerOptions options) { return _answer(std::move(options)); }
// TODO
QCoro::Task<> RTCSession::_answer(AnswerOptions) { co_return; }
// TODO
void RTCSession::terminate(TerminateOptions) {}
// TODO
void RTCSession::onDialogError() {}
// TODO
void RTCSession::onRequestTimeout() {}
// TODO
void RTCSession::onTransportError() {}
// TODO
std::shared_ptr<OutgoingRequest> RTCSession::sendRequest(SipMethod, const SessionOptions&) {
  throw InvalidStateError(statusName(status));
}
// TODO
QCoro::Task<bool> RTCSession::waitForIceConnected() { co_return false; }
// TODO
QCoro::Task<> RTCSession::_sendInitialRequest(Json, Json, Json, std::shared_ptr<webrtc::MediaStream>) { co_return; }
// TODO
void RTCSession::_receiveInviteResponse(const std::shared_ptr<IncomingResponse>&) {}
// TODO
bool RTCSession::_createDialog(IncomingMessage&, const std::string&, bool) { return false; }
// TODO
void RTCSession::_acceptAndTerminate(IncomingMessage&, std::optional<int>, std::optional<std::string>) {}
bool RTCSession::_hasValidSDP(const std::optional<sdp_transform::Value>&) { return false; }
// TODO
void RTCSession::_setInvite2xxTimer(const std::shared_ptr<IncomingRequest>&, std::string) {}
// TODO
void RTCSession::_setACKTimer() {}
// TODO
std::string RTCSession::_resolveCancelReason(const std::optional<std::string>&) const { return {}; }
// TODO
QCoro::Task<> RTCSession::_failed(Originator, std::shared_ptr<IncomingRequest>, std::shared_ptr<IncomingResponse>,
                                  std::int64_t, std::string, std::string) {
  co_return;
}
// TODO
QCoro::Task<> RTCSession::_ended(Originator, std::shared_ptr<IncomingRequest>, ErrorCause) { co_return; }
// TODO
QCoro::Task<> RTCSession::_close() { co_return; }
// TODO
void RTCSession::_receiveRequest(const std::shared_ptr<IncomingRequest>&) {}
// TODO
void RTCSession::_receiveReplaces(const std::shared_ptr<IncomingRequest>&) {}
// TODO
void RTCSession::_connecting() {}
// TODO
void RTCSession::_progress(Originator, std::shared_ptr<IncomingResponse>, std::optional<std::int64_t>, bool) {}
// TODO
void RTCSession::_accepted(Originator, std::shared_ptr<IncomingResponse>) {}
// TODO
void RTCSession::_confirmed(Originator, std::shared_ptr<IncomingRequest>, std::shared_ptr<OutgoingRequest>) {}
// TODO
void RTCSession::_newRTCSession(Originator, std::shared_ptr<IncomingRequest>, std::shared_ptr<OutgoingRequest>) {}
// TODO
QCoro::Task<> RTCSession::_createRTCConnection(Json, Json) { co_return; }
// TODO
QCoro::Task<webrtc::SessionDescription> RTCSession::_createLocalDescription(SdpType, std::optional<Json>,
                                                                           std::vector<OfferModifier>) {
  throw NotSupportedError("createLocalDescription");
  // Not reached, yet needed: the co_return is what makes this function a coroutine. The exception
  // is therefore kept in the task and surfaces when the caller awaits it, not at the call itself.
  co_return webrtc::SessionDescription{};
}
// TODO
QCoro::Task<> RTCSession::_setRemoteDescription(SdpType, std::string) { co_return; }
// TODO
std::optional<std::string> RTCSession::_mangleOffer(const std::optional<std::string>& sdp, bool) { return sdp; }
// TODO
void RTCSession::_fixBundleGroups(sdp_transform::Value&) {}
// TODO
std::optional<std::string> RTCSession::_ensureSendRecvForReconnection(const std::optional<std::string>& sdp) {
  return sdp;
}
void RTCSession::logApp(const std::string&) {}
void RTCSession::_deferBye(std::vector<std::string>, std::optional<std::string>) {}
void RTCSession::_detach(QCoro::Task<>) {}

}  // namespace vennari::sip
