// One DTMF tone of a call session, sent or received by SIP INFO (application/dtmf-relay).
#pragma once

#include <memory>
#include <string>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/incoming_message.h"

namespace vennari::sip {

class RTCSession;
struct SessionOptions;

class DTMF : public EventManager {
public:
  explicit DTMF(RTCSession& session);
  void send(const std::string& tone, const SessionOptions& options);
  void init_incoming(const std::shared_ptr<IncomingRequest>& request);

private:
  [[maybe_unused]] RTCSession& _session;
};

}  // namespace vennari::sip
