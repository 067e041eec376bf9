// Transactions of our user agent against scripted sipp peers over TCP, with the user agent on a
// virtual clock while the real messages flow through the event loop: the caller's timers B, D,
// F, K and M, CANCEL and the ACK of a non-2xx answer; the callee's timers H, I, J and L and the
// absorption of retransmitted requests. Over TCP timers D, I, J and K are zero and nothing is ever
// retransmitted by us.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QTcpServer>
#include <memory>
#include <utility>

#include "app/sip/request_sender.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/outgoing_request.h"
#include "app/sip/transports/tcp_socket.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

// A browser-style offer: ICE, DTLS-SRTP, bundle and rtcp-mux, Opus.
const char* const kBrowserOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "m=audio 45000 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "a=ice-ufrag:Vx7q\r\n"
    "a=ice-pwd:b2VlZjA5ZmYxZDQ0NDkwOGE1\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n";

struct Outcome {
    Outcome() {
        handlers->on<EventOnReceiveResponse>([this](const EventOnReceiveResponse& e) {
            codes.push_back(static_cast<int>(e.response->status_code.value_or(0)));
            last = e.response;
        });
        handlers->on<EventOnRequestTimeout>([this](const EventOnRequestTimeout&) { ++timeouts; });
        handlers->on<EventOnTransportError>(
            [this](const EventOnTransportError&) { ++transportErrors; });
    }
    std::shared_ptr<EventManager> handlers = std::make_shared<EventManager>();
    std::vector<int> codes;
    std::shared_ptr<IncomingResponse> last;
    int timeouts = 0;
    int transportErrors = 0;
};

class SippTransactions : public ::testing::Test {
public:  // also for the scenario players below
    void TearDown() override {
        ua.reset();
        if (HasFailure())
            std::cerr << sipp.diagnostics() << "\n";
    }

    void startUA(bool registering) {
        socket = std::make_shared<RecordingSocket>(std::make_shared<SIPUATcpSocket>(
            clock, std::string("127.0.0.1"), std::to_string(sipp.port)));
        Settings s = aliceSettings(socket);
        s.register_ = registering;
        ua = std::make_unique<UA>(clock, s, calls);
        ua->start();
        ASSERT_TRUE(pumpUntil(clock, [&] { return ua->isConnected(); })) << sipp.output;
    }

    // A request of ours to sipp in the one Call-ID its call is keyed by.
    template <class Request = OutgoingRequest>
    std::shared_ptr<Request> request(SipMethod method, std::int64_t cseq,
                                     std::optional<std::string> toTag = std::nullopt) {
        OutgoingRequestParams params;
        params.call_id = callId;
        params.cseq = cseq;
        params.from_tag = "caller-tag";
        params.to_tag = toTag;
        URI ruri("sip", "sipp", "127.0.0.1");
        ruri.setPort(sipp.port);
        if constexpr (std::is_same_v<Request, InitialOutgoingInviteRequest>) {
            return std::make_shared<Request>(ruri, ua.get(), params);
        } else if (method == SipMethod::MESSAGE) {
            const std::vector<std::string> extra{"Content-Type: text/plain"};
            return std::make_shared<Request>(method, ruri, ua.get(), params, &extra,
                                             std::string("hello"));
        } else {
            return std::make_shared<Request>(method, ruri, ua.get(), params);
        }
    }
    void send(const std::shared_ptr<OutgoingRequest>& r, Outcome& outcome) {
        senders.push_back(RequestSender::create(ua.get(), r, outcome.handlers));
        senders.back()->send();
    }
    // An INVITE of ours with a browser-style offer.
    std::shared_ptr<OutgoingRequest> invite(std::int64_t cseq,
                                            std::vector<std::string> extra = {}) {
        OutgoingRequestParams params;
        params.call_id = callId;
        params.cseq = cseq;
        params.from_tag = "caller-tag";
        extra.push_back("Contact: " + ua->contact.toString());
        extra.push_back("Content-Type: application/sdp");
        URI ruri("sip", "sipp", "127.0.0.1");
        ruri.setPort(sipp.port);
        return std::make_shared<OutgoingRequest>(SipMethod::INVITE, ruri, ua.get(), params, &extra,
                                                 std::string(kBrowserOffer));
    }
    // A request inside the dialog that `answer` (a 2xx) confirmed, sent to its Contact.
    std::shared_ptr<OutgoingRequest> inDialog(SipMethod method, std::int64_t cseq,
                                              const IncomingResponse& answer,
                                              const std::vector<std::string>& extra = {},
                                              std::optional<std::string> body = {}) {
        OutgoingRequestParams params;
        params.call_id = callId;
        params.cseq = cseq;
        params.from_tag = "caller-tag";
        params.to_tag = answer.to_tag;
        std::string contact(answer.getHeader("contact").value_or(""));
        contact = contact.substr(contact.find('<') + 1, contact.find('>') - contact.find('<') - 1);
        return std::make_shared<OutgoingRequest>(method, *URI::parse(contact), ua.get(), params,
                                                 &extra, std::move(body));
    }
    // Sends a request and waits for its final answer; 0 when none came.
    int finalAnswer(const std::shared_ptr<OutgoingRequest>& r) {
        auto outcome = std::make_shared<Outcome>();
        outcomes.push_back(outcome);
        send(r, *outcome);
        pumpUntil(clock, [&] { return !outcome->codes.empty() && outcome->codes.back() >= 200; });
        return outcome->codes.empty() ? 0 : outcome->codes.back();
    }
    bool sippEnded() {
        return pumpUntil(
                   clock, [&] { return sipp.ended(); }, 10s) &&
               sipp.result() == 0;
    }

    std::shared_ptr<TransactionBase> only(const std::string& kind) {
        auto all = ua->transactionBag()->getAll(kind);
        return all.size() == 1 ? all.front() : nullptr;
    }
    std::size_t live() { return ua->transactionBag()->size(); }

    FakeClock clock;
    FakeCalls calls;
    Sipp sipp{basePort(0)};
    std::shared_ptr<RecordingSocket> socket;
    std::unique_ptr<UA> ua;
    std::vector<std::shared_ptr<RequestSender>> senders;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::string callId = "sipp-transactions-" + std::to_string(getpid());
};

TEST_F(SippTransactions, NonInviteClientEndsByTimerFThenTakesOneOfTwoFinalResponses) {
    ASSERT_TRUE(sipp.start("message_unanswered.xml")) << sipp.output;
    ASSERT_NO_FATAL_FAILURE(startUA(false));

    Outcome first;
    send(request(SipMethod::MESSAGE, 1), first);
    ASSERT_TRUE(pumpUntil(clock, [&] { return first.codes == std::vector<int>{100}; }));
    ASSERT_NE(only("NonInviteClientTransaction"), nullptr);
    EXPECT_EQ(only("NonInviteClientTransaction")->state, TransactionState::PROCEEDING);

    // A provisional answer does not stop Timer F (32 s).
    clock.advance(31s);
    EXPECT_EQ(first.timeouts, 0);
    EXPECT_EQ(live(), 1u);
    clock.advance(2s);
    EXPECT_EQ(first.timeouts, 1);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(first.codes, std::vector<int>{100});
    EXPECT_EQ(socket->sentCount("MESSAGE "), 1);  // never retransmitted over TCP

    Outcome second;
    send(request(SipMethod::MESSAGE, 2), second);
    ASSERT_TRUE(pumpUntil(clock, [&] { return socket->receivedCount("SIP/2.0 200") == 2; }));
    runDue(clock, 50ms);
    EXPECT_EQ(second.codes,
              std::vector<int>{200});  // the copy went nowhere (Timer K = 0 removed it)
    EXPECT_EQ(second.timeouts, 0);
    EXPECT_EQ(live(), 0u);
    EXPECT_TRUE(pumpUntil(
        clock, [&] { return sipp.ended(); }, 10s));
    EXPECT_EQ(sipp.result(), 0) << sipp.diagnostics();
}

TEST_F(SippTransactions, InviteClientTimerBCancelAndTimerM) {
    ASSERT_TRUE(sipp.start("invite_callee.xml")) << sipp.output;
    ASSERT_NO_FATAL_FAILURE(startUA(false));

    // 1. No answer at all: Timer B ends it while CALLING.
    Outcome unanswered;
    send(request<InitialOutgoingInviteRequest>(SipMethod::INVITE, 1), unanswered);
    ASSERT_TRUE(pumpUntil(clock, [&] { return socket->sentCount("INVITE ") == 1; }));
    ASSERT_NE(only("InviteClientTransaction"), nullptr);
    EXPECT_EQ(only("InviteClientTransaction")->state, TransactionState::CALLING);
    clock.advance(31s);
    EXPECT_EQ(unanswered.timeouts, 0);
    clock.advance(2s);
    EXPECT_EQ(unanswered.timeouts, 1);
    EXPECT_EQ(live(), 0u);

    // 2. Ringing, then silence: Timer B only logs once a provisional came; CANCEL ends it, and
    //    the 487 is acknowledged with the INVITE's branch and the answer's To tag.
    Outcome ringing;
    auto invite = request<InitialOutgoingInviteRequest>(SipMethod::INVITE, 2);
    send(invite, ringing);
    ASSERT_TRUE(pumpUntil(clock, [&] { return ringing.codes == std::vector<int>{180}; }));
    clock.advance(33s);
    EXPECT_EQ(ringing.timeouts, 0);
    ASSERT_NE(only("InviteClientTransaction"), nullptr);
    EXPECT_EQ(only("InviteClientTransaction")->state, TransactionState::PROCEEDING);
    invite->cancel("");
    ASSERT_TRUE(pumpUntil(
        clock, [&] { return ringing.codes.size() == 2 && socket->sentCount("ACK ") == 1; }));
    EXPECT_EQ(ringing.codes.back(), 487);
    std::string inviteText, cancelText, ackText, answerText;
    for (const auto& t : socket->sent) {
        if (t.rfind("INVITE ", 0) == 0 && t.find("CSeq: 2 INVITE") != std::string::npos)
            inviteText = t;
        if (t.rfind("CANCEL ", 0) == 0)
            cancelText = t;
        if (t.rfind("ACK ", 0) == 0)
            ackText = t;
    }
    for (const auto& t : socket->received)
        if (t.rfind("SIP/2.0 487", 0) == 0)
            answerText = t;
    EXPECT_EQ(headerOf(cancelText, "Via"), headerOf(inviteText, "Via"));
    EXPECT_EQ(headerOf(cancelText, "Reason"), "");
    EXPECT_EQ(headerOf(ackText, "Via"), headerOf(inviteText, "Via"));
    EXPECT_EQ(headerOf(ackText, "To"), headerOf(answerText, "To"));
    EXPECT_EQ(headerOf(ackText, "CSeq"), "2 ACK");
    runDue(clock, 20ms);
    EXPECT_EQ(live(), 0u);  // Timer D is zero over TCP

    // 3. A 2xx and its copy both go up (a retransmission or another fork); Timer M ends it.
    Outcome answered;
    send(request<InitialOutgoingInviteRequest>(SipMethod::INVITE, 3), answered);
    ASSERT_TRUE(pumpUntil(clock, [&] { return answered.codes.size() == 2; }));
    EXPECT_EQ(answered.codes, (std::vector<int>{200, 200}));
    ASSERT_NE(only("InviteClientTransaction"), nullptr);
    EXPECT_EQ(only("InviteClientTransaction")->state, TransactionState::ACCEPTED);
    clock.advance(31s);
    EXPECT_EQ(live(), 1u);
    clock.advance(2s);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(answered.timeouts, 0);
    EXPECT_EQ(socket->sentCount("ACK "), 1);  // a 2xx is acknowledged by the dialog, not here

    const std::string toTag = answered.last->to_tag.value_or("");
    Outcome ack;
    send(request(SipMethod::ACK, 3, toTag), ack);
    EXPECT_TRUE(pumpUntil(
        clock, [&] { return sipp.ended(); }, 10s));
    EXPECT_EQ(sipp.result(), 0) << sipp.diagnostics();
}

TEST_F(SippTransactions, ServerTransactionsAbsorbRetransmissionsAndEndByTimersHIJL) {
    ASSERT_TRUE(sipp.start("requests_to_us.xml")) << sipp.output;
    ASSERT_NO_FATAL_FAILURE(startUA(true));
    // Stands in for a call layer that answers the INVITE of CSeq 2 at once; the user agent's own
    // 480 that follows finds the transaction answered and goes nowhere.
    int answeredAtOnce = 0;
    ua->on<EventNewTransaction>([&](const EventNewTransaction&) {
        for (const auto& t : ua->transactionBag()->getAll("InviteServerTransaction")) {
            auto* server = static_cast<ServerTransactionBase*>(t.get());
            if (server->_request->cseq == 2 && server->state == TransactionState::PROCEEDING) {
                ++answeredAtOnce;
                server->_request->reply(200);
            }
        }
    });
    auto invites = [&] { return ua->transactionBag()->getAll("InviteServerTransaction"); };

    // OPTIONS answered 200 with Allow and Accept (sipp checks both lines).
    ASSERT_TRUE(
        pumpUntil(clock, [&] { return socket->sentCount("SIP/2.0 200", "CSeq: 1 OPTIONS") == 1; }));

    // INVITE answered 480, retransmitted: absorbed without a reply; no ACK, so Timer H (32 s)
    // ends the transaction.
    ASSERT_TRUE(
        pumpUntil(clock, [&] { return socket->receivedCount("INVITE ", "CSeq: 1 INVITE") == 2; }));
    runDue(clock, 50ms);
    EXPECT_EQ(socket->sentCount("SIP/2.0 100", "CSeq: 1 INVITE"), 1);
    EXPECT_EQ(socket->sentCount("SIP/2.0 480", "CSeq: 1 INVITE"), 1);
    ASSERT_EQ(invites().size(), 1u);
    auto rejected = invites().front();
    EXPECT_EQ(rejected->state, TransactionState::COMPLETED);
    clock.advance(31s);
    EXPECT_EQ(invites().size(), 1u);
    clock.advance(2s);
    EXPECT_TRUE(invites().empty());
    EXPECT_EQ(rejected->state, TransactionState::TERMINATED);

    // INVITE answered 200, then retransmitted: absorbed without a reply; Timer L ends it.
    ua->register_();
    ASSERT_TRUE(
        pumpUntil(clock, [&] { return socket->receivedCount("INVITE ", "CSeq: 2 INVITE") == 2; }));
    runDue(clock, 50ms);
    EXPECT_EQ(answeredAtOnce, 1);
    EXPECT_EQ(socket->sentCount("SIP/2.0 ", "CSeq: 2 INVITE"), 1);  // the 200 alone
    ASSERT_EQ(invites().size(), 1u);
    EXPECT_EQ(invites().front()->state, TransactionState::ACCEPTED);
    clock.advance(31s);
    EXPECT_EQ(invites().size(), 1u);
    clock.advance(2s);
    EXPECT_TRUE(invites().empty());

    // INVITE answered 480 and acknowledged: the ACK is absorbed (Timer I is zero over TCP), yet
    // the transaction stays until Timer H.
    ua->register_();
    ASSERT_TRUE(
        pumpUntil(clock, [&] { return socket->receivedCount("ACK ", "CSeq: 3 ACK") == 1; }));
    runDue(clock, 20ms);
    ASSERT_EQ(invites().size(), 1u);
    EXPECT_EQ(invites().front()->state, TransactionState::TERMINATED);
    EXPECT_EQ(socket->sentCount("SIP/2.0 480", "CSeq: 3 INVITE"), 1);
    clock.advance(31s);
    EXPECT_EQ(invites().size(), 1u);
    clock.advance(2s);
    EXPECT_TRUE(invites().empty());

    ua->register_();
    EXPECT_TRUE(
        pumpUntil(clock, [&] { return socket->receivedCount("SIP/2.0 200", "REGISTER") == 4; }));
    EXPECT_TRUE(pumpUntil(
        clock, [&] { return sipp.ended(); }, 10s));
    EXPECT_EQ(sipp.result(), 0) << sipp.diagnostics();
    runDue(clock, 20ms);
    EXPECT_EQ(live(), 0u);
}

// The call scenarios of tests/app/sip/sipp played to their end by a caller that does what the
// README says each expects, driven through our transaction layer: they check our requests
// where they say so, and they must hold for the call-session tests built on them.
TEST_F(SippTransactions, CallScenariosPlayToTheirEndWithAConformingCaller) {
    const std::string mid = "a=mid:0";
    struct Case {
        const char* scenario;
        std::function<void(SippTransactions&)> play;
    };
    const std::vector<Case> cases{
        {"early_media_then_answer.xml",
         [&](SippTransactions& t) {
             Outcome o;
             t.send(t.invite(1), o);
             ASSERT_TRUE(
                 pumpUntil(t.clock, [&] { return !o.codes.empty() && o.codes.back() == 200; }));
             EXPECT_EQ(o.codes, (std::vector<int>{100, 183, 200}));
             EXPECT_NE(o.last->body().find(mid),
                       std::string_view::npos);  // the answer bundles our mid
             auto answer = o.last;
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 1, *answer), none);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 2, *answer)), 200);
         }},
        {"answer_without_sdp.xml",
         [&](SippTransactions& t) {
             Outcome o;
             t.send(t.invite(1), o);
             ASSERT_TRUE(
                 pumpUntil(t.clock, [&] { return !o.codes.empty() && o.codes.back() == 200; }));
             EXPECT_EQ(o.last->body(), "");
             auto answer = o.last;
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 1, *answer), none);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 2, *answer,
                                                {"Reason: SIP ;cause=400; text=\"Missing SDP\""})),
                       200);
         }},
        {"forked_answers.xml",
         [&](SippTransactions& t) {
             std::vector<std::shared_ptr<IncomingResponse>> answers;
             Outcome o;
             o.handlers->on<EventOnReceiveResponse>([&](const EventOnReceiveResponse& e) {
                 if (e.response->status_code == 200)
                     answers.push_back(e.response);
             });
             t.send(t.invite(1), o);
             ASSERT_TRUE(pumpUntil(t.clock, [&] { return answers.size() == 1; }));
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 1, *answers[0]), none);
             ASSERT_TRUE(pumpUntil(t.clock, [&] { return answers.size() == 2; }));
             ASSERT_NE(answers[0]->to_tag, answers[1]->to_tag);
             t.send(t.inDialog(SipMethod::ACK, 1, *answers[1]), none);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 2, *answers[1])), 200);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 2, *answers[0])), 200);
         }},
        {"session_timer_422_retry.xml",
         [&](SippTransactions& t) {
             EXPECT_EQ(t.finalAnswer(t.invite(1, {"Session-Expires: 90", "Supported: timer"})),
                       422);
             Outcome o;
             t.send(t.invite(2, {"Session-Expires: 1800", "Min-SE: 1800", "Supported: timer"}), o);
             ASSERT_TRUE(
                 pumpUntil(t.clock, [&] { return !o.codes.empty() && o.codes.back() == 200; }));
             EXPECT_EQ(std::string(o.last->getHeader("session-expires").value_or("")),
                       "1800;refresher=uac");
             auto answer = o.last;
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 2, *answer), none);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 3, *answer)), 200);
         }},
        {"reinvite_glare.xml",
         [&](SippTransactions& t) {
             Outcome o;
             t.send(t.invite(1), o);
             ASSERT_TRUE(
                 pumpUntil(t.clock, [&] { return !o.codes.empty() && o.codes.back() == 200; }));
             auto answer = o.last;
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 1, *answer), none);
             const std::vector<std::string> sdp{"Content-Type: application/sdp"};
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::INVITE, 2, *answer, sdp,
                                                std::string(kBrowserOffer))),
                       491);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::INVITE, 3, *answer, sdp,
                                                std::string(kBrowserOffer))),
                       200);
             t.send(t.inDialog(SipMethod::ACK, 3, *answer), none);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 4, *answer)), 200);
         }},
        {"in_dialog_481.xml",
         [&](SippTransactions& t) {
             Outcome o;
             t.send(t.invite(1), o);
             ASSERT_TRUE(
                 pumpUntil(t.clock, [&] { return !o.codes.empty() && o.codes.back() == 200; }));
             auto answer = o.last;
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 1, *answer), none);
             const std::vector<std::string> dtmf{"Content-Type: application/dtmf-relay"};
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::INFO, 2, *answer, dtmf,
                                                std::string("Signal=1\r\nDuration=100\r\n"))),
                       481);
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 3, *answer)), 481);
         }},
        {"info_dtmf.xml",
         [&](SippTransactions& t) {
             Outcome o;
             t.send(t.invite(1), o);
             ASSERT_TRUE(
                 pumpUntil(t.clock, [&] { return !o.codes.empty() && o.codes.back() == 200; }));
             auto answer = o.last;
             Outcome none;
             t.send(t.inDialog(SipMethod::ACK, 1, *answer), none);
             const std::vector<std::string> dtmf{"Content-Type: application/dtmf-relay"};
             for (int i = 0; i < 3; ++i) {
                 const std::string body =
                     "Signal=" + std::to_string(i + 1) + "\r\nDuration=100\r\n";
                 EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::INFO, 2 + i, *answer, dtmf, body)),
                           200);
             }
             EXPECT_EQ(t.finalAnswer(t.inDialog(SipMethod::BYE, 5, *answer)), 200);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ASSERT_TRUE(sipp.start(c.scenario)) << sipp.output;
        ASSERT_NO_FATAL_FAILURE(startUA(false));
        c.play(*this);
        EXPECT_TRUE(sippEnded()) << sipp.diagnostics();
        ua.reset();
        senders.clear();
        outcomes.clear();
        sipp.stop();
    }
}

// A port still held when a test starts its peer: the start waits (bounded), then fails and says
// which process holds which port, instead of sipp exiting at once with nothing shown.
TEST(SippWorld, AStartOnAHeldPortFailsNamingTheHolder) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, static_cast<quint16>(basePort(12))));
    Sipp sipp{basePort(12)};
    sipp.env << "SIPP_PORT_WAIT=1";
    EXPECT_FALSE(sipp.start("invite_callee.xml"));
    EXPECT_NE(sipp.output.find("port(s) tcp:" + std::to_string(basePort(12)) + " still held"),
              std::string::npos)
        << sipp.output;
    EXPECT_NE(sipp.output.find("pid=" + std::to_string(getpid())), std::string::npos)
        << sipp.output;

    // Once the port is free, the same peer starts.
    holder.close();
    EXPECT_TRUE(sipp.start("invite_callee.xml")) << sipp.output;
}

}  // namespace
}  // namespace vennari::sip::test
