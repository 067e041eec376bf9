// Sends one request the stack originates through a client transaction, passes the outcome to
// the owner's handlers, and answers a digest challenge (401/407) by re-sending with credentials
// (once, or twice when the server says the first nonce was stale).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/sip/digest_authentication.h"
#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/outgoing_request.h"
#include "app/sip/transactions/transactions.h"

namespace vennari::sip {

class UA;

// The realm of the last challenge answered while no call existed; the incoming-call set-up
// moves the transport's preferred endpoint to it and clears it, and so does stopping the UA.
std::optional<std::string>& pendingPreferredRealm();

class RequestSender : public std::enable_shared_from_this<RequestSender> {
public:
    static std::shared_ptr<RequestSender> create(UA* ua, std::shared_ptr<OutgoingRequest> request,
                                                 std::shared_ptr<EventManager> eventHandlers);
    RequestSender(UA* ua, std::shared_ptr<OutgoingRequest> request,
                  std::shared_ptr<EventManager> eventHandlers);

    // Throws what the transport throws ("transport closed" while reconnecting for a call).
    void send();

    SipMethod method;
    std::shared_ptr<OutgoingRequest> request;
    std::shared_ptr<ClientTransaction> clientTransaction;
    std::optional<DigestAuthentication> auth;

private:
    void receiveResponse(const std::shared_ptr<IncomingResponse>& response);

    UA* _ua;
    std::shared_ptr<EventManager> _eventHandlers;
    bool _challenged = false;
    bool _staled = false;
};

}  // namespace vennari::sip
