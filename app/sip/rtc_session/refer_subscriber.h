// An outgoing REFER of a call session (RFC 3515, with RFC 3891 Replaces for attended transfer)
// and the subscription that the peer's "message/sipfrag" NOTIFYs report on. Raises its events
// on itself: EventReferTrying, EventReferProgress, EventReferAccepted, EventReferFailed (each
// with the NOTIFY) and EventReferRequestSucceeded / EventReferRequestFailed for the REFER's own
// answer. Owned by the session's referSubscribers until the session closes; holds the session
// weakly. SIP loop only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/incoming_message.h"

namespace vennari::sip {

class RTCSession;
struct SessionOptions;

class ReferSubscriber : public EventManager, public std::enable_shared_from_this<ReferSubscriber> {
public:
    explicit ReferSubscriber(RTCSession& session);

    // Builds and sends the REFER: Refer-To <scheme:target@host> of the user's own URI, with
    // "?Replaces=" when options.replaces names a dialog. The listeners of options.eventHandlers are
    // added to this subscriber. Sets id to the REFER's CSeq number. Throws SipTypeError for a
    // target with control characters and what sendRequest throws.
    void sendRefer(const std::string& target, const SessionOptions& options,
                   std::function<void()> onSuccess = {}, std::function<void()> onFailure = {});
    // One NOTIFY of the subscription: its status line raises one event; a body that is not a
    // status line raises nothing.
    void receiveNotify(const std::shared_ptr<IncomingRequest>& request);
    void _requestSucceeded();
    void _requestFailed(const std::string& cause);

    std::optional<int> id;
    std::weak_ptr<RTCSession> session;
};

}  // namespace vennari::sip
