// The user agent with its registrator against an in-process registrar, in virtual time:
// digest retry, refresh timing, 423, wrong password, unregister, transport loss, OPTIONS and
// MESSAGE answers, and what the configuration line in the log leaves out.
#include <gtest/gtest.h>

#include "app/sip/message.h"
#include "app/sip/registrator.h"
#include "app/sip/request_sender.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/fakes.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

// Puts a real UA between a fake socket and a fake registrar, all on one FakeClock. What the UA
// sends is recorded in sentAt and handed to the registrar, whose answer comes back through the
// socket 1 ms later; three kinds of UA event are flattened into strings in events. Nothing is
// answered until a test advances the clock. The clock and calls are declared before ua, so they
// are destroyed after it.
struct Rig {
    // The password is only what the UA is configured with; the registrar knows alice by "alicepw"
    // whatever is passed, so any other value gives a failing login.
    explicit Rig(std::string password = "alicepw", std::string realm = "127.0.0.1")
        : registrar(std::move(realm), {{"alice", "alicepw"}}) {
        socket = std::make_shared<FakeSocket>("127.0.0.1", "TCP");
        Settings s;
        s.sockets = {socket};
        s.uri_text = "alice@127.0.0.1";
        s.password = password;
        s.transport_type = TransportType::TCP;
        ua = std::make_unique<UA>(clock, s, calls);
        // Runs for each message sent, answers to the peer included, so tests that count requests
        // filter sentAt.
        socket->onSent = [this](std::string text) {
            sentAt.push_back({clock.monotonic(), text});
            // Answering on a timer keeps the reply out of the UA's own send call. The text is
            // captured by value because the callback runs after this handler has returned.
            clock.startTimer(1ms, [this, text] {
                // Read when the timer fires, not when the message was sent, so clearing the flag
                // also silences answers already on their way.
                if (!answering)
                    return;
                if (auto answer = registrar.answer(text))
                    socket->deliver(*answer);
            });
        };
        ua->on<EventRegistered>([this](const EventRegistered& e) {
            events.push_back("registered " + std::to_string(e.cause.status_code));
        });
        ua->on<EventUnregister>([this](const EventUnregister& e) {
            events.push_back("unregister " + std::to_string(e.cause.status_code) + " " +
                             e.cause.cause);
        });
        ua->on<EventRegistrationFailed>([this](const EventRegistrationFailed& e) {
            events.push_back("failed " + std::to_string(e.cause.status_code) + " " + e.cause.cause);
        });
    }
    // Starts the UA before the socket opens, so the UA is there to hear the opening. At 1 ms per
    // answer, 50 ms leaves room for several round trips: a challenged login needs two, and one
    // that also meets a 423 needs more.
    void connect() {
        ua->start();
        socket->open();
        clock.advance(50ms);
    }
    // The REGISTER requests in sending order, without their times. The rfind at position 0 is a
    // prefix test, so a response that merely has REGISTER in its CSeq is not counted.
    std::vector<std::string> registers() const {
        std::vector<std::string> out;
        for (const auto& [t, text] : sentAt)
            if (text.rfind("REGISTER ", 0) == 0)
                out.push_back(text);
        return out;
    }

    FakeClock clock;
    FakeCalls calls;
    FakeRegistrar registrar;
    std::shared_ptr<FakeSocket> socket;
    std::unique_ptr<UA> ua;
    std::vector<std::pair<MonotonicTime, std::string>> sentAt;
    std::vector<std::string> events;
    // Set to false to play a registrar that receives requests and stays silent.
    bool answering = true;
};

// One login is two REGISTERs: the first goes out bare and is challenged, the second carries the
// digest. Both belong to one registration, so the Call-ID stays and the CSeq rises, but each is
// its own transaction.
TEST(Registrator, ChallengeThenRegisteredThenRefreshFiveSecondsEarly) {
    Rig rig;
    rig.connect();
    ASSERT_EQ(rig.events, std::vector<std::string>{"registered 200"});
    EXPECT_TRUE(rig.ua->isRegistered());
    auto regs = rig.registers();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(headerOf(regs[0], "Authorization"), "");
    EXPECT_NE(headerOf(regs[1], "Authorization").find("qop=auth"), std::string::npos);
    // The nonce count starts at 1 for the first request that uses the challenge's nonce.
    EXPECT_NE(headerOf(regs[1], "Authorization").find("nc=00000001"), std::string::npos);
    EXPECT_EQ(headerOf(regs[0], "CSeq"), "1 REGISTER");
    EXPECT_EQ(headerOf(regs[1], "CSeq"), "2 REGISTER");
    EXPECT_NE(headerOf(regs[0], "Via"), headerOf(regs[1], "Via"));  // new branch
    EXPECT_EQ(headerOf(regs[0], "Call-ID"), headerOf(regs[1], "Call-ID"));
    // The password left the configuration; the digest hash took its place.
    EXPECT_FALSE(rig.ua->configuration().password);
    EXPECT_TRUE(rig.ua->configuration().ha1);

    // The time the authenticated REGISTER was sent, 1 ms before its answer arrived.
    const auto registeredAt = rig.sentAt.back().first;
    // The refresh must fall between 294 s and 295.05 s from here. With the five seconds of the
    // test's name, that fits a lifetime of 300 s: 300 - 5 = 295.
    rig.clock.advance(294s);
    EXPECT_EQ(rig.registers().size(), 2u);
    rig.clock.advance(1s + 50ms);
    regs = rig.registers();
    // At least three, not exactly: the refresh may be challenged again and so take a second
    // REGISTER.
    ASSERT_GE(regs.size(), 3u);
    EXPECT_GE(rig.sentAt.back().first - registeredAt, 294s);
    // The refresh authenticated again (with the stored HA1) and stayed registered: no new events.
    EXPECT_EQ(rig.events.size(), 1u);
    EXPECT_TRUE(rig.ua->isRegistered());
    // Finished transactions must leave the bag; otherwise each refresh would add to it for as long
    // as the UA runs.
    EXPECT_EQ(rig.ua->transactionBag()->size(), 0u);
}

// A registrar lists all of the user's bindings; one of another scheme (RFC 3261 allows any)
// must not hide ours.
TEST(Registrator, OtherBindingsOfAnySchemeBesideOurs) {
    // Extra Contact lines for the registrar's 200. The second listing puts two bindings in one
    // header, the latter without angle brackets, so its expires=60 must not be taken for ours.
    const std::vector<std::vector<std::string>> listings = {
        {"Contact: <mailto:bob@biloxi.example.com>;expires=3600"},
        {"Contact: <http://www.example.com>, isbn:2983792873;expires=60"},
    };
    for (const auto& listing : listings) {
        SCOPED_TRACE(listing.front());
        Rig rig;
        // Set before connect(), as the listing has to be in the answer to the first login.
        rig.registrar.otherContacts = listing;
        rig.connect();
        EXPECT_EQ(rig.events, std::vector<std::string>{"registered 200"});
        EXPECT_TRUE(rig.ua->isRegistered());
        EXPECT_FALSE(rig.ua->registrator().registering());
    }
}

// The registrar refuses anything under 600 s, so a login takes at least three REGISTERs: one
// challenged, one refused as too brief, one accepted. Their order is left open; only the last is
// examined.
TEST(Registrator, IntervalTooBriefRetriesWithMinExpires) {
    Rig rig;
    rig.registrar.min_expires = 600;
    rig.connect();
    EXPECT_EQ(rig.events, std::vector<std::string>{"registered 200"});
    const auto regs = rig.registers();
    ASSERT_GE(regs.size(), 3u);
    EXPECT_EQ(headerOf(regs.back(), "Expires"), "600");
    EXPECT_NE(headerOf(regs.back(), "Contact").find(";expires=600"), std::string::npos);
    // The raised interval stays in the registrator after the login, not just in the one retried
    // request.
    EXPECT_EQ(rig.ua->registrator().expires, 600);
}

// Two requests in all: one bare, one with a digest the registrar rejects. A second 401 has to end
// the attempt, or the two sides would go round for ever.
TEST(Registrator, WrongPasswordStopsAfterSecondChallenge) {
    Rig rig("not-the-password");
    rig.connect();
    EXPECT_EQ(rig.events, std::vector<std::string>{"failed 401 Authentication Error"});
    EXPECT_EQ(rig.registers().size(), 2u);
    // Longer than the 295 s after which a successful login would refresh, so a refresh timer left
    // behind would show as a third REGISTER.
    rig.clock.advance(400s);
    EXPECT_EQ(rig.registers().size(), 2u);  // no retry here; the call layer decides
    EXPECT_FALSE(rig.ua->isRegistered());
}

TEST(Registrator, UnregisterAndUnregisterAll) {
    Rig rig;
    rig.connect();
    rig.ua->unregister();
    rig.clock.advance(50ms);
    EXPECT_NE(headerOf(rig.registers().back(), "Contact").find(";expires=0"), std::string::npos);
    EXPECT_EQ(headerOf(rig.registers().back(), "Expires"), "0");
    EXPECT_EQ(rig.events.back(), "unregister 200 unregistered");
    EXPECT_TRUE(rig.registrar.bindings.empty());

    // Not registered: "unregister all" sends nothing and gives up after 5 s.
    std::optional<bool> result;
    // Taken after the unregister, so the comparison below sees only what unregisterAll sends.
    const auto before = rig.registers().size();
    rig.ua->unregisterAll([&](bool ok) { result = ok; });
    rig.clock.advance(4900ms);
    // This tests whether the optional holds a value, not the value itself: at 4.9 s the callback
    // must not have run, not even with false. At 5.1 s the comparison with false requires that it
    // has.
    EXPECT_FALSE(result);
    rig.clock.advance(200ms);
    EXPECT_EQ(result, false);
    EXPECT_EQ(rig.registers().size(), before);

    // Registers again, since unregisterAll sends its request only for a registered UA.
    rig.ua->register_();
    rig.clock.advance(50ms);
    ASSERT_TRUE(rig.ua->isRegistered());
    result.reset();
    rig.ua->unregisterAll([&](bool ok) { result = ok; });
    rig.clock.advance(50ms);
    EXPECT_EQ(result, true);
    // A Contact of "*" asks the registrar to remove all bindings of the user, where the plain
    // unregister above names just its own.
    EXPECT_EQ(headerOf(rig.registers().back(), "Contact"), "*");
    // Passes the 5 s limit of the call that succeeded; its give-up timer must not call back with
    // false afterwards.
    rig.clock.advance(10s);  // the late timer changes nothing
    EXPECT_EQ(result, true);
}

TEST(Registrator, TransportLossWhileRegisteredReportsUnregister) {
    Rig rig;
    rig.connect();
    rig.socket->drop(1006);
    // The status is 0 because no SIP response stands behind this event; the lost connection alone
    // raised it.
    EXPECT_EQ(rig.events.back(), "unregister 0 unregistered");
    EXPECT_EQ(rig.ua->status, UAStatus::notReady);
    // A refresh left scheduled would fire with no connection to send on.
    EXPECT_FALSE(rig.ua->registrator().refreshScheduled());
}

// The call layer replaces its user agent from inside the user agent's own reports: a refresh the
// registrar refuses (here the account's password changed meanwhile) or a lost connection
// restarts it at once. Nothing of the old user agent may run after that: no later listener, no
// timer of the transaction that carried the refusal.
TEST(Registrator, AListenerMayReplaceTheUserAgentFromItsOwnReports) {
    enum class Trigger { refusedRefresh, lostConnection };
    for (const auto trigger : {Trigger::refusedRefresh, Trigger::lostConnection}) {
        SCOPED_TRACE(trigger == Trigger::refusedRefresh ? "refused refresh" : "lost connection");
        Rig rig;
        rig.connect();
        ASSERT_TRUE(rig.ua->isRegistered());
        int heardAfterwards = 0;
        // Generic, so that it fits both event types. It destroys the UA while the UA is still
        // calling its listeners; the reset is its only statement, so it touches none of its
        // captures afterwards.
        const auto replace = [&](const auto&) { rig.ua.reset(); };
        if (trigger == Trigger::refusedRefresh) {
            rig.ua->on<EventRegistrationFailed>(replace);
            // Added after the replacing listener, so it comes later in the list; hearing the event
            // would mean that the UA went on through its listeners after its own destruction.
            rig.ua->on<EventRegistrationFailed>(
                [&](const EventRegistrationFailed&) { ++heardAfterwards; });
            // The UA still holds the HA1 of the old password, so the login stands until the next
            // refresh, which is then refused.
            rig.registrar.users["alice"] = "changed-elsewhere";
            // Just past the refresh at about 295 s, with time left for the 1 ms answers to it.
            rig.clock.advance(296s);
        } else {
            rig.ua->on<EventSocketDisconnected>(replace);
            rig.ua->on<EventSocketDisconnected>(
                [&](const EventSocketDisconnected&) { ++heardAfterwards; });
            rig.socket->drop(1006);
        }
        EXPECT_FALSE(rig.ua);
        EXPECT_EQ(heardAfterwards, 0);
        rig.clock.advance(40s);  // the old transactions' timers, had they been left running
    }
}

// The flag goes off before connect(), so even the first REGISTER is unanswered. Timer F is 64
// times T1, 32 s with the standard 500 ms, and 33 s passes it. The attempt must then be over and
// its transaction gone, with none of the three recorded events raised.
TEST(Registrator, NoAnswerWhileRegisteringRaisesNoFailureEvent) {
    Rig rig;
    rig.answering = false;
    rig.connect();
    rig.clock.advance(33s);  // Timer F
    EXPECT_TRUE(rig.events.empty());
    EXPECT_FALSE(rig.ua->registrator().registering());
    EXPECT_EQ(rig.ua->transactionBag()->size(), 0u);
}

// Builds a request from bob as the peer would send it. Branch and Call-ID derive from the
// arguments, so two calls with the same method and user give the same transaction. Each header
// line in extra must end in CRLF; Content-Length is computed from the body.
std::string request(const std::string& method, const std::string& ruriUser,
                    const std::string& extra = "", const std::string& body = "") {
    std::string out = method + " sip:" + ruriUser + "@127.0.0.1 SIP/2.0\r\n";
    out += "Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bK-" + method + ruriUser + "\r\n";
    out += "Max-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=bobtag\r\nTo: <sip:" + ruriUser +
           "@127.0.0.1>\r\n";
    out += "Call-ID: call-" + method + "\r\nCSeq: 1 " + method + "\r\n" + extra;
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

TEST(UserAgent, AnswersOptionsAndMessage) {
    Rig rig;
    rig.connect();
    // Drops the login's REGISTERs, so that the counts below cover answers only.
    rig.socket->sent.clear();
    rig.socket->deliver(request("OPTIONS", "alice"));
    rig.clock.advance(1ms);
    ASSERT_EQ(rig.socket->sent.size(), 1u);
    EXPECT_EQ(firstLine(rig.socket->sent[0]), "SIP/2.0 200 OK");
    EXPECT_EQ(headerOf(rig.socket->sent[0], "Allow"),
              "INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY");
    EXPECT_EQ(headerOf(rig.socket->sent[0], "Accept"), "application/sdp, application/dtmf-relay");

    rig.socket->sent.clear();
    // No listener for EventNewMessage exists yet, so MESSAGE is refused with 405; once one is
    // added below, the same kind of request gets 200.
    rig.socket->deliver(request("MESSAGE", "alice", "Content-Type: text/plain\r\n", "hello"));
    ASSERT_EQ(rig.socket->sent.size(), 1u);
    EXPECT_EQ(firstLine(rig.socket->sent[0]), "SIP/2.0 405 Method Not Allowed");
    EXPECT_FALSE(headerOf(rig.socket->sent[0], "Allow").empty());

    std::vector<std::string> bodies;
    rig.ua->on<EventNewMessage>([&](const EventNewMessage& e) {
        EXPECT_EQ(e.originator, Originator::remote);
        bodies.push_back(std::string(e.request->body()));
    });
    rig.socket->sent.clear();
    auto second = request("MESSAGE", "alice", "Content-Type: text/plain\r\n", "hello");
    // A new branch and Call-ID make this a new request rather than a repeat of the one refused
    // above. The lengths 15 and 12 are those of the two search strings, and each replacement is
    // equally long.
    second.replace(second.find("z9hG4bK-MESSAGE"), 15, "z9hG4bK-MESSAG2");
    second.replace(second.find("call-MESSAGE"), 12, "call-MESSAG2");
    rig.socket->deliver(second);
    ASSERT_EQ(rig.socket->sent.size(), 1u);
    EXPECT_EQ(firstLine(rig.socket->sent[0]), "SIP/2.0 200 OK");
    EXPECT_EQ(bodies, std::vector<std::string>{"hello"});
    EXPECT_EQ(rig.ua->applicantCount(), 0u);

    // A retransmission is answered from the transaction, without a second event.
    rig.socket->sent.clear();
    rig.socket->deliver(second);
    EXPECT_EQ(bodies.size(), 1u);

    rig.socket->sent.clear();
    rig.socket->deliver(request("OPTIONS", "mallory"));
    ASSERT_EQ(rig.socket->sent.size(), 1u);
    EXPECT_EQ(firstLine(rig.socket->sent[0]), "SIP/2.0 404 Not Found");
}

// Requests that the parser cannot read: answered 400 with the reason when the headers that route
// an answer can be read, dropped otherwise; a Latin-1 display name or a telephone From is read.
TEST(UserAgent, UnreadableRequestsAreAnsweredWhenTheyCanBe) {
    struct Case {
        const char* name;
        std::string text;
        const char* answer;  // the first line sent, "" for none
    };
    // Changes the first occurrence only. The searched text must be present: otherwise find returns
    // npos and replace throws std::out_of_range, so a mistyped case cannot pass unchanged.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // A fault in a header that no answer depends on. Alone it earns a 400; combined with an
    // unreadable From or a missing Call-ID it shows that the answer is dropped.
    const std::string badHops = "Max-Forwards: many\r\n";
    // The short search strings rely on the request line: "S sip:" matches the end of "OPTIONS
    // sip:" and turns it into "OPTIONS sips:", and "K sip:" does the same for ACK.
    const Case cases[] = {
        {"bad Max-Forwards", request("OPTIONS", "alice", badHops),
         "SIP/2.0 400 Invalid Max-Forwards Header"},
        {"bad Content-Type", request("OPTIONS", "alice", "Content-Type: /\r\n"),
         "SIP/2.0 400 Invalid Content-Type Header"},
        {"unreadable From",
         replaced(request("OPTIONS", "alice", badHops), "<sip:bob@127.0.0.1>", "<bob at home>"),
         ""},
        {"no Call-ID",
         replaced(request("OPTIONS", "alice", badHops), "Call-ID: call-OPTIONS\r\n", ""), ""},
        {"an ACK", request("ACK", "alice", badHops), ""},
        {"a response",
         "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKx\r\nFrom: "
         "<sip:alice@127.0.0.1>;tag=a\r\nTo: <sip:bob@127.0.0.1>;tag=b\r\nCall-ID: c\r\n"
         "CSeq: 1 OPTIONS\r\n" +
             badHops + "Content-Length: 0\r\n\r\n",
         ""},
        {"Latin-1 display name",
         replaced(request("OPTIONS", "alice"), "<sip:bob@127.0.0.1>",
                  "\"Jos\xe9 M\xfcller\" <sip:bob@127.0.0.1>"),
         "SIP/2.0 200 OK"},
        {"telephone From",
         replaced(request("OPTIONS", "alice"), "<sip:bob@127.0.0.1>", "<tel:+1-201-555-0123>"),
         "SIP/2.0 200 OK"},
        {"web From",
         replaced(request("OPTIONS", "alice"), "<sip:bob@127.0.0.1>", "<http://www.example.com>"),
         "SIP/2.0 200 OK"},
        {"ISBN To",
         replaced(request("OPTIONS", "alice"), "<sip:alice@127.0.0.1>", "isbn:2983792873"),
         "SIP/2.0 416 Unsupported URI Scheme"},
        {"mail Contact",
         request("OPTIONS", "alice", "Contact: <mailto:bob@biloxi.example.com>\r\n"),
         "SIP/2.0 200 OK"},
        {"sips Request-URI", replaced(request("OPTIONS", "alice"), "S sip:", "S sips:"),
         "SIP/2.0 416 Unsupported URI Scheme"},
        // An ACK is never answered, whatever is wrong with it.
        {"an ACK to a sips Request-URI", replaced(request("ACK", "alice"), "K sip:", "K sips:"),
         ""},
        {"an ACK with a sips To", replaced(request("ACK", "alice"), "To: <sip:", "To: <sips:"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh UA for each case, because the requests share branch and Call-ID and a reused one
        // could take the next case for a retransmission.
        Rig rig;
        rig.connect();
        rig.socket->sent.clear();
        rig.socket->deliver(c.text);
        rig.clock.advance(1ms);
        if (std::string(c.answer).empty()) {
            EXPECT_EQ(rig.socket->sent.size(), 0u);
            continue;
        }
        ASSERT_EQ(rig.socket->sent.size(), 1u);
        const std::string& sent = rig.socket->sent[0];
        EXPECT_EQ(firstLine(sent), c.answer);
        // Fixed values serve here because each case that expects an answer is an OPTIONS request.
        EXPECT_EQ(headerOf(sent, "Call-ID"), "call-OPTIONS");
        EXPECT_EQ(headerOf(sent, "CSeq"), "1 OPTIONS");
        // The requests carry no To tag, so this one was added by the UA, in error answers as well.
        EXPECT_NE(headerOf(sent, "To").find(";tag="), std::string::npos);
    }
}

TEST(UserAgent, ConfigurationLineHoldsNoCredentials) {
    std::vector<std::string> lines;
    // The sink is shared by the whole process, so the former one is kept and put back at the end.
    // Lines are copied into strings, as a view need not outlive the call.
    auto previous = sipLogger().setSink(
        [&](SipLogLevel, std::string_view line, std::string_view) { lines.emplace_back(line); });
    {
        // Lives in an inner block, so the UA is destroyed while the sink and lines still exist,
        // and the old sink returns only after that. The checks in the block are EXPECT, not
        // ASSERT, so none of them returns early past the restore.
        Rig rig("s3cret-pw");
        rig.connect();
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
            // The HA1 is as good as the password for logging in to this realm, so it must stay out
            // of the log too.
            if (rig.ua->configuration().ha1) {
                EXPECT_EQ(line.find(*rig.ua->configuration().ha1), std::string::npos) << line;
            }
        }
        // Guards against an empty success: without the configuration line in the log, the searches
        // above would prove nothing.
        bool found = false;
        for (const auto& line : lines)
            found = found || line.rfind("new() [configuration:", 0) == 0;
        EXPECT_TRUE(found);
    }
    sipLogger().setSink(previous);
}

TEST(UserAgent, ChallengeRealmOutsideConfiguredEndpointsNeverSteersTheTransport) {
    Rig rig("alicepw", "evil.example.net");
    // Has to come before connect(), because the challenge that carries the realm arrives during
    // the login.
    rig.ua->setCurrentSessions(1);  // a call is up: the realm would move the endpoint at once
    rig.connect();
    // The foreign realm is still used for the digest, so the login succeeds; it just has no say in
    // the choice of endpoint.
    EXPECT_EQ(rig.events, std::vector<std::string>{"registered 200"});
    EXPECT_FALSE(rig.ua->transport()->preferredRealm());

    Rig same;  // realm 127.0.0.1 is the configured endpoint's host
    same.ua->setCurrentSessions(1);
    same.connect();
    EXPECT_EQ(same.ua->transport()->preferredRealm(), "127.0.0.1");

    // With no call up, the realm is held as pending. It is read through a free function, so it
    // lives outside the UA, and stop() must clear it or it would reach whatever runs next in the
    // process.
    Rig idle;
    idle.connect();
    EXPECT_EQ(pendingPreferredRealm(), "127.0.0.1");
    idle.ua->stop();
    EXPECT_FALSE(pendingPreferredRealm());
}

// Each Settings below has one fault and is otherwise filled in, so the error can come only from
// that fault. FAIL() after a construction catches the case where nothing is thrown.
TEST(UserAgent, ConfigurationErrors) {
    FakeClock clock;
    FakeCalls calls;
    Settings none;
    none.uri_text = "alice@h";
    none.transport_type = TransportType::WS;
    try {
        UA ua(clock, none, calls);
        FAIL();
    } catch (const ConfigurationError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid value [] for parameter \"sockets\"");
        EXPECT_EQ(e.code(), 1);
    }
    Settings noUser;
    noUser.sockets = {std::make_shared<FakeSocket>()};
    // A host without a user part, which cannot serve as an account address.
    noUser.uri_text = "h.example.com";
    noUser.transport_type = TransportType::WS;
    EXPECT_THROW(UA(clock, noUser, calls), ConfigurationError);
    Settings noUri;
    noUri.sockets = {std::make_shared<FakeSocket>()};
    noUri.transport_type = TransportType::WS;
    try {
        UA ua(clock, noUri, calls);
        FAIL();
    } catch (const ConfigurationError& e) {
        // A URI never set is reported as missing, unlike the empty socket list above, which is
        // reported as an invalid value.
        EXPECT_EQ(std::string(e.what()), "Missing parameter: uri");
    }
}

}  // namespace
}  // namespace vennari::sip::test
