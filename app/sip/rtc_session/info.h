// An INFO of a call session with a body other than DTMF, sent or received.
#pragma once

#include <memory>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/incoming_message.h"

namespace vennari::sip {

class RTCSession;

class Info : public EventManager {
public:
  explicit Info(RTCSession& session);
  void init_incoming(const std::shared_ptr<IncomingRequest>& request);

private:
  [[maybe_unused]] RTCSession& _session;
};

}  // namespace vennari::sip
