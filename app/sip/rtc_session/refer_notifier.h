// The NOTIFYs by which a call session reports the progress of a REFER it accepted.
#pragma once

#include <optional>
#include <string>

namespace vennari::sip {

class RTCSession;

class ReferNotifier {
public:
  ReferNotifier(RTCSession& session, int id, std::optional<int> expires = std::nullopt);
  void notify(int code, std::optional<std::string> reason = std::nullopt);

private:
  [[maybe_unused]] RTCSession& _session;
  [[maybe_unused]] int _id;
  [[maybe_unused]] std::optional<int> _expires;
};

}  // namespace vennari::sip
