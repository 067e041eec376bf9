// Call sessions: audio devices, local tracks, outbound gating and audio statistics.
#include "app/sip/rtc_session.h"

namespace vennari::sip {

// TODO
QCoro::Task<bool> RTCSession::refreshAudioTracks() { co_return false; }
// TODO
QCoro::Task<> RTCSession::reapplyAudioDeviceIds() { co_return; }
// TODO
QCoro::Task<std::pair<std::optional<std::string>, std::optional<std::string>>> RTCSession::getWebRTCDeviceIds(std::string,
                                                                                                            std::string) {
  co_return std::pair<std::optional<std::string>, std::optional<std::string>>{};
}
// TODO
QCoro::Task<std::string> RTCSession::describeSelectedAudioEndpoints() { co_return std::string(); }
// TODO
QCoro::Task<std::string> RTCSession::_describeInputEndpoint(std::string) { co_return std::string(); }
// TODO
QCoro::Task<std::string> RTCSession::_describeOutputEndpoint(std::string) { co_return std::string(); }
// TODO
std::string RTCSession::_fmtLevel(std::optional<double>) { return {}; }
// TODO
QCoro::Task<Json> RTCSession::inboundAudioStats() { co_return Json::object(); }
// TODO
QCoro::Task<Json> RTCSession::outboundAudioCaptureStats() { co_return Json::object(); }
// TODO
QCoro::Task<std::optional<std::int64_t>> RTCSession::outboundAudioBytesSent() { co_return std::nullopt; }
// TODO
void RTCSession::logSenderTrackIds(const std::string&) {}

// One table for all sessions in the process, created on the first call and returned by reference,
// so a caller's changes are seen by every later caller. The keys are plain addresses: an entry
// does not keep its session alive, and a key must not be dereferenced unless the session is known
// to exist. The language makes the first creation thread-safe, but no lock guards later reads and
// writes.
std::map<RTCSession*, bool>& RTCSession::_desktopOutboundSilenceIntent() {
  static std::map<RTCSession*, bool> table;
  return table;
}
// TODO
bool RTCSession::_applyDesktopAggregateMicMute() { return false; }
// TODO
QCoro::Task<> RTCSession::_setDesktopOutboundGated(bool) { co_return; }

}  // namespace vennari::sip
