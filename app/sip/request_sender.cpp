/*
 * Runs a request through a client transaction and steps in only when the answer is a 401 or 407 it
 * can meet with the configured credentials. send() picks the transaction and wires its events:
 * timeouts and transport errors go straight to the owner's handlers, responses pass through
 * receiveResponse(). That method either hands the response on or builds an authorized copy of the
 * request and calls send() again, so the owner sees just the final outcome plus an authentication
 * event for each retry. The challenge flags bound the number of retries, and the digest state
 * lives as long as the sender.
 */
#include "app/sip/request_sender.h"

#include "app/sip/socket_transport.h"
#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/ua.h"

namespace vennari::sip {

// Returned by reference to one process-wide value, so callers can both set and clear it.
std::optional<std::string>& pendingPreferredRealm() {
    static std::optional<std::string> realm;
    return realm;
}

std::shared_ptr<RequestSender> RequestSender::create(UA* ua,
                                                     std::shared_ptr<OutgoingRequest> request,
                                                     std::shared_ptr<EventManager> eventHandlers) {
    return std::make_shared<RequestSender>(ua, std::move(request), std::move(eventHandlers));
}

// Reading r->method before r is moved away relies on method being declared before request in the
// class; members are initialized in declaration order, so swapping them would dereference a null
// pointer.
RequestSender::RequestSender(UA* ua, std::shared_ptr<OutgoingRequest> r,
                             std::shared_ptr<EventManager> eventHandlers)
    : method(r->method), request(std::move(r)), _ua(ua), _eventHandlers(std::move(eventHandlers)) {
    // This fires before the caller has the sender in hand, so the handlers must already be
    // registered and cannot count on that pointer.
    if (_ua->status == UAStatus::userClosed)
        _eventHandlers->emit(EventOnTransportError{});
}

void RequestSender::send() {
    auto handlers = std::make_shared<EventManager>();
    // A strong reference in the response handler could close a cycle: sender, clientTransaction,
    // handlers, sender.
    std::weak_ptr<RequestSender> weak = weak_from_this();
    auto owner = _eventHandlers;
    handlers->on<EventOnRequestTimeout>(
        [owner](const EventOnRequestTimeout& e) { owner->emit(e); });
    handlers->on<EventOnTransportError>(
        [owner](const EventOnTransportError& e) { owner->emit(e); });
    handlers->on<EventOnReceiveResponse>([weak](const EventOnReceiveResponse& e) {
        if (auto self = weak.lock())
            self->receiveResponse(e.response);
    });
    // Looked up on each send, so an authenticated retry uses the transport the UA has at that
    // moment.
    SocketTransport* transport = _ua->transport();
    if (!transport)
        throw std::logic_error("RequestSender: the user agent has no transport");
    if (method == SipMethod::INVITE)
        clientTransaction = InviteClientTransaction::create(_ua, transport, request, handlers);
    else if (method == SipMethod::ACK)
        clientTransaction = AckClientTransaction::create(_ua, transport, request, handlers);
    else
        clientTransaction = NonInviteClientTransaction::create(_ua, transport, request, handlers);
    clientTransaction->send();
}

void RequestSender::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
    // Keeps the sender alive to the end, since a handler run by emit may drop the owner's last
    // reference.
    auto self = shared_from_this();
    const auto status = response->status_code.value_or(0);
    const Settings& config = _ua->configuration();
    // A missing status counts as 0 and is passed on like any non-challenge. Either a password or a
    // ha1 is enough to try.
    if ((status != 401 && status != 407) || (!config.password && !config.ha1)) {
        _eventHandlers->emit(EventOnReceiveResponse{response});
        return;
    }
    const char* challengeHeader = status == 401 ? "www-authenticate" : "proxy-authenticate";
    const char* authorizationHeader = status == 401 ? "authorization" : "proxy-authorization";
    std::shared_ptr<ParsedData> parsed;
    if (auto raw = response->getHeader(challengeHeader))
        if (auto value =
                Grammar::tryParse(*raw, status == 401 ? "WWW_Authenticate" : "Proxy_Authenticate"))
            parsed = value->record();
    if (!parsed) {
        sipLogger().d(std::to_string(status) +
                      " with wrong or missing challenge, cannot authenticate");
        _eventHandlers->emit(EventOnReceiveResponse{response});
        return;
    }
    // A second challenge is answered only if it says stale=true and no stale one came before.
    // Example: a 401 without stale is answered, a second with stale=true is answered again, and a
    // third goes to the owner.
    if (_challenged && (_staled || parsed->stale != true)) {
        _eventHandlers->emit(EventOnReceiveResponse{response});
        return;
    }
    if (!auth)
        auth.emplace(
            Credentials{config.authorization_user, config.password, config.realm, config.ha1});
    Challenge challenge{parsed->algorithm, parsed->realm, parsed->nonce,
                        parsed->opaque,    parsed->stale, parsed->qop};
    // On failure the flags and the request are still untouched, and the owner gets the challenge
    // as the final response.
    if (!auth->authenticate(request->method, challenge, request->ruri, request->body)) {
        _eventHandlers->emit(EventOnReceiveResponse{response});
        return;
    }
    _challenged = true;
    _ua->set("realm", *auth->realm());
    _ua->set("ha1", auth->ha1());
    if (parsed->stale)
        _staled = true;
    // With no call in progress the realm is only noted for later; during a call it is applied to
    // the transport at once.
    if (!_ua->hasCurrentSession()) {
        pendingPreferredRealm() = auth->realm();
    } else if (auto* transport = _ua->transport()) {
        transport->setPreferredEndpoint(*auth->realm());
    }
    // Works on a clone so that the request already given to the earlier transaction stays as it
    // was sent.
    auto next = std::make_shared<OutgoingRequest>(request->clone());
    // A retry needs a higher CSeq. The number and the header text are stored apart, so both
    // change: 4 becomes 5, and the header starts with "5 ".
    next->cseq += 1;
    next->setHeader("cseq", std::to_string(next->cseq) + " " +
                                std::string(SipMethodHelper::getName(next->method)));
    next->setHeader(authorizationHeader, auth->toString());
    request = next;
    // Emitted after request is replaced and before it is sent, so the owner can pick up the raised
    // CSeq first.
    _eventHandlers->emit(EventOnAuthenticated{request.get()});
    send();
}

}  // namespace vennari::sip
