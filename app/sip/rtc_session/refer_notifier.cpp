#include "app/sip/rtc_session/refer_notifier.h"

#include "app/sip/rtc_session.h"

namespace vennari::sip {

ReferNotifier::ReferNotifier(RTCSession& session, int id, std::optional<int> expires)
    : _session(session), _id(id), _expires(expires) {}

// TODO
void ReferNotifier::notify(int, std::optional<std::string>) {}

}  // namespace vennari::sip
