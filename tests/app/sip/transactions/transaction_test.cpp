// Client and server transactions in virtual time: timers B, D, F, H, I, J, K, L, M, the ACK of
// a non-2xx final response, CANCEL, the provisional resend, retransmission absorption and the
// table's keys.
#include <gtest/gtest.h>

#include "app/sip/syntax/message_parser.h"
#include "app/sip/transactions/transactions.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/syntax/fake_user_agent.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the connection: it keeps the text of every message handed to it and answers with
// the value of up. Transactions get a plain pointer to it, so each test declares it before them.
class Transport final : public ViaTransport {
public:
    bool send(std::string_view text) override {
        // The text is recorded before the answer is given, so a refused message counts in sent as
        // well.
        sent.emplace_back(text);
        return up;
    }
    // This name goes into the Via header of outgoing requests, giving "SIP/2.0/TCP".
    std::string viaTransport() const override { return "TCP"; }
    std::vector<std::string> sent;
    bool up = true;
};

// The transactions' owner as they see it. A new transaction enters the table through
// newTransaction and leaves it through destroyTransaction, and its timers run on the fake clock,
// so nothing fires until a test calls advance.
class User final : public TransactionUser {
public:
    void newTransaction(const std::shared_ptr<TransactionBase>& t) override {
        bag.addTransaction(t);
    }
    void destroyTransaction(TransactionBase* t) override {
        bag.removeTransaction(t);
        // Counted on each call, whether or not the table still held the transaction, so ending one
        // twice shows as 2.
        ++destroyed;
    }
    Clock& clock() override { return fake; }
    std::string viaHost() const override { return "abc.invalid"; }
    const UserAgentContext* context() const override { return &ua; }
    // Declared before the table and therefore destroyed after it, so the clock outlives whatever
    // the table still holds when a test ends.
    FakeClock fake;
    TransactionBag bag;
    FakeUserAgent ua;
    int destroyed = 0;
};

// Counts what a client transaction reports to its user. The callbacks capture this object's
// address, so it must stay where it is and outlive the last event raised on the manager.
struct Outcome {
    explicit Outcome(EventManager& m) {
        m.on<EventOnReceiveResponse>([this](const EventOnReceiveResponse& e) {
            codes.push_back(static_cast<int>(*e.response->status_code));
        });
        m.on<EventOnRequestTimeout>([this](const EventOnRequestTimeout&) { ++timeouts; });
        m.on<EventOnTransportError>([this](const EventOnTransportError&) { ++transportErrors; });
    }
    // Codes in order of arrival. Timeouts and transport errors are counted apart and add nothing
    // here.
    std::vector<int> codes;
    int timeouts = 0;
    int transportErrors = 0;
};

// Builds the response from the request text that was really sent, so it answers that very request.
// The cast is unchecked and relies on the text being a response.
std::shared_ptr<IncomingResponse> respond(User& user, const std::string& request, int code,
                                          const std::string& reason) {
    auto parsed = parseMessage(responseTo(request, code, reason), &user.ua);
    return std::static_pointer_cast<IncomingResponse>(parsed);
}

std::shared_ptr<OutgoingRequest> makeRequest(User& user, SipMethod method) {
    return std::make_shared<OutgoingRequest>(method, URI("sip", "bob", "example.com"), &user.ua);
}

TEST(ClientTransactions, NonInviteFinalResponseThenTimerK) {
    User user;
    Transport transport;
    auto handlers = std::make_shared<EventManager>();
    Outcome outcome(*handlers);
    auto t = NonInviteClientTransaction::create(&user, &transport,
                                                makeRequest(user, SipMethod::OPTIONS), handlers);
    // rfind with position 0 can match only at the start, so a result of 0 means that the id begins
    // with the branch cookie.
    EXPECT_EQ(t->id.rfind("z9hG4bK", 0), 0u);
    t->send();
    ASSERT_EQ(transport.sent.size(), 1u);
    // The transaction's id is the branch it sends, which ties a later response to it.
    EXPECT_EQ(headerOf(transport.sent[0], "Via"), "SIP/2.0/TCP abc.invalid;branch=" + t->id);
    t->receiveResponse(100, respond(user, transport.sent[0], 100, "Trying"));
    EXPECT_EQ(t->state, TransactionState::PROCEEDING);
    t->receiveResponse(200, respond(user, transport.sent[0], 200, "OK"));
    EXPECT_EQ(outcome.codes, (std::vector<int>{100, 200}));
    EXPECT_EQ(t->state, TransactionState::COMPLETED);
    EXPECT_EQ(user.bag.size(), 1u);  // leaves on the next turn (Timer K = 0)
    // Advancing by nothing runs the timers that are already due. Without this turn the completed
    // transaction would still be in the table.
    user.fake.advance(0us);
    EXPECT_EQ(user.bag.size(), 0u);
    EXPECT_EQ(t->state, TransactionState::TERMINATED);
    // The test's own pointer keeps the ended transaction alive, so a late response can still reach
    // it; it must not be reported a second time.
    t->receiveResponse(200, respond(user, transport.sent[0], 200, "OK"));  // retransmission ignored
    EXPECT_EQ(outcome.codes.size(), 2u);
}

TEST(ClientTransactions, TimerFAndA408AreTimeouts) {
    User user;
    Transport transport;
    auto handlers = std::make_shared<EventManager>();
    Outcome outcome(*handlers);
    auto t = NonInviteClientTransaction::create(&user, &transport,
                                                makeRequest(user, SipMethod::REGISTER), handlers);
    t->send();
    t->receiveResponse(180, respond(user, transport.sent[0], 180, "Ringing"));  // does not stop F
    // The provisional response leaves Timer F running from the send: 31999 ms is one short of its
    // 32 seconds, and the next millisecond ends the transaction.
    user.fake.advance(31999ms);
    EXPECT_EQ(outcome.timeouts, 0);
    user.fake.advance(1ms);
    EXPECT_EQ(outcome.timeouts, 1);
    EXPECT_EQ(user.bag.size(), 0u);

    // This second transaction shares the handlers, so the counters carry on from the first one:
    // one timeout so far.
    auto t2 = NonInviteClientTransaction::create(&user, &transport,
                                                 makeRequest(user, SipMethod::REGISTER), handlers);
    t2->send();
    // A received 408 is reported as a timeout and not as a response, so the count goes to 2 while
    // the codes still hold just the 180.
    t2->receiveResponse(408, respond(user, transport.sent.back(), 408, "Request Timeout"));
    EXPECT_EQ(outcome.timeouts, 2);
    EXPECT_EQ(outcome.codes, std::vector<int>{180});
}

TEST(ClientTransactions, RefusedSendIsATransportError) {
    User user;
    Transport transport;
    // Set before the send, so the very first message is refused.
    transport.up = false;
    auto handlers = std::make_shared<EventManager>();
    Outcome outcome(*handlers);
    auto t = NonInviteClientTransaction::create(&user, &transport,
                                                makeRequest(user, SipMethod::REGISTER), handlers);
    t->send();
    EXPECT_EQ(outcome.transportErrors, 1);
    EXPECT_EQ(user.bag.size(), 0u);
    // Forty seconds is well past the 32 of Timer F, so a timer left running would have reported a
    // timeout on top of the transport error.
    user.fake.advance(40s);
    EXPECT_EQ(outcome.timeouts, 0);  // F was stopped
}

TEST(ClientTransactions, InviteRejectedIsAckedWithSameBranchAndRemoteTag) {
    User user;
    Transport transport;
    auto handlers = std::make_shared<EventManager>();
    Outcome outcome(*handlers);
    auto t = InviteClientTransaction::create(&user, &transport,
                                             makeRequest(user, SipMethod::INVITE), handlers);
    t->send();
    const std::string invite = transport.sent[0];
    // The transaction acknowledges a rejection by itself, so the second message sent is the ACK,
    // without any action by its user.
    t->receiveResponse(486, respond(user, invite, 486, "Busy Here"));
    ASSERT_EQ(transport.sent.size(), 2u);
    const std::string ack = transport.sent[1];
    EXPECT_EQ(firstLine(ack).rfind("ACK sip:bob@example.com", 0), 0u);
    // The whole Via matches, branch included, because this ACK belongs to the INVITE's own
    // transaction.
    EXPECT_EQ(headerOf(ack, "Via"), headerOf(invite, "Via"));
    // The tag comes from the response's To header; the INVITE had none to copy.
    EXPECT_NE(headerOf(ack, "To").find("tag=srvtag"), std::string::npos);
    // The sequence number is the INVITE's, cut off at the first space, with the method replaced:
    // "1 INVITE" would give "1 ACK".
    EXPECT_EQ(headerOf(ack, "CSeq"),
              headerOf(invite, "CSeq").substr(0, headerOf(invite, "CSeq").find(' ')) + " ACK");
    EXPECT_EQ(outcome.codes, std::vector<int>{486});
    t->receiveResponse(486,
                       respond(user, invite, 486, "Busy Here"));  // retransmission: ACK again only
    // The repeated 486 is answered with another ACK, making three messages, but is not reported
    // again.
    EXPECT_EQ(transport.sent.size(), 3u);
    EXPECT_EQ(outcome.codes.size(), 1u);
    // Timer D has no delay here, so a turn without any time passing removes the transaction.
    user.fake.advance(0us);  // Timer D
    EXPECT_EQ(user.bag.size(), 0u);
}

TEST(ClientTransactions, InviteTimersBAndM) {
    User user;
    Transport transport;
    auto handlers = std::make_shared<EventManager>();
    Outcome outcome(*handlers);
    // Silence: Timer B ends the transaction.
    auto silent = InviteClientTransaction::create(&user, &transport,
                                                  makeRequest(user, SipMethod::INVITE), handlers);
    silent->send();
    // With no response at all, Timer B ends the transaction after 32 seconds and reports one
    // timeout.
    user.fake.advance(32s);
    EXPECT_EQ(outcome.timeouts, 1);
    EXPECT_EQ(user.bag.size(), 0u);

    // 180 then silence: Timer B only logs; the call goes on.
    auto ringing = InviteClientTransaction::create(&user, &transport,
                                                   makeRequest(user, SipMethod::INVITE), handlers);
    ringing->send();
    const std::string invite = transport.sent.back();
    ringing->receiveResponse(180, respond(user, invite, 180, "Ringing"));
    // One second past Timer B's 32. The timeout count stays at 1, which is the silent
    // transaction's.
    user.fake.advance(33s);
    EXPECT_EQ(outcome.timeouts, 1);
    EXPECT_EQ(ringing->state, TransactionState::PROCEEDING);

    // cancel while proceeding sends a CANCEL without Reason for an empty text.
    const auto before = transport.sent.size();
    ringing->cancel("");
    ASSERT_EQ(transport.sent.size(), before + 1);
    EXPECT_EQ(firstLine(transport.sent.back()).rfind("CANCEL ", 0), 0u);
    EXPECT_EQ(headerOf(transport.sent.back(), "Reason"), "");
    // The CANCEL repeats the INVITE's Via, since the far side finds the transaction to cancel by
    // that branch.
    EXPECT_EQ(headerOf(transport.sent.back(), "Via"), headerOf(invite, "Via"));

    // 2xx: accepted, retransmissions passed up, Timer M removes it after 32 s.
    ringing->receiveResponse(200, respond(user, invite, 200, "OK"));
    // Unlike a repeated rejection, a repeated 200 is passed up each time, because acknowledging it
    // is the business of the call and not of this transaction.
    ringing->receiveResponse(200, respond(user, invite, 200, "OK"));
    EXPECT_EQ(outcome.codes, (std::vector<int>{180, 200, 200}));
    // Timer M counts from the first 200: after 31 seconds the transaction is still in the table,
    // and the 32nd takes it out.
    user.fake.advance(31s);
    EXPECT_EQ(user.bag.size(), 1u);
    user.fake.advance(1s);
    EXPECT_EQ(user.bag.size(), 0u);

    // cancel while calling sends nothing.
    auto calling = InviteClientTransaction::create(&user, &transport,
                                                   makeRequest(user, SipMethod::INVITE), handlers);
    calling->send();
    const auto count = transport.sent.size();
    // Before any provisional response a CANCEL may not go out, so the call sends nothing, even
    // with a reason given.
    calling->cancel("because");
    EXPECT_EQ(transport.sent.size(), count);
}

// Only the method and the branch vary; Call-ID, tag and sequence number are fixed. Two calls with
// the same arguments therefore give a true retransmission, and an ACK or CANCEL with the INVITE's
// branch refers to that INVITE.
std::string incoming(const std::string& method, const std::string& branch) {
    return method + " sip:alice@example.com SIP/2.0\r\nVia: SIP/2.0/TCP 10.0.0.1;branch=" + branch +
           "\r\nMax-Forwards: 70\r\nFrom: <sip:bob@example.com>;tag=b1\r\nTo: "
           "<sip:alice@example.com>\r\n"
           "Call-ID: c1\r\nCSeq: 1 " +
           method + "\r\nContent-Length: 0\r\n\r\n";
}

std::shared_ptr<IncomingRequest> parseRequest(User& user, Transport& transport,
                                              const std::string& text) {
    auto r = std::static_pointer_cast<IncomingRequest>(parseMessage(text, &user.ua));
    // Set by hand because checkTransaction gets just the table and the request: an answer to a
    // request without a transaction, such as a 481, has to go out through this pointer. The
    // transport must outlive the request.
    r->transport = &transport;
    return r;
}

TEST(ServerTransactions, InviteProvisionalResendTimerHAndAck) {
    User user;
    Transport transport;
    auto request = parseRequest(user, transport, incoming("INVITE", "z9hG4bKinv1"));
    auto t = InviteServerTransaction::create(&user, &transport, request);
    // Creating the transaction sends the 100 at once, before the user has replied.
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(firstLine(transport.sent[0]), "SIP/2.0 100 Trying");
    // The table is keyed by the kind of transaction and the branch, so different kinds can share a
    // branch.
    EXPECT_EQ(user.bag.getTransaction("InviteServerTransaction", "z9hG4bKinv1"), t);

    // A retransmitted INVITE re-sends the last provisional response.
    auto again = parseRequest(user, transport, incoming("INVITE", "z9hG4bKinv1"));
    // True means that the request was dealt with here and must not be handed on as a new one.
    EXPECT_TRUE(checkTransaction(user.bag, *again));
    EXPECT_EQ(firstLine(transport.sent.back()), "SIP/2.0 100 Trying");

    user.fake.advance(120s);  // a 100 alone is never re-sent by the timer
    EXPECT_EQ(transport.sent.size(), 2u);
    request->reply(180);
    // The 180 is the third message, and the resend after 60 seconds makes it four.
    user.fake.advance(60s);
    EXPECT_EQ(transport.sent.size(), 4u);
    EXPECT_EQ(firstLine(transport.sent.back()), "SIP/2.0 180 Ringing");

    bool success = false;
    // The fifth argument is the success callback. It runs inside reply, as the transport accepts
    // the text, so the flag can be checked right after.
    request->reply(486, std::nullopt, nullptr, std::nullopt, [&] { success = true; });
    EXPECT_TRUE(success);
    EXPECT_EQ(t->state, TransactionState::COMPLETED);
    user.fake.advance(120s);  // the resend timer stopped
    // Four messages before plus the 486 make five; two more resend periods have passed without
    // another 180.
    EXPECT_EQ(transport.sent.size(), 5u);

    auto t2request = parseRequest(user, transport, incoming("INVITE", "z9hG4bKinv2"));
    auto t2 = InviteServerTransaction::create(&user, &transport, t2request);
    t2request->reply(603);
    auto ack = parseRequest(user, transport, incoming("ACK", "z9hG4bKinv2"));
    // The ACK for a rejection shares the INVITE's branch and ends in this transaction, so it is
    // not handed on.
    EXPECT_TRUE(checkTransaction(user.bag, *ack));
    EXPECT_EQ(t2->state, TransactionState::CONFIRMED);
    user.fake.advance(0us);  // Timer I
    EXPECT_EQ(t2->state, TransactionState::TERMINATED);
    EXPECT_TRUE(
        user.bag.getTransaction("InviteServerTransaction", "z9hG4bKinv2"));  // Timer H removes it
    user.fake.advance(32s);
    EXPECT_FALSE(user.bag.getTransaction("InviteServerTransaction", "z9hG4bKinv2"));
}

TEST(ServerTransactions, InviteAcceptedTimerLAndRetransmissionAbsorbed) {
    User user;
    Transport transport;
    auto request = parseRequest(user, transport, incoming("INVITE", "z9hG4bKinv3"));
    auto t = InviteServerTransaction::create(&user, &transport, request);
    // A 2xx leads to the accepted state instead of the completed one, which changes what later
    // requests with this branch get.
    request->reply(200);
    EXPECT_EQ(t->state, TransactionState::ACCEPTED);
    const auto count = transport.sent.size();
    auto again = parseRequest(user, transport, incoming("INVITE", "z9hG4bKinv3"));
    EXPECT_TRUE(checkTransaction(user.bag, *again));
    // In the accepted state a repeated INVITE is swallowed without resending the 200.
    EXPECT_EQ(transport.sent.size(), count);
    // An ACK for the 2xx is the dialog's.
    EXPECT_FALSE(
        checkTransaction(user.bag, *parseRequest(user, transport, incoming("ACK", "z9hG4bKinv3"))));
    // Timer L removes the accepted transaction after 32 seconds, whether or not an ACK came.
    user.fake.advance(32s);
    EXPECT_EQ(user.bag.size(), 0u);
}

TEST(ServerTransactions, CancelAndNonInviteTimerJ) {
    User user;
    Transport transport;
    // A CANCEL that matches no INVITE is answered with 481 on the spot and counts as dealt with.
    EXPECT_TRUE(checkTransaction(
        user.bag, *parseRequest(user, transport, incoming("CANCEL", "z9hG4bKnone"))));
    EXPECT_EQ(firstLine(transport.sent.back()), "SIP/2.0 481 Call/Transaction Does Not Exist");

    auto invite = parseRequest(user, transport, incoming("INVITE", "z9hG4bKring"));
    // The returned pointer is dropped; from here on the transaction is reached through the table
    // and the request.
    InviteServerTransaction::create(&user, &transport, invite);
    invite->reply(180);
    // The CANCEL gets its 200 here, yet the result is false, so the caller goes on to cancel the
    // ringing call itself.
    EXPECT_FALSE(checkTransaction(
        user.bag, *parseRequest(user, transport, incoming("CANCEL", "z9hG4bKring"))));
    EXPECT_EQ(firstLine(transport.sent.back()), "SIP/2.0 200 OK");
    // After a final answer there is nothing left to cancel, so the next CANCEL is absorbed and the
    // result turns true.
    invite->reply(487);
    EXPECT_TRUE(checkTransaction(
        user.bag, *parseRequest(user, transport, incoming("CANCEL", "z9hG4bKring"))));

    auto bye = parseRequest(user, transport, incoming("BYE", "z9hG4bKbye"));
    auto t = NonInviteServerTransaction::create(&user, &transport, bye);
    EXPECT_TRUE(checkTransaction(
        user.bag,
        *parseRequest(user, transport, incoming("BYE", "z9hG4bKbye"))));  // TRYING: silent
    bye->reply(200);
    const auto count = transport.sent.size();
    // Once answered, a repeated BYE gets the final response again: exactly one more message.
    EXPECT_TRUE(
        checkTransaction(user.bag, *parseRequest(user, transport, incoming("BYE", "z9hG4bKbye"))));
    EXPECT_EQ(transport.sent.size(), count + 1);
    // Timer J is due at once, so the answered BYE leaves the table on this turn.
    user.fake.advance(0us);
    EXPECT_FALSE(user.bag.getTransaction("NonInviteServerTransaction", "z9hG4bKbye"));
    // With the entry gone, the same BYE counts as a new request and is left to the caller.
    EXPECT_FALSE(
        checkTransaction(user.bag, *parseRequest(user, transport, incoming("BYE", "z9hG4bKbye"))));
    // The rejected INVITE is still in the table, as no ACK came and Timer H has not run. The first
    // call hands it back and a second finds nothing.
    EXPECT_TRUE(user.bag.removeAll().size() >= 1);
    EXPECT_TRUE(user.bag.removeAll().empty());
}

// A final answer the transport refuses ends the transaction at once: the failure callback runs,
// the success one does not, and no timer of it fires later.
TEST(ServerTransactions, RefusedFinalAnswerEndsTheTransaction) {
    struct Case {
        const char* method;
        int code;
    };
    // The three rows take the three ways to a final answer, which would otherwise wait on Timer J,
    // L and H in turn.
    for (const Case c : {Case{"BYE", 200}, Case{"INVITE", 200}, Case{"INVITE", 486}}) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.code));
        // Built afresh for each row, so the counters start at zero and the same branch can be used
        // again.
        User user;
        Transport transport;
        auto request = parseRequest(user, transport, incoming(c.method, "z9hG4bKdown"));
        std::shared_ptr<ServerTransactionBase> t;
        if (std::string(c.method) == "INVITE")
            t = InviteServerTransaction::create(&user, &transport, request);
        else
            t = NonInviteServerTransaction::create(&user, &transport, request);
        // Refused only from here on, because creating the INVITE transaction already sends a 100
        // that has to get through.
        transport.up = false;
        int successes = 0;
        int failures = 0;
        request->reply(
            c.code, std::nullopt, nullptr, std::nullopt, [&] { ++successes; }, [&] { ++failures; });
        EXPECT_EQ(successes, 0);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(t->state, TransactionState::TERMINATED);
        EXPECT_EQ(user.bag.size(), 0u);
        EXPECT_EQ(user.destroyed, 1);
        // This count already includes the refused answer, which the transport records too.
        const auto sent = transport.sent.size();
        // Long enough for the 32-second timers and for two resend periods. One still running would
        // send again or raise destroyed to 2.
        user.fake.advance(120s);
        EXPECT_EQ(transport.sent.size(), sent);
        EXPECT_EQ(user.destroyed, 1);
    }
}

TEST(ServerTransactions, ReplyAfterTheTransactionEndedIsDroppedSafely) {
    User user;
    Transport transport;
    auto bye = parseRequest(user, transport, incoming("BYE", "z9hG4bKlate"));
    {
        // The inner block gives up the test's own pointer, while Timer J takes the transaction out
        // of the table, so the request outlives it.
        auto t = NonInviteServerTransaction::create(&user, &transport, bye);
        bye->reply(200);
        user.fake.advance(0us);
    }
    // The request's link must be cleared when the transaction ends, since reply goes through it.
    EXPECT_EQ(bye->server_transaction, nullptr);
    bye->reply(200);  // logged and dropped, not a dangling call
}

}  // namespace
}  // namespace vennari::sip::test
