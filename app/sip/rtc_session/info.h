// A received INFO of a call session whose body is not DTMF: answered 200 and reported to the
// session's listeners as EventNewInfo. Lives for the one request. SIP loop only.
#pragma once

#include <memory>

#include "app/sip/syntax/incoming_message.h"

namespace vennari::sip {

class RTCSession;

class Info {
public:
    explicit Info(RTCSession& session);
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);

private:
    RTCSession& _session;
};

}  // namespace vennari::sip
