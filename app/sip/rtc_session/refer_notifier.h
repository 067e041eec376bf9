// The NOTIFYs by which a call session reports to the referrer the progress of a REFER it
// accepted (RFC 3515): one "message/sipfrag" status line per NOTIFY. Shared by the session's
// EventCallRefer callbacks and the listeners on the referred call; holds its session weakly,
// since the referred call may outlive the referring one. SIP loop only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vennari::sip {

class RTCSession;

class ReferNotifier : public std::enable_shared_from_this<ReferNotifier> {
public:
    // id: the CSeq number of the received REFER, written into the Event header.
    ReferNotifier(RTCSession& session, std::int64_t id, int expires = 300);

    // Sends one NOTIFY; the reason defaults to the code's standard phrase. Below 200 the
    // subscription stays active, from 200 on it is terminated. Does nothing once a NOTIFY was
    // refused with an error response, or once the referring call has ended.
    void notify(int code, std::optional<std::string> reason = std::nullopt);

    std::int64_t id;
    int expires;
    bool active = true;

private:
    std::weak_ptr<RTCSession> _session;
};

}  // namespace vennari::sip
