// Call sessions: re-offers, hold and mute, received re-INVITE and UPDATE, session timers, ICE
// restart and media recovery.
#include "app/sip/rtc_session.h"

namespace vennari::sip {

// TODO
bool RTCSession::hold(const SessionOptions&) { return false; }
// TODO
bool RTCSession::unhold(const SessionOptions&, std::function<void()>) { return false; }
// TODO
void RTCSession::mute() {}
// TODO
void RTCSession::unmute() {}
// TODO
bool RTCSession::_isReadyToReOffer() { return false; }
// TODO
QCoro::Task<> RTCSession::_sendReinvite(SessionOptions) { co_return; }
// TODO
QCoro::Task<> RTCSession::_sendUpdate(SessionOptions) { co_return; }
// TODO
void RTCSession::_onhold(Originator) {}
// TODO
void RTCSession::_onunhold(Originator) {}
// TODO
void RTCSession::_onmute(bool, bool) {}
// TODO
void RTCSession::_onunmute(bool, bool) {}
// TODO
void RTCSession::_setLocalMediaStatus() {}
// TODO
void RTCSession::_toggleMuteAudio(bool) {}
// TODO
void RTCSession::_toggleMuteVideo(bool) {}
// TODO
QCoro::Task<> RTCSession::_receiveReinvite(std::shared_ptr<IncomingRequest>) { co_return; }
// TODO
QCoro::Task<> RTCSession::_receiveUpdate(std::shared_ptr<IncomingRequest>) { co_return; }
// TODO
QCoro::Task<webrtc::SessionDescription> RTCSession::_processInDialogSdpOffer(std::shared_ptr<IncomingRequest>) {
  throw NotSupportedError("in-dialog offer");
  co_return webrtc::SessionDescription{};
}
// TODO
std::string RTCSession::_sdpOfferToWebRTC(const std::string& sdp) { return sdp; }
// TODO
void RTCSession::_handleSessionTimersInIncomingRequest(IncomingRequest&, std::vector<std::string>&) {}
// TODO
void RTCSession::_handleSessionTimersInIncomingResponse(IncomingResponse&) {}
// TODO
void RTCSession::_runSessionTimer() {}
// TODO
bool RTCSession::renegotiate(bool, const SessionOptions&, std::function<void(std::shared_ptr<IncomingResponse>)>) {
  return false;
}
// TODO
QCoro::Task<> RTCSession::iceRestart() { co_return; }
// TODO
QCoro::Task<> RTCSession::_sendReinviteWithMedia(SessionOptions) { co_return; }
// TODO
bool RTCSession::_isSafeToRestartIce() { return false; }
// TODO
bool RTCSession::_isSocketConnected() { return false; }
// TODO
QCoro::Task<bool> RTCSession::_isAudioFlowing() { co_return false; }
// TODO
void RTCSession::_recoverMediaAfterNaturalIceRecovery() {}
// TODO
void RTCSession::_onIceNaturalRecovery() {}
// TODO
void RTCSession::_onIceDisconnected() {}

bool& RTCSession::enableAutoIceRestart() {
  static bool value = true;  // TODO
  return value;
}

}  // namespace vennari::sip
