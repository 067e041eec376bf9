// What the message model needs of the SIP layers above it (transport, transactions, user
// agent), as narrow interfaces those layers implement. All on the SIP stack's event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vennari::sip {

class URI;
class IncomingMessage;
class IncomingRequest;

// A connected signalling transport. send returns false when the text could not be written;
// while the transport reconnects for an active call it throws TransportClosedError instead.
class SipTransport {
public:
    virtual ~SipTransport() = default;
    virtual bool send(std::string_view text) = 0;
};

enum class ServerTransactionKind { Invite, NonInvite };

// A server transaction: sends a response as its state allows and reports a final response's
// fate through the callbacks.
class ServerTransaction {
public:
    virtual ~ServerTransaction() = default;
    virtual void receiveResponse(int statusCode, std::shared_ptr<IncomingMessage> response,
                                 std::function<void()> onSuccess,
                                 std::function<void()> onFailure) = 0;
    // The request that created the transaction.
    virtual const IncomingRequest& request() const = 0;
};

// The user agent's table of live server transactions.
class ServerTransactionTable {
public:
    virtual ~ServerTransactionTable() = default;
    // The transaction of that kind whose id (its request's branch) is id, or null.
    virtual ServerTransaction* getTransaction(ServerTransactionKind kind,
                                              std::string_view id) const = 0;
    // Every transaction of that kind, in the order in which they were added.
    virtual std::vector<ServerTransaction*> getAll(ServerTransactionKind kind) const = 0;
};

// An INVITE client transaction that can cancel its request while it is proceeding.
class CancellableTransaction {
public:
    virtual ~CancellableTransaction() = default;
    virtual void cancel(std::string_view reason) = 0;
};

// The user agent as the message writers and checks see it: its configuration and tables.
class UserAgentContext {
public:
    virtual ~UserAgentContext() = default;
    // The user's own SIP URI: the default From URI.
    virtual const URI& configuredUri() const = 0;
    // Written in the User-Agent line before " Windows".
    virtual std::string_view userAgent() const = 0;
    // Whether the "timer" option tag is offered.
    virtual bool sessionTimers() const = 0;
    // Five random characters; the user agent's own Call-IDs begin with them.
    virtual std::string_view callIdPrefix() const = 0;
    // Whether the contact has a public or a temporary GRUU ("gruu" option tag).
    virtual bool contactHasGruu() const = 0;
    virtual const ServerTransactionTable* transactions() const = 0;
};

}  // namespace vennari::sip
