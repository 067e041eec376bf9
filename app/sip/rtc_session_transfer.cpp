// Call sessions: REFER and NOTIFY, DTMF and INFO.
#include "app/sip/rtc_session.h"
#include "app/sip/rtc_session/refer_subscriber.h"

namespace vennari::sip {

// TODO
std::shared_ptr<ReferSubscriber> RTCSession::refer(const std::string&, SessionOptions, std::function<void()>,
                                                   std::function<void()>) {
  throw NotSupportedError("refer");
}
// TODO
void RTCSession::_receiveNotify(std::shared_ptr<IncomingRequest>) {}
// TODO
void RTCSession::_receiveRefer(std::shared_ptr<IncomingRequest>) {}
// TODO
void RTCSession::sendDTMF(const std::string&, SessionOptions) { throw NotSupportedError("sendDTMF"); }
// TODO
webrtc::DtmfSender* RTCSession::dtmfSender() const { return nullptr; }
// TODO
void RTCSession::newDTMF(std::shared_ptr<IncomingRequest>) {}
// TODO
void RTCSession::newInfo(std::shared_ptr<IncomingRequest>) {}
// TODO
void RTCSession::_receiveDtmfInfo(std::shared_ptr<IncomingRequest>) {}
// TODO
void RTCSession::_receiveInfo(std::shared_ptr<IncomingRequest>) {}

}  // namespace vennari::sip
