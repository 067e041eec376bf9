// An outgoing REFER of a call session and the subscription its NOTIFYs report on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/incoming_message.h"

namespace vennari::sip {

class RTCSession;
struct SessionOptions;

class ReferSubscriber : public EventManager {
public:
  explicit ReferSubscriber(RTCSession& session);
  void sendRefer(const std::string& target, SessionOptions& options);
  void receiveNotify(const std::shared_ptr<IncomingRequest>& request);
  void _requestSucceeded();
  void _requestFailed(const std::string& cause);

  std::optional<int> id;

private:
  [[maybe_unused]] RTCSession& _session;
};

}  // namespace vennari::sip
