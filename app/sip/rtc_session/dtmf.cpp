#include "app/sip/rtc_session/dtmf.h"

#include "app/sip/rtc_session.h"

namespace vennari::sip {

DTMF::DTMF(RTCSession& session) : _session(session) {}

// TODO
void DTMF::send(const std::string&, const SessionOptions&) { throw NotSupportedError("DTMF"); }
// TODO
void DTMF::init_incoming(const std::shared_ptr<IncomingRequest>&) {}

}  // namespace vennari::sip
