#include "app/sip/rtc_session/refer_subscriber.h"

#include "app/sip/rtc_session.h"

namespace vennari::sip {

ReferSubscriber::ReferSubscriber(RTCSession& session) : _session(session) {}

// TODO
void ReferSubscriber::sendRefer(const std::string&, SessionOptions&) { throw NotSupportedError("refer"); }
// TODO
void ReferSubscriber::receiveNotify(const std::shared_ptr<IncomingRequest>&) {}
// TODO
void ReferSubscriber::_requestSucceeded() {}
// TODO
void ReferSubscriber::_requestFailed(const std::string&) {}

}  // namespace vennari::sip
