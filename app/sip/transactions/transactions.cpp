/*
 * Runs SIP transactions as state machines and keeps the table they are found in. For a client
 * request other than ACK, create() picks a branch, send() arms a timeout and transmits, and
 * received responses change the state and reach the owner as events. For a server, create() takes
 * the branch from the received request and receiveResponse() is handed the replies to transmit.
 * The branch is part of the TransactionBag key, by which checkTransaction() recognises repeated
 * requests. terminate() takes a transaction out of the table through its TransactionUser, so code
 * that reaches it first holds a shared_ptr to itself.
 */
#include "app/sip/transactions/transactions.h"

#include <algorithm>

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {

std::string toString(TransactionState state) {
    switch (state) {
        case TransactionState::TRYING:
            return "TransactionState.TRYING";
        case TransactionState::PROCEEDING:
            return "TransactionState.PROCEEDING";
        case TransactionState::CALLING:
            return "TransactionState.CALLING";
        case TransactionState::ACCEPTED:
            return "TransactionState.ACCEPTED";
        case TransactionState::COMPLETED:
            return "TransactionState.COMPLETED";
        case TransactionState::TERMINATED:
            return "TransactionState.TERMINATED";
        // CONFIRMED leaves the switch for the final return, so there is a result on every path,
        // even for a value outside the enum.
        case TransactionState::CONFIRMED:
            break;
    }
    return "TransactionState.CONFIRMED";
}

// ---- client transactions -------------------------------------------------------------------

ClientTransaction::ClientTransaction(TransactionUser* u, ViaTransport* t,
                                     std::shared_ptr<OutgoingRequest> r,
                                     std::shared_ptr<EventManager> eventHandlers)
    : TransactionBase(u, t), request(std::move(r)), _eventHandlers(std::move(eventHandlers)) {}

// Reads id, so withBranch() must assign the branch before calling this. The ACK and CANCEL built
// for an INVITE later copy this same header.
void ClientTransaction::setVia() {
    request->setHeader(
        "via", "SIP/2.0/" + transport->viaTransport() + " " + ua->viaHost() + ";branch=" + id);
}

std::shared_ptr<NonInviteClientTransaction> NonInviteClientTransaction::create(
    TransactionUser* ua, ViaTransport* transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> eventHandlers) {
    return entered<NonInviteClientTransaction>(ua, transport, std::move(request),
                                               std::move(eventHandlers));
}

void NonInviteClientTransaction::send() {
    // Timer F is 64 * 500 = 32000 ms. start() arms it before sending, so that a failed send finds
    // it set and onTransportError() can clear it.
    start(TransactionState::TRYING, F, SIPTimers::TIMER_F, &NonInviteClientTransaction::timer_F);
}

void NonInviteClientTransaction::onTransportError() {
    // terminate() may drop the table's reference, possibly the last one; this one keeps the object
    // valid for the emit that follows.
    auto self = shared_from_this();
    sipLogger().d("transport error occurred, deleting transaction " + id);
    _stopTimers();
    terminate();
    _eventHandlers->emit(EventOnTransportError{});
}

void NonInviteClientTransaction::timer_F() {
    auto self = shared_from_this();
    sipLogger().d("Timer F expired for transaction " + id);
    terminate();
    _eventHandlers->emit(EventOnRequestTimeout{});
}

void NonInviteClientTransaction::timer_K() {
    auto self = shared_from_this();
    terminate();
}

void NonInviteClientTransaction::receiveResponse(
    int status_code, const std::shared_ptr<IncomingResponse>& response) {
    auto self = shared_from_this();
    // Once a final response has arrived, or the transaction has ended, later responses are
    // dropped, so the owner hears of one outcome.
    if (state != TransactionState::TRYING && state != TransactionState::PROCEEDING)
        return;
    // A provisional response leaves timer F running: after a 100 the final response is still due
    // within the original 32 seconds.
    if (status_code < 200) {
        stateChanged(TransactionState::PROCEEDING);
        _eventHandlers->emit(EventOnReceiveResponse{response});
        return;
    }
    stateChanged(TransactionState::COMPLETED);
    clearTimeout(F);
    // A 408 from the peer is reported like a local timer F expiry, so the owner handles both as
    // one timeout event.
    if (status_code == 408)
        _eventHandlers->emit(EventOnRequestTimeout{});
    else
        _eventHandlers->emit(EventOnReceiveResponse{response});
    // K is 0 ms but fires on a later loop turn, so the transaction leaves the table after this
    // method has returned.
    K = after(SIPTimers::TIMER_K, &NonInviteClientTransaction::timer_K);
}

std::shared_ptr<InviteClientTransaction> InviteClientTransaction::create(
    TransactionUser* ua, ViaTransport* transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> eventHandlers) {
    return entered<InviteClientTransaction>(ua, transport, std::move(request),
                                            std::move(eventHandlers));
}

InviteClientTransaction::InviteClientTransaction(TransactionUser* ua, ViaTransport* transport,
                                                 std::shared_ptr<OutgoingRequest> request,
                                                 std::shared_ptr<EventManager> eventHandlers)
    : ClientTransaction(ua, transport, std::move(request), std::move(eventHandlers)) {
    // The parameter has been moved into the base class, hence this->request. For other kinds of
    // request the cast gives null and nothing is linked.
    if (auto* initial = dynamic_cast<InitialOutgoingInviteRequest*>(this->request.get()))
        initial->transaction = this;
}

void InviteClientTransaction::send() {
    // Timer B is 32000 ms and is not stopped by a provisional response; timer_B() checks the state
    // instead.
    start(TransactionState::CALLING, B, SIPTimers::TIMER_B, &InviteClientTransaction::timer_B);
}

void InviteClientTransaction::onTransportError() {
    auto self = shared_from_this();
    _stopTimers();
    // In ACCEPTED the owner has already received a 2xx, so the transaction ends without reporting
    // a transport error.
    if (state != TransactionState::ACCEPTED) {
        sipLogger().d("transport error occurred, deleting transaction " + id);
        _eventHandlers->emit(EventOnTransportError{});
    }
    terminate();
}

// M runs for 32000 ms from the first 2xx. Until then the transaction stays in the table so that
// repeated 2xx responses still reach the owner.
void InviteClientTransaction::timer_M() {
    auto self = shared_from_this();
    sipLogger().d("Timer M expired for transaction " + id);
    if (state == TransactionState::ACCEPTED) {
        clearTimeout(B);
        terminate();
    }
}

void InviteClientTransaction::timer_B() {
    auto self = shared_from_this();
    sipLogger().d("Timer B expired for transaction " + id);
    // Only an INVITE with no response at all times out here; one that is ringing is in PROCEEDING
    // and may go on past 32 seconds.
    if (state == TransactionState::CALLING) {
        terminate();
        _eventHandlers->emit(EventOnRequestTimeout{});
    }
}

// Armed by sendACK() with 0 ms, so it ends the transaction on the loop turn after the failure
// response was handled.
void InviteClientTransaction::timer_D() {
    auto self = shared_from_this();
    sipLogger().d("Timer D expired for transaction " + id);
    clearTimeout(B);
    terminate();
}

namespace {
// An ACK for a failure response and a CANCEL must carry the INVITE's Call-ID, CSeq number and
// route for the peer to match them to it. The callers copy From and Via themselves and choose the
// To.
OutgoingRequestParams paramsFrom(const OutgoingRequest& invite) {
    OutgoingRequestParams p;
    p.route_set = invite.getHeaders("route");
    p.call_id = invite.call_id;
    p.cseq = invite.cseq;
    return p;
}
}  // namespace

// Acknowledges a 300 to 699 response; the ACK for a 2xx is left to the owner. The copied Via keeps
// the INVITE's branch, which makes the ACK part of the same transaction.
void InviteClientTransaction::sendACK(const IncomingResponse& response) {
    OutgoingRequest ack(SipMethod::ACK, request->ruri, request->ua, paramsFrom(*request));
    ack.setHeader("from", request->getHeaders("from"));
    ack.setHeader("via", request->getHeaders("via"));
    // To comes from the response, not the INVITE, because the peer adds its tag there.
    if (auto to = response.getHeader("to"))
        ack.setHeader("to", std::string(*to));
    D = after(SIPTimers::TIMER_D, &InviteClientTransaction::timer_D);
    transport->send(ack.toString());
}

void InviteClientTransaction::cancel(std::string_view reason) {
    // SIP allows a CANCEL only after a provisional response and before the final one. In any other
    // state the call does nothing, so a caller still in CALLING has to ask again later.
    if (state != TransactionState::PROCEEDING)
        return;
    OutgoingRequest cancel(SipMethod::CANCEL, request->ruri, request->ua, paramsFrom(*request));
    cancel.setHeader("from", request->getHeaders("from"));
    cancel.setHeader("via", request->getHeaders("via"));
    // Unlike in the ACK, To is the INVITE's own, since a CANCEL must repeat the header of the
    // request it cancels.
    cancel.setHeader("to", request->getHeaders("to"));
    if (!reason.empty())
        cancel.setHeader("reason", reason);
    transport->send(cancel.toString());
}

// Typical path: 180 moves CALLING to PROCEEDING, then 200 moves to ACCEPTED, or 486 moves to
// COMPLETED with an ACK. A code outside 100 to 699, or one that does not fit the state, is
// ignored.
void InviteClientTransaction::receiveResponse(int status_code,
                                              const std::shared_ptr<IncomingResponse>& response) {
    auto self = shared_from_this();
    if (status_code >= 100 && status_code <= 199) {
        if (state == TransactionState::CALLING) {
            stateChanged(TransactionState::PROCEEDING);
            _eventHandlers->emit(EventOnReceiveResponse{response});
        } else if (state == TransactionState::PROCEEDING) {
            _eventHandlers->emit(EventOnReceiveResponse{response});
        }
    } else if (status_code >= 200 && status_code <= 299) {
        if (state == TransactionState::CALLING || state == TransactionState::PROCEEDING) {
            stateChanged(TransactionState::ACCEPTED);
            M = after(SIPTimers::TIMER_M, &InviteClientTransaction::timer_M);
            _eventHandlers->emit(EventOnReceiveResponse{response});
        } else if (state == TransactionState::ACCEPTED) {
            // A repeated 2xx goes up again because the owner has to acknowledge it again; timer M
            // is not restarted.
            _eventHandlers->emit(EventOnReceiveResponse{response});
        }
    } else if (status_code >= 300 && status_code <= 699) {
        if (state == TransactionState::CALLING || state == TransactionState::PROCEEDING) {
            stateChanged(TransactionState::COMPLETED);
            sendACK(*response);
            if (status_code == 408)
                _eventHandlers->emit(EventOnRequestTimeout{});
            else
                _eventHandlers->emit(EventOnReceiveResponse{response});
        } else if (state == TransactionState::COMPLETED) {
            // A repeated failure response means the peer may have missed the ACK, so it is sent
            // again, with no second event to the owner.
            sendACK(*response);
        }
    }
}

std::shared_ptr<AckClientTransaction> AckClientTransaction::create(
    TransactionUser* ua, ViaTransport* transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> eventHandlers) {
    // Gets a branch of its own but no table entry, as SIP has no response to an ACK that would
    // need to find it.
    return withBranch<AckClientTransaction>(ua, transport, std::move(request),
                                            std::move(eventHandlers));
}

void AckClientTransaction::send() {
    if (!transport->send(request->toString()))
        onTransportError();
}

// Reports the failure and does not call terminate(): this transaction is not in the table and has
// no timers.
void AckClientTransaction::onTransportError() {
    sipLogger().d("transport error occurred for transaction " + id);
    _eventHandlers->emit(EventOnTransportError{});
}

// ---- server transactions -------------------------------------------------------------------

ServerTransactionBase::ServerTransactionBase(TransactionUser* u, ViaTransport* t,
                                             std::shared_ptr<IncomingRequest> r)
    : TransactionBase(u, t), _request(std::move(r)) {
    // The peer's branch becomes the id, the value checkTransaction() searches for when the same
    // request arrives again.
    id = _request->via_branch.value_or("");
    _request->server_transaction = this;
}

// The link is cleared only while it points here, so one since set by another transaction for the
// same request is kept.
ServerTransactionBase::~ServerTransactionBase() {
    // The request may outlive its transaction (a session keeps it); it must not reply through us.
    if (_request && _request->server_transaction == this)
        _request->server_transaction = nullptr;
}

// last_response starts as an empty message, not null, so it can be dereferenced before a reply has
// been stored.
void ServerTransactionBase::resendLastResponse() {
    transport->send(last_response->toString());
}

void ServerTransactionBase::onTransportError() {
    if (transportError)
        return;
    // Set before terminate(), whose state event can run other code, so a nested or later error
    // returns at once and the transaction is removed a single time.
    transportError = true;
    auto self = shared_from_this();
    sipLogger().d("transport error occurred, deleting transaction " + id);
    _stopTimers();
    terminate();
}

bool ServerTransactionBase::sendResponse(const IncomingMessage& response,
                                         const std::function<void()>& onFailure) {
    if (transport->send(response.toString()))
        return true;
    // The transaction is already TERMINATED when onFailure runs. Callers use the false result to
    // skip onSuccess, so one send leads to one of the two callbacks.
    onTransportError();
    if (onFailure)
        onFailure();
    return false;
}

std::shared_ptr<NonInviteServerTransaction> NonInviteServerTransaction::create(
    TransactionUser* ua, ViaTransport* transport, std::shared_ptr<IncomingRequest> request) {
    auto t = std::make_shared<NonInviteServerTransaction>(ua, transport, std::move(request));
    // Assigned directly, so no state event is emitted, and before newTransaction(), so the table
    // receives a transaction that already has a state.
    t->state = TransactionState::TRYING;
    ua->newTransaction(t);
    return t;
}

void NonInviteServerTransaction::receiveResponse(int statusCode,
                                                 std::shared_ptr<IncomingMessage> response,
                                                 std::function<void()> onSuccess,
                                                 std::function<void()> onFailure) {
    auto self = shared_from_this();
    if (statusCode == 100) {
        if (state == TransactionState::TRYING) {
            stateChanged(TransactionState::PROCEEDING);
            if (!transport->send(response->toString()))
                onTransportError();
        } else if (state == TransactionState::PROCEEDING) {
            last_response = response;
            if (sendResponse(*response, onFailure) && onSuccess)
                onSuccess();
        }
    } else if (statusCode >= 200 && statusCode <= 699) {
        // A second final reply, such as a 500 after a 200, is dropped here and neither callback
        // runs.
        if (state != TransactionState::TRYING && state != TransactionState::PROCEEDING)
            return;
        stateChanged(TransactionState::COMPLETED);
        last_response = response;
        // Armed before sending so that a failed send clears it through _stopTimers(). Until J
        // fires, on a later loop turn, a repeated request gets last_response again.
        J = after(SIPTimers::TIMER_J, &NonInviteServerTransaction::timer_J);
        if (sendResponse(*response, onFailure) && onSuccess)
            onSuccess();
    }
}

void NonInviteServerTransaction::timer_J() {
    auto self = shared_from_this();
    sipLogger().d("Timer J expired for transaction " + id);
    terminate();
}

std::shared_ptr<InviteServerTransaction> InviteServerTransaction::create(
    TransactionUser* ua, ViaTransport* transport, std::shared_ptr<IncomingRequest> request) {
    auto t = std::make_shared<InviteServerTransaction>(ua, transport, std::move(request));
    t->state = TransactionState::PROCEEDING;
    ua->newTransaction(t);
    // Comes last because receiveResponse() accepts a provisional reply only in PROCEEDING.
    t->_request->reply(100);
    return t;
}

void InviteServerTransaction::receiveResponse(int statusCode,
                                              std::shared_ptr<IncomingMessage> response,
                                              std::function<void()> onSuccess,
                                              std::function<void()> onFailure) {
    auto self = shared_from_this();
    // Provisional replies run neither callback; a failed send shows only as the end of the
    // transaction. Outside PROCEEDING they match no branch and are dropped.
    if (statusCode >= 100 && statusCode <= 199 && state == TransactionState::PROCEEDING) {
        if (!transport->send(response->toString()))
            onTransportError();
        last_response = response;
        // The state is tested again because a failed send above may have ended the transaction. A
        // plain 100 starts no resending. After 180 then 183, the one running interval resends the
        // 183, as it reads last_response at each tick, 60000 ms apart.
        if (statusCode > 100 && state == TransactionState::PROCEEDING &&
            !resendProvisionalTimer.active())
            resendProvisionalTimer =
                setInterval(ua->clock(), guarded([](TransactionBase* t) {
                                static_cast<InviteServerTransaction*>(t)->resend_provisional();
                            }));
        return;
    }
    if (statusCode >= 200 && statusCode <= 299) {
        // Only the first 2xx changes the state, arms L for 32000 ms and stops the provisional
        // resends.
        if (state == TransactionState::PROCEEDING) {
            stateChanged(TransactionState::ACCEPTED);
            last_response = response;
            L = after(SIPTimers::TIMER_L, &InviteServerTransaction::timer_L);
            clearTimeout(resendProvisionalTimer);
        }
        // The owner may pass the 2xx again while ACCEPTED lasts; each call transmits it and runs
        // one of its callbacks.
        if (state == TransactionState::ACCEPTED) {
            if (sendResponse(*response, onFailure) && onSuccess)
                onSuccess();
        }
        return;
    }
    if (statusCode >= 300 && statusCode <= 699 && state == TransactionState::PROCEEDING) {
        clearTimeout(resendProvisionalTimer);
        // Sends before changing state, so a failed send goes from PROCEEDING straight to
        // TERMINATED and H is not armed.
        if (sendResponse(*response, onFailure)) {
            stateChanged(TransactionState::COMPLETED);
            H = after(SIPTimers::TIMER_H, &InviteServerTransaction::timer_H);
            if (onSuccess)
                onSuccess();
        }
    }
}

void InviteServerTransaction::resend_provisional() {
    // On failure onTransportError() also clears the interval whose tick is running; setInterval()
    // re-arms before the callback, so that new timer is cancelled too.
    if (!transport->send(last_response->toString()))
        onTransportError();
}

// Fires 32000 ms after a failure reply, whether or not the ACK came, since confirmAck() leaves H
// running. The terminate() call is therefore unconditional: it removes an acknowledged transaction
// that timer_I() has already marked TERMINATED.
void InviteServerTransaction::timer_H() {
    auto self = shared_from_this();
    sipLogger().d("Timer H expired for transaction " + id);
    if (state == TransactionState::COMPLETED)
        sipLogger().d("ACK not received, dialog will be terminated");
    terminate();
}

// Changes the state without leaving the table; the entry stays until timer_H(), so a late repeat
// of the INVITE is still recognised.
void InviteServerTransaction::timer_I() {
    stateChanged(TransactionState::TERMINATED);
}

// Ends the wait after a 2xx, during which repeated INVITEs are absorbed by checkTransaction().
void InviteServerTransaction::timer_L() {
    auto self = shared_from_this();
    sipLogger().d("Timer L expired for transaction " + id);
    if (state == TransactionState::ACCEPTED) {
        terminate();
    }
}

// Expects COMPLETED, which checkTransaction() tests first. The state is assigned directly, so
// CONFIRMED emits no event; the TERMINATED that follows from timer_I() does.
void InviteServerTransaction::confirmAck() {
    state = TransactionState::CONFIRMED;
    I = after(SIPTimers::TIMER_I, &InviteServerTransaction::timer_I);
}

// ---- table ---------------------------------------------------------------------------------

void TransactionBag::addTransaction(const std::shared_ptr<TransactionBase>& transaction) {
    const std::string key = _buildKey(transaction->kind(), transaction->id);
    // _order lists each key in _map once. Adding a second transaction under the same key replaces
    // the first but keeps its place in the order.
    if (_map.count(key) == 0)
        _order.push_back(key);
    _map[key] = transaction;
}

void TransactionBag::removeTransaction(const TransactionBase* transaction) {
    const std::string key = _buildKey(transaction->kind(), transaction->id);
    auto it = _map.find(key);
    // The pointer is compared as well as the key, so a transaction that was replaced cannot remove
    // its successor, and removing twice does nothing.
    if (it == _map.end() || it->second.get() != transaction)
        return;
    // This may destroy the transaction, so its key was copied out beforehand and the pointer is
    // not used again.
    _map.erase(it);
    std::erase(_order, key);
}

std::shared_ptr<TransactionBase> TransactionBag::getTransaction(const std::string& kind,
                                                                const std::string& id) const {
    auto it = _map.find(_buildKey(kind, id));
    return it == _map.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TransactionBase>> TransactionBag::getAll(
    const std::string& kind) const {
    std::vector<std::shared_ptr<TransactionBase>> out;
    for (const auto& key : _order) {
        const auto& t = _map.at(key);
        if (t->kind() == kind)
            out.push_back(t);
    }
    return out;
}

// Hands the references to the caller, so the transactions outlive the emptied table and can still
// be detached one by one.
std::vector<std::shared_ptr<TransactionBase>> TransactionBag::removeAll() {
    std::vector<std::shared_ptr<TransactionBase>> out;
    for (const auto& key : _order)
        out.push_back(_map.at(key));
    _map.clear();
    _order.clear();
    return out;
}

namespace {
// These strings must equal what the two classes return from kind(), or lookups by
// ServerTransactionKind find nothing.
const char* kindName(ServerTransactionKind kind) {
    return kind == ServerTransactionKind::Invite ? "InviteServerTransaction"
                                                 : "NonInviteServerTransaction";
}
}  // namespace

ServerTransaction* TransactionBag::getTransaction(ServerTransactionKind kind,
                                                  std::string_view id) const {
    // Gives null when there is no match. The result is not an owning pointer: it is valid only
    // while the table or another holder keeps the transaction.
    return dynamic_cast<ServerTransactionBase*>(
        getTransaction(kindName(kind), std::string(id)).get());
}

std::vector<ServerTransaction*> TransactionBag::getAll(ServerTransactionKind kind) const {
    std::vector<ServerTransaction*> out;
    for (const auto& t : getAll(std::string(kindName(kind))))
        out.push_back(dynamic_cast<ServerTransactionBase*>(t.get()));
    return out;
}

bool checkTransaction(TransactionBag& bag, IncomingRequest& request) {
    const std::string branch(request.via_branch.value_or(""));
    // OPTIONS only fills in for an absent method; the request.method tests below send such a
    // request to the non-INVITE lookup.
    const SipMethod method = request.method.value_or(SipMethod::OPTIONS);
    if (request.method && method == SipMethod::INVITE) {
        auto tr = std::dynamic_pointer_cast<InviteServerTransaction>(
            bag.getTransaction("InviteServerTransaction", branch));
        if (!tr)
            return false;
        // Once a final reply has been given, a repeated INVITE is absorbed without an answer here.
        if (tr->state == TransactionState::PROCEEDING)
            tr->resendLastResponse();
        return true;
    }
    if (request.method && method == SipMethod::ACK) {
        auto tr = std::dynamic_pointer_cast<InviteServerTransaction>(
            bag.getTransaction("InviteServerTransaction", branch));
        // The ACK of a failure reply carries the INVITE's branch and is consumed here. The ACK of
        // a 2xx has a new branch, finds no transaction and returns false to go on to its dialog.
        if (!tr || tr->state != TransactionState::COMPLETED)
            return false;
        tr->confirmAck();
        return true;
    }
    if (request.method && method == SipMethod::CANCEL) {
        auto tr = std::dynamic_pointer_cast<InviteServerTransaction>(
            bag.getTransaction("InviteServerTransaction", branch));
        if (!tr) {
            // A CANCEL shares the branch of the INVITE it targets; with no such INVITE the answer
            // is 481 and handling stops.
            request.reply_sl(481);
            return true;
        }
        request.reply_sl(200);
        // Gives false while the INVITE is unanswered, so the caller goes on to cancel it. After a
        // final reply the 200 is all the CANCEL gets.
        return tr->state != TransactionState::PROCEEDING;
    }
    auto tr = std::dynamic_pointer_cast<NonInviteServerTransaction>(
        bag.getTransaction("NonInviteServerTransaction", branch));
    if (!tr)
        return false;
    // In TRYING there is no reply to repeat yet, so the repeated request is just absorbed.
    if (tr->state == TransactionState::PROCEEDING || tr->state == TransactionState::COMPLETED)
        tr->resendLastResponse();
    return true;
}

}  // namespace vennari::sip
