// RFC 3261 transactions over a reliable transport: the INVITE and non-INVITE client and server
// transactions, the ACK pseudo-transaction, the user agent's table of live transactions, and
// the retransmission check for received requests. Requests are never retransmitted here (no
// timers A, E, G) and the timers a reliable transport sets to zero fire on a later loop turn.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/event_manager/events.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/outgoing_request.h"
#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/timers/timers.h"
#include "app/sip/transports/socket_interface.h"
#include "platform/clock/clock.h"
#include "platform/live_objects/live_objects.h"

namespace vennari::sip {

enum class TransactionState {
    TRYING,
    PROCEEDING,
    CALLING,
    ACCEPTED,
    COMPLETED,
    TERMINATED,
    CONFIRMED
};
std::string toString(TransactionState state);

class TransactionBase;

// What a transaction needs of its user agent.
class TransactionUser {
public:
    virtual ~TransactionUser() = default;
    virtual void newTransaction(const std::shared_ptr<TransactionBase>& transaction) = 0;
    virtual void destroyTransaction(TransactionBase* transaction) = 0;
    virtual Clock& clock() = 0;
    virtual std::string viaHost() const = 0;
    virtual const UserAgentContext* context() const = 0;
};

class TransactionBase : public EventManager, public std::enable_shared_from_this<TransactionBase> {
public:
    TransactionBase(TransactionUser* ua, ViaTransport* transport) : ua(ua), transport(transport) {}
    ~TransactionBase() override = default;

    virtual std::string kind() const = 0;
    virtual void onTransportError() = 0;
    // The user agent is being destroyed: the transaction ends where it stands, without a word
    // to its owner, and never reaches the user agent or the transport again.
    void detachFromUser() {
        _stopTimers();
        state = TransactionState::TERMINATED;
        ua = nullptr;
        transport = nullptr;
    }

    std::string id;
    TransactionUser* ua;
    ViaTransport* transport;
    std::optional<TransactionState> state;

protected:
    virtual void _stopTimers() = 0;
    void stateChanged(TransactionState s) {
        state = s;
        emit(EventStateChanged{});
    }
    // A callback that runs only while this transaction exists.
    template <class F>
    std::function<void()> guarded(F f) {
        std::weak_ptr<TransactionBase> weak = weak_from_this();
        return [weak, f] {
            if (auto self = weak.lock())
                f(self.get());
        };
    }
    // A timer that calls `fire` after `ms` if this transaction still exists then. A transaction
    // detached while its owner heard an outcome (the owner may replace the user agent from that
    // listener) starts none.
    template <class T>
    TimerHandle after(int ms, void (T::*fire)()) {
        if (!ua)
            return {};
        return setTimeout(ua->clock(),
                          guarded([fire](TransactionBase* t) { (static_cast<T*>(t)->*fire)(); }),
                          ms);
    }
    // The transaction ends and leaves its user agent's table.
    void terminate() {
        stateChanged(TransactionState::TERMINATED);
        if (ua)
            ua->destroyTransaction(this);
    }

private:
    live::Counted<live::Kind::transaction> _live;
};

class ClientTransaction : public TransactionBase {
public:
    ClientTransaction(TransactionUser* ua, ViaTransport* transport,
                      std::shared_ptr<OutgoingRequest> request,
                      std::shared_ptr<EventManager> eventHandlers);
    virtual void send() = 0;
    virtual void receiveResponse(int status_code,
                                 const std::shared_ptr<IncomingResponse>& response) {
        (void)status_code, (void)response;
    }

    std::shared_ptr<OutgoingRequest> request;

protected:
    // A new transaction of kind T with its own branch, named in the request's Via.
    template <class T>
    static std::shared_ptr<T> withBranch(TransactionUser* ua, ViaTransport* transport,
                                         std::shared_ptr<OutgoingRequest> request,
                                         std::shared_ptr<EventManager> eventHandlers) {
        auto t = std::make_shared<T>(ua, transport, std::move(request), std::move(eventHandlers));
        t->id = newBranch();
        t->setVia();
        return t;
    }
    // The same, entered in the user agent's table.
    template <class T>
    static std::shared_ptr<T> entered(TransactionUser* ua, ViaTransport* transport,
                                      std::shared_ptr<OutgoingRequest> request,
                                      std::shared_ptr<EventManager> eventHandlers) {
        auto t = withBranch<T>(ua, transport, std::move(request), std::move(eventHandlers));
        ua->newTransaction(t);
        return t;
    }
    // Enters `first`, arms `timer` to call `fire` after `ms`, and sends the request; a send that
    // fails is a transport error.
    template <class T>
    void start(TransactionState first, TimerHandle& timer, int ms, void (T::*fire)()) {
        auto self = shared_from_this();
        stateChanged(first);
        timer = after(ms, fire);
        if (!transport->send(request->toString()))
            onTransportError();
    }
    void setVia();
    std::shared_ptr<EventManager> _eventHandlers;
};

class NonInviteClientTransaction final : public ClientTransaction {
public:
    // Creates the transaction and enters it in the user agent's table.
    static std::shared_ptr<NonInviteClientTransaction> create(
        TransactionUser* ua, ViaTransport* transport, std::shared_ptr<OutgoingRequest> request,
        std::shared_ptr<EventManager> eventHandlers);
    using ClientTransaction::ClientTransaction;
    std::string kind() const override { return "NonInviteClientTransaction"; }
    void send() override;
    void receiveResponse(int status_code,
                         const std::shared_ptr<IncomingResponse>& response) override;
    void onTransportError() override;

protected:
    void _stopTimers() override {
        clearTimeout(F);
        clearTimeout(K);
    }

private:
    void timer_F();
    void timer_K();
    TimerHandle F, K;
};

class InviteClientTransaction final : public ClientTransaction, public CancellableTransaction {
public:
    static std::shared_ptr<InviteClientTransaction> create(
        TransactionUser* ua, ViaTransport* transport, std::shared_ptr<OutgoingRequest> request,
        std::shared_ptr<EventManager> eventHandlers);
    // An initial INVITE learns its transaction.
    InviteClientTransaction(TransactionUser* ua, ViaTransport* transport,
                            std::shared_ptr<OutgoingRequest> request,
                            std::shared_ptr<EventManager> eventHandlers);
    std::string kind() const override { return "InviteClientTransaction"; }
    void send() override;
    void receiveResponse(int status_code,
                         const std::shared_ptr<IncomingResponse>& response) override;
    void onTransportError() override;
    void cancel(std::string_view reason) override;

protected:
    void _stopTimers() override {
        clearTimeout(B);
        clearTimeout(D);
        clearTimeout(M);
    }

private:
    void sendACK(const IncomingResponse& response);
    void timer_B();
    void timer_D();
    void timer_M();
    TimerHandle B, D, M;
};

class AckClientTransaction final : public ClientTransaction {
public:
    static std::shared_ptr<AckClientTransaction> create(
        TransactionUser* ua, ViaTransport* transport, std::shared_ptr<OutgoingRequest> request,
        std::shared_ptr<EventManager> eventHandlers);
    using ClientTransaction::ClientTransaction;
    std::string kind() const override { return "AckClientTransaction"; }
    void send() override;
    void onTransportError() override;

protected:
    void _stopTimers() override {}
};

class ServerTransactionBase : public TransactionBase, public ServerTransaction {
public:
    ServerTransactionBase(TransactionUser* ua, ViaTransport* transport,
                          std::shared_ptr<IncomingRequest> request);
    ~ServerTransactionBase() override;
    const IncomingRequest& request() const override { return *_request; }
    void resendLastResponse();

    std::shared_ptr<IncomingRequest> _request;
    std::shared_ptr<IncomingMessage> last_response = std::make_shared<IncomingMessage>();
    // The first transport error ends the transaction; later ones find it ended.
    void onTransportError() final;

protected:
    // Sends `response`; when that fails, the transport error ends the transaction and
    // `onFailure` runs. True when it was sent.
    bool sendResponse(const IncomingMessage& response, const std::function<void()>& onFailure);
    bool transportError = false;
};

class NonInviteServerTransaction final : public ServerTransactionBase {
public:
    static std::shared_ptr<NonInviteServerTransaction> create(
        TransactionUser* ua, ViaTransport* transport, std::shared_ptr<IncomingRequest> request);
    using ServerTransactionBase::ServerTransactionBase;
    std::string kind() const override { return "NonInviteServerTransaction"; }
    void receiveResponse(int statusCode, std::shared_ptr<IncomingMessage> response,
                         std::function<void()> onSuccess, std::function<void()> onFailure) override;

protected:
    void _stopTimers() override { clearTimeout(J); }

private:
    void timer_J();
    TimerHandle J;
};

class InviteServerTransaction final : public ServerTransactionBase {
public:
    // Also answers the INVITE with 100 Trying.
    static std::shared_ptr<InviteServerTransaction> create(
        TransactionUser* ua, ViaTransport* transport, std::shared_ptr<IncomingRequest> request);
    using ServerTransactionBase::ServerTransactionBase;
    std::string kind() const override { return "InviteServerTransaction"; }
    void receiveResponse(int statusCode, std::shared_ptr<IncomingMessage> response,
                         std::function<void()> onSuccess, std::function<void()> onFailure) override;
    void confirmAck();

protected:
    void _stopTimers() override {
        clearTimeout(resendProvisionalTimer);
        clearTimeout(L);
        clearTimeout(H);
        clearTimeout(I);
    }

private:
    void resend_provisional();
    void timer_H();
    void timer_I();
    void timer_L();
    TimerHandle resendProvisionalTimer, L, H, I;
};

// The user agent's table of live transactions, in insertion order.
class TransactionBag final : public ServerTransactionTable {
public:
    void addTransaction(const std::shared_ptr<TransactionBase>& transaction);
    void removeTransaction(const TransactionBase* transaction);
    std::shared_ptr<TransactionBase> getTransaction(const std::string& kind,
                                                    const std::string& id) const;
    std::vector<std::shared_ptr<TransactionBase>> getAll(const std::string& kind) const;
    std::vector<std::shared_ptr<TransactionBase>> removeAll();
    std::size_t size() const { return _order.size(); }

    ServerTransaction* getTransaction(ServerTransactionKind kind,
                                      std::string_view id) const override;
    std::vector<ServerTransaction*> getAll(ServerTransactionKind kind) const override;

    static std::string _buildKey(const std::string& kind, const std::string& id) {
        return kind + ":" + id;
    }

private:
    std::map<std::string, std::shared_ptr<TransactionBase>> _map;
    std::vector<std::string> _order;
};

// True when the received request was a retransmission or was answered here (CANCEL, ACK of a
// non-2xx final response) and must go no further.
bool checkTransaction(TransactionBag& bag, IncomingRequest& request);

}  // namespace vennari::sip
