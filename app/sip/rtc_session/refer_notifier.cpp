/*
 * Turns a status code into a NOTIFY sent within the referring session, with the subscription state
 * in a header and the status line as body. The session and the notifier are held weakly, so
 * neither a pending answer nor a referred call prolongs them.
 */
#include "app/sip/rtc_session/refer_notifier.h"

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

// The session must already be owned by a shared_ptr; otherwise the weak pointer is empty and
// notify returns silently.
ReferNotifier::ReferNotifier(RTCSession& session, std::int64_t id, int expires)
    : id(id), expires(expires), _session(session.weak_from_this()) {}

void ReferNotifier::notify(int code, std::optional<std::string> reason) {
    sipLogger().d("notify()");
    if (!active)
        return;
    auto session = _session.lock();
    if (!session || session->status() == RtcSessionState::terminated)
        return;

    if (!reason)
        reason = std::string(reasonPhrase(code).value_or(""));
    // With expires 300, code 180 gives "active;expires=300", while 200 or 486 ends the
    // subscription.
    const std::string state = code < 200 ? "active;expires=" + std::to_string(expires)
                                         : std::string("terminated;reason=noresource");

    // Only a refusal silences the notifier: a lost NOTIFY does not end the call or the transfer.
    std::weak_ptr<ReferNotifier> weak = weak_from_this();
    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventOnErrorResponse>([weak](const EventOnErrorResponse&) {
        if (auto self = weak.lock())
            self->active = false;
    });

    SessionOptions options;
    options.extraHeaders = {"Event: refer;id=" + std::to_string(id), "Subscription-State: " + state,
                            "Content-Type: message/sipfrag;version=2.0"};
    options.body = "SIP/2.0 " + std::to_string(code) + " " + *reason;
    options.eventHandlers = std::move(handlers);
    // A failed send is logged, not thrown into the caller's event handling.
    try {
        session->sendRequest(SipMethod::NOTIFY, options);
    } catch (const std::exception& error) {
        sipLogger().d(std::string("notify() | NOTIFY not sent: ") + error.what());
    }
}

}  // namespace vennari::sip
