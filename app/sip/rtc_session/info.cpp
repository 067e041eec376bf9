/*
 * Answers a received INFO with 200 first, then hands the same request to the session.
 */
#include "app/sip/rtc_session/info.h"

#include "app/sip/rtc_session/rtc_session.h"

namespace vennari::sip {

Info::Info(RTCSession& session) : _session(session) {}

void Info::init_incoming(const std::shared_ptr<IncomingRequest>& request) {
    request->reply(200);
    _session.newInfo(request);
}

}  // namespace vennari::sip
