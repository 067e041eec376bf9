// Re-offers of an established call in virtual time: hold and unhold with their SDP directions,
// mute, the peer's re-INVITE and UPDATE (answered, refused, remote hold), session timers,
// 491 glare, and the ICE restart decisions. The far end is the test itself: it writes the SIP
// messages a peer would send into a fake socket and reads what the user agent sent back; the
// peer connection is scripted.
#include <gtest/gtest.h>

#include <sstream>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/rtc_session/session_fakes.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

// Builds a complete body with one audio section; every line ends in CRLF. The direction attribute
// comes last in that section, so extraMedia must start with its own "m=" line. Whatever it adds
// follows the audio, which lets a test choose the last section of the body.
std::string audioSdp(const std::string& direction, const std::string& extraMedia = "") {
    return "v=0\r\no=bob 10 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "m=audio 50000 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 "
           "127.0.0.1\r\na=mid:0\r\na=ice-ufrag:bobu\r\n"
           "a=ice-pwd:bobpasswordbobpasswordxx\r\na=fingerprint:sha-256 CC:DD\r\na=setup:active\r\n"
           "a=rtpmap:111 opus/48000/2\r\na=" +
           direction + "\r\n" + extraMedia;
}

// The separator is four characters long, hence the +4. A message with no blank line gives an empty
// string, the same result as a message whose body is empty.
std::string bodyOf(const std::string& message) {
    const auto pos = message.find("\r\n\r\n");
    return pos == std::string::npos ? std::string() : message.substr(pos + 4);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One call from "bob" answered by alice's user agent, confirmed by bob's ACK.
class Call : public ::testing::Test {
protected:
    // The switch is static and returned by reference, so a value set by one test would carry over
    // to the next. It is turned off here and again in TearDown; a test that wants automatic
    // restarts turns it on itself after the call is up.
    void SetUp() override { RTCSession::enableAutoIceRestart() = false; }
    // Shutdown runs in a fixed order: end the call, let its timers run out, drop the fixture's
    // reference, stop the user agent, let that drain, count what is left, then destroy it. The
    // counts are read while the user agent still exists, since it is the one that keeps them.
    void TearDown() override {
        if (session && session->status() != RtcSessionState::terminated)
            session->terminate();
        // The BYE's transaction and its timers end before the user agent goes.
        clock.advance(40s);
        // The fixture's own shared_ptr keeps the session alive, so it has to go before
        // liveSessionCount() is read below; otherwise that check would count the test's own
        // reference as a leftover.
        session.reset();
        // Nothing the test made may outlive it: once the user agent stopped and what is in flight
        // ran out, no session, dialog, transaction or timer is left.
        if (ua) {
            ua->stop();
            // Virtual time costs nothing, so the wait can be generous. A timer still pending
            // afterwards is one that re-arms itself or was not cancelled, such as a session
            // refresh that went on after the call ended.
            clock.advance(64s);
            EXPECT_EQ(ua->liveSessionCount(), 0u) << "a call session outlived the test";
            EXPECT_EQ(ua->sessionCount(), 0u);
            EXPECT_EQ(ua->dialogCount(), 0u);
            EXPECT_EQ(ua->transactionCount(), 0u);
            EXPECT_EQ(clock.pendingTimers(), 0u) << "a timer outlived the test";
        }
        ua.reset();
        RTCSession::enableAutoIceRestart() = false;
    }

    // Builds a connected user agent with no call yet; establish() comes next. Session timers are
    // off by default, so tests that advance the clock see no refresh requests among the messages
    // they count.
    void start(bool sessionTimers = false, SipMethod refreshMethod = SipMethod::UPDATE) {
        socket = std::make_shared<FakeSocket>("127.0.0.1", "TCP");
        Settings s = aliceSettings(socket);
        s.session_timers = sessionTimers;
        s.session_timers_refresh_method = refreshMethod;
        // The edge Route expected by some tests comes from this URL: the wss scheme becomes sips
        // with transport=wss, host and port are kept, the /ws path is dropped and lr is added,
        // giving <sips:edge.example.com:19306;transport=wss;lr>.
        s.sip_edge_url = "wss://edge.example.com:19306/ws";
        ua = std::make_unique<UA>(clock, s, calls);
        // Connections of a call that is up: ICE connected, one host candidate gathered for each
        // local description, and no audio counted until a test writes readings.
        platform.configure = [](FakePeerConnection& c) {
            c.ice = webrtc::IceConnectionState::Completed;
            c.gatheredCandidates = {"candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host"};
            c.readings = {{0, 0}};
        };
        // The scripted platform has to be in place before a call is answered, because answering is
        // what creates the peer connection that establish() then picks up through platform.last().
        ua->setWebRtcPlatform(&platform);
        // The session is handed to the test by this event, so it is null until bob's INVITE has
        // been processed. A later new session would replace the stored one.
        ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) { session = e.session; });
        ua->on<EventReconnectToCall>([this](const EventReconnectToCall&) { ++reconnectToCall; });
        ua->start();
        socket->open();
        clock.advance(10ms);
    }

    // Bob's INVITE, alice answers, bob ACKs.
    void establish(const std::vector<std::string>& inviteHeaders = {}) {
        // The text stops after the last header, without the blank line, because deliverRequest()
        // adds the length, the blank line and the body. The To header has no tag yet, as alice's
        // side chooses it. This request uses CSeq 1, so bob's later requests start at 2.
        std::string invite =
            "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
            "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKinv1\r\n"
            "Max-Forwards: 70\r\n"
            "From: <sip:bob@127.0.0.1>;tag=bobtag\r\n"
            "To: <sip:alice@127.0.0.1>\r\n"
            "Call-ID: call-1@127.0.0.1\r\n"
            "CSeq: 1 INVITE\r\n"
            "Contact: <sip:bob@127.0.0.1:5070;transport=tcp>\r\n"
            "Allow: INVITE, ACK, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY\r\n";
        for (const auto& h : inviteHeaders)
            invite += h + "\r\n";
        deliverRequest(invite, audioSdp("sendrecv"));
        clock.advance(10ms);
        ASSERT_TRUE(session) << "no session for the INVITE";
        // The session exists only once the INVITE has been delivered, so the listeners are
        // attached here, before the answer. A listener added later by a test comes in addition to
        // these, and events still records what happened.
        session->on<EventCallHold>([this](const EventCallHold& e) {
            events.push_back(std::string("hold ") +
                             (e.originator == Originator::local ? "local" : "remote"));
        });
        session->on<EventCallUnhold>([this](const EventCallUnhold& e) {
            events.push_back(std::string("unhold ") +
                             (e.originator == Originator::local ? "local" : "remote"));
        });
        session->on<EventCallMuted>([this](const EventCallMuted&) { events.push_back("muted"); });
        session->on<EventCallUnmuted>(
            [this](const EventCallUnmuted&) { events.push_back("unmuted"); });
        session->on<EventCallEnded>([this](const EventCallEnded& e) {
            events.push_back("ended " + std::to_string(e.cause.status_code) + " " +
                             e.cause.reason_phrase);
        });
        session->on<EventCallFailed>([this](const EventCallFailed& e) {
            events.push_back("failed " + std::to_string(e.cause.status_code));
        });
        auto answering = session->answer();
        clock.advance(10ms);
        const auto ok = lastResponse(200, "INVITE");
        ASSERT_FALSE(ok.empty()) << "no 200 to the INVITE";
        localTag = headerOf(ok, "To").substr(headerOf(ok, "To").find("tag=") + 4);
        ack(1);
        ASSERT_EQ(session->status(), RtcSessionState::confirmed);
        // A plain pointer to the connection made for this answer. The fixture does not own it and
        // does not update it, so it refers to the call's connection only as long as the session
        // keeps using that one.
        pc = platform.last();
        ASSERT_NE(pc, nullptr);
        // Forgetting the set-up traffic is what makes the later counts simple: the first INVITE
        // found in sent is a re-INVITE, and a 200 to INVITE found there cannot be the one that set
        // up the call.
        socket->sent.clear();
    }

    // The head must end in CRLF and hold neither a Content-Length nor the blank line. Without a
    // body the Content-Type is left out altogether, which is how the tests send a refresh or a
    // re-INVITE that asks for an offer.
    void deliverRequest(const std::string& head, const std::string& body = "",
                        const std::string& contentType = "application/sdp") {
        std::string text = head;
        if (!body.empty())
            text += "Content-Type: " + contentType + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        socket->deliver(text);
    }

    // An in-dialog request from bob.
    void fromBob(const std::string& method, int cseq, const std::string& body = "",
                 const std::vector<std::string>& extra = {},
                 const std::string& contentType = "application/sdp") {
        // A fresh branch per request makes it a new transaction instead of a retransmission of the
        // previous one. The caller chooses the CSeq and has to raise it from request to request.
        // localTag must be set, so this works only after establish().
        std::string head = method +
                           " sip:alice@127.0.0.1;transport=tcp SIP/2.0\r\n"
                           "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKbob" +
                           std::to_string(++branch) +
                           "\r\n"
                           "Max-Forwards: 70\r\n"
                           "From: <sip:bob@127.0.0.1>;tag=bobtag\r\n"
                           "To: <sip:alice@127.0.0.1>;tag=" +
                           localTag +
                           "\r\n"
                           "Call-ID: call-1@127.0.0.1\r\n"
                           "CSeq: " +
                           std::to_string(cseq) + " " + method +
                           "\r\n"
                           "Contact: <sip:bob@127.0.0.1:5070;transport=tcp>\r\n";
        for (const auto& h : extra)
            head += h + "\r\n";
        deliverRequest(head, body, contentType);
        clock.advance(1ms);
    }
    // The cseq is that of the INVITE being acknowledged, not a new number. A body is given when
    // alice's 200 carried the offer, in which case the ACK brings bob's answer.
    void ack(int cseq, const std::string& body = "") {
        std::string head =
            "ACK sip:alice@127.0.0.1;transport=tcp SIP/2.0\r\n"
            "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKack" +
            std::to_string(++branch) +
            "\r\n"
            "Max-Forwards: 70\r\n"
            "From: <sip:bob@127.0.0.1>;tag=bobtag\r\n"
            "To: <sip:alice@127.0.0.1>;tag=" +
            localTag +
            "\r\n"
            "Call-ID: call-1@127.0.0.1\r\n"
            "CSeq: " +
            std::to_string(cseq) + " ACK\r\n";
        deliverRequest(head, body);
        clock.advance(1ms);
    }

    // Sent messages.
    std::vector<std::string> sentRequests(const std::string& method) const {
        std::vector<std::string> out;
        // The method must stand at the very start of the message and be followed by a space, so
        // responses that name it in their CSeq are not counted. The result holds copies and stays
        // valid after sent is cleared.
        for (const auto& m : socket->sent)
            if (m.rfind(method + " ", 0) == 0)
                out.push_back(m);
        return out;
    }
    std::string lastResponse(int code, const std::string& method) const {
        // Searches from the newest message back. A status line does not say which request it
        // answers, so the method is looked up in the CSeq header: a 200 to an UPDATE is then not
        // mistaken for a 200 to an INVITE. An empty string means there was no such response.
        for (auto it = socket->sent.rbegin(); it != socket->sent.rend(); ++it)
            if (it->rfind("SIP/2.0 " + std::to_string(code), 0) == 0 &&
                contains(headerOf(*it, "CSeq"), method))
                return *it;
        return {};
    }
    // Lists the codes in sending order, provisional ones included, so tests look at back() for the
    // final answer. "SIP/2.0 " is eight characters long, so in "SIP/2.0 488 ..." the three
    // characters from index 8 are "488".
    std::vector<int> responseCodes(const std::string& method) const {
        std::vector<int> out;
        for (const auto& m : socket->sent)
            if (m.rfind("SIP/2.0 ", 0) == 0 && contains(headerOf(m, "CSeq"), method))
                out.push_back(std::stoi(m.substr(8, 3)));
        return out;
    }

    // Bob's answer to one of alice's requests.
    void answer(const std::string& request, int code, const std::string& reason,
                const std::string& body = "", std::vector<std::string> extra = {}) {
        // With a body, the empty ending made by responseTo() is cut off and replaced by a Contact,
        // a Content-Type and the real length. This relies on that ending being exactly
        // "Content-Length: 0" and a blank line; were it missing, erase() would throw. Extra
        // headers go in before this replacement and are kept.
        std::string response = responseTo(request, code, reason, extra, "bobtag");
        if (!body.empty()) {
            response.erase(response.find("Content-Length: 0\r\n\r\n"));
            response +=
                "Contact: <sip:bob@127.0.0.1:5070;transport=tcp>\r\nContent-Type: "
                "application/sdp\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        socket->deliver(response);
        clock.advance(1ms);
    }
    // Relies on establish() having cleared the sent messages. It is empty when no re-INVITE went
    // out, so a test that passes the result on to answer() expects one to be there.
    std::string lastReinvite() const {
        const auto invites = sentRequests("INVITE");
        return invites.empty() ? std::string() : invites.back();
    }
    // Reads what the session wants done with the microphone, not the state of a device. Mute, a
    // local hold and a remote hold each make it true on their own, as the tests below show.
    bool micSilenced() const { return session->outboundSilenceIntent().value(); }

    // Members are destroyed in reverse order, so the session goes before the user agent, and the
    // user agent before the socket, platform, calls and clock that it was given. Keep this order
    // when adding members, for the case where TearDown did not get to release them.
    FakeClock clock;
    FakeCalls calls;
    FakeWebRtc platform;
    std::shared_ptr<FakeSocket> socket;
    std::unique_ptr<UA> ua;
    std::shared_ptr<RTCSession> session;
    FakePeerConnection* pc = nullptr;
    std::string localTag;
    std::vector<std::string> events;
    int branch = 0;
    int reconnectToCall = 0;
};

// Selects the request that carries the offer, UPDATE or re-INVITE. The remaining options keep
// their defaults.
SessionOptions reofferBy(bool useUpdate, bool forConference = false) {
    SessionOptions o;
    o.useUpdate = useUpdate;
    o.forConference = forConference;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Hold and unhold
// ---------------------------------------------------------------------------------------------

TEST_F(Call, HoldAndUnholdPutTheDirectionsOnTheWireAndFollowTheAnswers) {
    start();
    establish();
    // The hold event comes before anything leaves, with the microphone already silenced.
    session->on<EventCallHold>([this](const EventCallHold&) {
        EXPECT_TRUE(sentRequests("INVITE").empty());
        EXPECT_TRUE(micSilenced());
    });
    ASSERT_TRUE(session->hold(reofferBy(false, false)));
    EXPECT_EQ(events, std::vector<std::string>{"hold local"});
    const auto holdInvite = lastReinvite();
    ASSERT_FALSE(holdInvite.empty());
    EXPECT_TRUE(contains(bodyOf(holdInvite), "a=sendonly"));
    EXPECT_EQ(headerOf(holdInvite, "Content-Type"), "application/sdp");
    EXPECT_TRUE(contains(headerOf(holdInvite, "Contact"), "sip:"));
    EXPECT_EQ(session->isOnHold().local, true);

    // Bob's recvonly mirrors alice's sendonly. The 2xx to an INVITE has to be acknowledged and its
    // body applied as the answer, which the next checks confirm.
    answer(holdInvite, 200, "OK", audioSdp("recvonly"));
    EXPECT_EQ(sentRequests("ACK").size(), 1u);
    ASSERT_FALSE(pc->remoteDescriptions.empty());
    EXPECT_EQ(pc->remoteDescriptions.back().type, "answer");
    // The answer's recvonly is the peer's reply to our hold, not a hold of its own.
    EXPECT_FALSE(session->isOnHold().remote);

    bool resumed = false;
    ASSERT_TRUE(session->unhold({}, [&] { resumed = true; }));
    // The microphone opens as soon as unhold() is called, while the success callback waits for the
    // peer's 200. That is why resumed is still false after the INVITE has left and turns true only
    // once the answer is in.
    EXPECT_FALSE(micSilenced());
    const auto unholdInvite = lastReinvite();
    EXPECT_TRUE(contains(bodyOf(unholdInvite), "a=sendrecv"));
    // Reusing the number of the hold's re-INVITE would make the peer take the second offer for a
    // request it has already handled.
    EXPECT_NE(headerOf(unholdInvite, "CSeq"), headerOf(holdInvite, "CSeq"));
    EXPECT_FALSE(resumed);
    answer(unholdInvite, 200, "OK", audioSdp("sendrecv"));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(sentRequests("ACK").size(), 2u);
    EXPECT_EQ(events, (std::vector<std::string>{"hold local", "unhold local"}));
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

TEST_F(Call, HoldByUpdateCarriesTheOfferAndTheEdgeRoute) {
    start();
    establish();
    ASSERT_TRUE(session->hold(reofferBy(true)));
    const auto updates = sentRequests("UPDATE");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(contains(bodyOf(updates[0]), "a=sendonly"));
    EXPECT_EQ(headerOf(updates[0], "Route"), "<sips:edge.example.com:19306;transport=wss;lr>");
    answer(updates[0], 200, "OK", audioSdp("recvonly"));
    EXPECT_TRUE(sentRequests("ACK").empty());  // no ACK for an UPDATE
    EXPECT_EQ(pc->remoteDescriptions.back().type, "answer");

    // A Route given by the caller is the only one.
    SessionOptions own = reofferBy(true);
    own.extraHeaders = {"Route: <sip:proxy.example.com;lr>"};
    ASSERT_TRUE(session->unhold(own, [] {}));
    const auto second = sentRequests("UPDATE").back();
    EXPECT_EQ(headerOf(second, "Route"), "<sip:proxy.example.com;lr>");
    // The first and last occurrence being at the same place proves there is exactly one Route
    // header: the caller's replaces the edge's and is not added next to it.
    EXPECT_EQ(second.find("Route:"), second.rfind("Route:"));
}

TEST_F(Call, RefusedHoldAndUnholdKeepTheirFlagsAndTheCall) {
    start();
    establish();
    ASSERT_TRUE(session->hold(reofferBy(false, false)));
    answer(lastReinvite(), 488, "Not Acceptable Here");
    // The flag records what this side asked for and is set when hold() is called, so a refusal
    // does not undo it. Only the peer's agreement is lacking, and the call stays up.
    EXPECT_TRUE(session->isOnHold().local);
    EXPECT_FALSE(session->isOnHold().remote);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_TRUE(sentRequests("BYE").empty());

    ASSERT_TRUE(session->unhold({}, [] { FAIL() << "a refused unhold is no success"; }));
    answer(lastReinvite(), 500, "Server Internal Error");
    // The same rule the other way round: the refused unhold has already cleared the flag and
    // opened the microphone, and it stays that way. The one thing the refusal withholds is the
    // success callback, which would fail the test if it ran.
    EXPECT_FALSE(session->isOnHold().local);
    EXPECT_FALSE(micSilenced());
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_EQ(events, (std::vector<std::string>{"hold local", "unhold local"}));
}

TEST_F(Call, HoldIsRefusedWhileNothingMayBeOffered) {
    start();
    establish();
    ASSERT_TRUE(session->hold(reofferBy(false, false)));
    // Taken after the hold's re-INVITE has left. Comparing it again after the three refused calls
    // shows that none of them put anything on the wire.
    const auto sent = socket->sent.size();
    EXPECT_FALSE(session->hold(reofferBy(false, false)));  // already held
    ASSERT_EQ(sentRequests("INVITE").size(), 1u);
    // Our re-INVITE is still open: neither unhold nor a renegotiation may start.
    EXPECT_FALSE(session->unhold({}, [] {}));
    EXPECT_FALSE(session->renegotiate(false));
    EXPECT_TRUE(session->isOnHold().local);
    EXPECT_EQ(socket->sent.size(), sent);
    answer(lastReinvite(), 200, "OK", audioSdp("recvonly"));
    // The offer is no longer open at this point, so this refusal comes from the hold flag alone.
    // The unhold that follows succeeds, which shows that nothing else was in the way.
    EXPECT_FALSE(session->hold(reofferBy(false, false)));
    EXPECT_TRUE(session->unhold({}, [] {}));
    EXPECT_FALSE(session->unhold({}, [] {}));  // not held any more
}

TEST_F(Call, ARetransmittedTwoHundredIsAcknowledgedButNotAppliedAgain) {
    start();
    establish();
    int succeeded = 0;
    bool resumedOnce = false;
    session->hold(SessionOptions{});
    answer(lastReinvite(), 200, "OK", audioSdp("recvonly"));
    ASSERT_TRUE(session->unhold({}, [&] {
        EXPECT_FALSE(resumedOnce);
        resumedOnce = true;
        ++succeeded;
    }));
    const auto invite = lastReinvite();
    answer(invite, 200, "OK", audioSdp("sendrecv"));
    const auto applied = pc->remoteDescriptions.size();
    answer(invite, 200, "OK", audioSdp("sendrecv"));
    // One ACK belongs to the hold and two to the unhold, one for each copy of its 200. A peer
    // repeats its 2xx until an ACK reaches it, so a copy has to be acknowledged even though its
    // body was already used.
    EXPECT_EQ(sentRequests("ACK").size(), 3u);
    EXPECT_EQ(pc->remoteDescriptions.size(), applied);
    EXPECT_EQ(succeeded, 1);
}

// One 2xx that brings no usable answer. The name becomes the suffix of the test's name, so it may
// hold only letters and digits. The content type is used only if the body is not empty.
struct UnusableAnswer {
    std::string name;
    std::string contentType;
    std::string body;
};
// GoogleTest finds this by the parameter's type and prints the short name on a failure instead of
// the raw bytes of the struct.
void PrintTo(const UnusableAnswer& c, std::ostream* os) {
    *os << c.name;
}
class UnusableAnswerCall : public Call, public ::testing::WithParamInterface<UnusableAnswer> {};

TEST_P(UnusableAnswerCall, IsAFailedReofferThatKeepsTheCall) {
    const auto& c = GetParam();
    start();
    establish();
    ASSERT_TRUE(session->hold(SessionOptions{}));
    const auto invite = lastReinvite();
    // Assembled by hand because answer() writes application/sdp for each body, and here the
    // content type is what varies.
    std::string response = responseTo(invite, 200, "OK", {}, "bobtag");
    if (!c.body.empty()) {
        response.erase(response.find("Content-Length: 0\r\n\r\n"));
        response += "Contact: <sip:bob@127.0.0.1:5070>\r\nContent-Type: " + c.contentType +
                    "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    }
    const auto applied = pc->remoteDescriptions.size();
    socket->deliver(response);
    clock.advance(1ms);
    // The ACK is due whatever the 2xx contains, since it ends the INVITE exchange. Only the media
    // part fails: nothing is applied to the connection and the call keeps running. The charset
    // case carries a valid SDP and is still not applied, because of the parameter in its content
    // type.
    EXPECT_EQ(sentRequests("ACK").size(), 1u);
    EXPECT_EQ(pc->remoteDescriptions.size(), applied);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_TRUE(session->isOnHold().local);
}

INSTANTIATE_TEST_SUITE_P(
    TwoHundred, UnusableAnswerCall,
    ::testing::Values(UnusableAnswer{"NoBody", "", ""},
                      UnusableAnswer{"ContentTypeWithParameters", "application/sdp; charset=utf-8",
                                     audioSdp("sendrecv")},
                      UnusableAnswer{"OtherContentType", "text/plain", "hello"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Call, ReofferRefusedWith481EndsTheCall) {
    start();
    establish();
    ASSERT_TRUE(session->hold(SessionOptions{}));
    answer(lastReinvite(), 481, "Call/Transaction Does Not Exist");
    clock.advance(10ms);
    // Unlike 488, 491 or 500 to a hold, a 481 means that the peer no longer knows the dialog, so
    // the session ends itself. A BYE is sent all the same, with a reason that names the dialog
    // error.
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    ASSERT_EQ(sentRequests("BYE").size(), 1u);
    EXPECT_TRUE(contains(headerOf(sentRequests("BYE")[0], "Reason"), "Dialog Error"));
}

// ---------------------------------------------------------------------------------------------
// Mute
// ---------------------------------------------------------------------------------------------

TEST_F(Call, MuteIsAudioOnlyAndIndependentOfHold) {
    start();
    establish();
    session->mute();
    session->mute();
    // Muting twice gives one event: the second call finds the flag already set.
    EXPECT_EQ(events, std::vector<std::string>{"muted"});
    EXPECT_TRUE(micSilenced());
    EXPECT_TRUE(session->isMuted().audio);
    EXPECT_FALSE(session->isMuted().video);

    session->hold(SessionOptions{});
    answer(lastReinvite(), 200, "OK", audioSdp("recvonly"));
    // The hold is answered but still in force, so clearing the mute flag changes nothing audible,
    // and an "unmuted" event here would be misleading. Later, with no hold left, the same call
    // does report it.
    session->unmute();  // flag cleared, microphone still silenced by the hold, no event
    EXPECT_FALSE(session->isMuted().audio);
    EXPECT_TRUE(micSilenced());
    EXPECT_EQ(events, (std::vector<std::string>{"muted", "hold local"}));
    session->unmute();  // nothing more
    session->unhold({}, [] {});
    EXPECT_FALSE(micSilenced());
    EXPECT_EQ(events, (std::vector<std::string>{"muted", "hold local", "unhold local"}));

    session->mute();
    session->unmute();
    EXPECT_FALSE(micSilenced());
    EXPECT_EQ(events.back(), "unmuted");
    // No re-offer for mute.
    EXPECT_EQ(sentRequests("INVITE").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The peer's re-INVITE and UPDATE
// ---------------------------------------------------------------------------------------------

TEST_F(Call, PeersReinviteIsAnsweredAndNoLongerBlocksOurOffers) {
    start();
    establish();
    // A sendonly offer tells alice that bob will not play her audio. That counts as a hold by him:
    // the event is raised and her microphone is silenced while the 200 is being made.
    fromBob("INVITE", 2, audioSdp("sendonly"));
    const auto ok = lastResponse(200, "INVITE");
    ASSERT_FALSE(ok.empty()) << "the re-INVITE must be answered";
    EXPECT_EQ(headerOf(ok, "Content-Type"), "application/sdp");
    EXPECT_TRUE(contains(bodyOf(ok), "m=audio"));
    EXPECT_EQ(pc->remoteDescriptions.back().type, "offer");
    EXPECT_EQ(events, std::vector<std::string>{"hold remote"});
    EXPECT_TRUE(session->isOnHold().remote);
    EXPECT_TRUE(micSilenced());  // held by the peer: nothing to send
    // The 200 alone does not finish a re-INVITE. Until bob's ACK arrives the session waits in this
    // state, then returns to confirmed.
    EXPECT_EQ(session->status(), RtcSessionState::waitingForAck);
    ack(2);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);

    // Our own offers are possible again, and they keep the peer's hold in mind.
    ASSERT_TRUE(session->hold(SessionOptions{}));
    // A local hold by itself offers sendonly. With the peer holding as well, neither side takes
    // audio from the other, so both holds combine to inactive. Bob's inactive answer then adds no
    // second remote hold event.
    EXPECT_TRUE(contains(bodyOf(lastReinvite()), "a=inactive"));
    answer(lastReinvite(), 200, "OK", audioSdp("inactive"));

    fromBob("INVITE", 3, audioSdp("sendrecv"));
    ack(3);
    EXPECT_EQ(events, (std::vector<std::string>{"hold remote", "hold local", "unhold remote"}));
    EXPECT_TRUE(micSilenced());  // still held here
}

TEST_F(Call, RefusedOfferIsAnswered488AndTheCallCanStillReoffer) {
    start();
    establish();
    pc->failSetRemote = true;
    int refused = 0;
    session->on<EventSetRemoteDescriptionFailed>(
        [&](const EventSetRemoteDescriptionFailed&) { ++refused; });
    fromBob("INVITE", 2, audioSdp("sendrecv"));
    EXPECT_EQ(responseCodes("INVITE").back(), 488);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    // The 488 is a final response as well, so bob acknowledges it. The scripted failure is lifted
    // before alice's hold so that a later answer could be applied.
    ack(2);
    pc->failSetRemote = false;
    EXPECT_TRUE(session->hold(SessionOptions{}));
    EXPECT_EQ(sentRequests("INVITE").size(), 1u);
}

TEST_F(Call, AListenerMayRejectTheReinvite) {
    start();
    establish();
    bool sawAudio = false;
    // The listener decides while the re-INVITE is being handled, before an answer is made. Calling
    // reject() sends a 403 in place of the 200, and the count of 200s below shows that no answer
    // slipped out beside it.
    session->on<EventReInvite>([&](const EventReInvite& e) {
        sawAudio = e.hasAudio && !e.hasVideo;
        e.reject();
    });
    fromBob("INVITE", 2, audioSdp("sendrecv"));
    EXPECT_TRUE(sawAudio);
    const auto codes = responseCodes("INVITE");
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 403);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 200), 0);
    ack(2);
    EXPECT_TRUE(session->hold(SessionOptions{}));
}

TEST_F(Call, ReinviteBodyRules) {
    start();
    establish();
    // Content types must be exactly application/sdp.
    fromBob("INVITE", 2, audioSdp("sendrecv"), {}, "Application/SDP");
    // The comparison is literal: a different case is refused, and so is a parameter after the
    // type, even though the body is the same valid SDP in both requests.
    EXPECT_EQ(responseCodes("INVITE").back(), 415);
    ack(2);
    fromBob("INVITE", 3, audioSdp("sendrecv"), {}, "application/sdp;charset=utf-8");
    EXPECT_EQ(responseCodes("INVITE").back(), 415);
    ack(3);

    // A text section never reaches the peer connection; video is answered audio only.
    bool sawVideo = false;
    session->on<EventReInvite>([&](const EventReInvite& e) { sawVideo = e.hasVideo; });
    fromBob("INVITE", 4,
            audioSdp("sendrecv",
                     "m=text 50002 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\nm=video 50004 "
                     "UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n"));
    ASSERT_EQ(responseCodes("INVITE").back(), 200);
    EXPECT_TRUE(sawVideo);
    const auto applied = pc->remoteDescriptions.back().sdp.toStdString();
    EXPECT_FALSE(contains(applied, "m=text"));
    EXPECT_TRUE(contains(applied, "m=video"));
    EXPECT_EQ(platform.devices.captures, 1);  // the answer's own; none for the video offer
    ack(4);

    // Without a body the peer asks for our offer; its answer comes in the ACK.
    fromBob("INVITE", 5);
    // The roles of offer and answer are swapped in this exchange: alice's 200 holds an offer, so
    // her last local description is of type "offer", and the body of bob's ACK is applied as the
    // answer.
    const auto ok = lastResponse(200, "INVITE");
    EXPECT_TRUE(contains(bodyOf(ok), "a=sendrecv"));
    EXPECT_EQ(pc->localDescriptions.back().type, "offer");
    ack(5, audioSdp("sendrecv"));
    EXPECT_EQ(pc->remoteDescriptions.back().type, "answer");
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

// An answer has the offer's media sections in the offer's order (RFC 3264 section 6): a text
// section, which the peer connection never sees, comes back rejected with port 0 and its mid.
TEST_F(Call, AnswersToReoffersKeepEveryOfferedSectionRejectingText) {
    start();
    establish();
    const std::string head = "v=0\r\no=bob 10 3 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    const std::string audio =
        "m=audio 50000 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=mid:0\r\n"
        "a=ice-ufrag:bobu\r\na=ice-pwd:bobpasswordbobpasswordxx\r\n"
        "a=fingerprint:sha-256 CC:DD\r\na=setup:active\r\na=rtpmap:111 opus/48000/2\r\n"
        "a=sendrecv\r\n";
    const std::string text = "m=text 50002 RTP/AVP 98\r\na=mid:t1\r\na=rtpmap:98 t140/1000\r\n";
    const std::string text2 = "m=text 50004 RTP/AVP 99 98\r\na=rtpmap:98 t140/1000\r\n";
    // Each case gives the offered body and the "m=" lines expected back in the same order. A
    // rejected text section keeps only its first payload type: text2 offers "99 98" and comes back
    // as "m=text 0 RTP/AVP 99". The audio port 40000 is the same as in the candidate scripted by
    // start().
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> mLines;
    } cases[] = {
        {"text after audio",
         head + audio + text,
         {"m=audio 40000 UDP/TLS/RTP/SAVPF 111", "m=text 0 RTP/AVP 98"}},
        {"text before audio",
         head + text + audio,
         {"m=text 0 RTP/AVP 98", "m=audio 40000 UDP/TLS/RTP/SAVPF 111"}},
        {"two text sections",
         head + audio + text + text2,
         {"m=audio 40000 UDP/TLS/RTP/SAVPF 111", "m=text 0 RTP/AVP 98", "m=text 0 RTP/AVP 99"}},
    };
    // getline() splits at the line feed and leaves the carriage return on the line, so each "m="
    // line is cut there to compare equal with the expected text.
    auto mLines = [](const std::string& sdp) {
        std::vector<std::string> out;
        std::istringstream lines(sdp);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("m=", 0) == 0)
                out.push_back(line.substr(0, line.find('\r')));
        return out;
    };
    // One counter serves both methods because they share bob's side of the dialog: the INVITEs use
    // 2 to 4 and the UPDATEs 5 to 7. Starting again at 2 for the UPDATEs would present old
    // numbers.
    int cseq = 1;
    for (const char* method : {"INVITE", "UPDATE"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(method) + ": " + c.name);
            fromBob(method, ++cseq, c.body);
            const auto ok = lastResponse(200, method);
            ASSERT_FALSE(ok.empty());
            const auto answer = bodyOf(ok);
            EXPECT_EQ(mLines(answer), c.mLines) << answer;
            // The rejected section keeps the mid the offer gave it.
            EXPECT_EQ(contains(c.body, "a=mid:t1"), contains(answer, "a=mid:t1")) << answer;
            // Only an INVITE has an ACK. Leaving it out would keep the session waiting for it when
            // the next case's offer arrives.
            if (std::string(method) == "INVITE")
                ack(cseq);
            // Without this, lastResponse() could find the 200 of the previous case and hide the
            // fact that the current offer went unanswered.
            socket->sent.clear();
        }
    }
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

TEST_F(Call, UpdateRemoteHoldIsReportedOncePerChange) {
    start();
    establish();
    fromBob("UPDATE", 2, audioSdp("inactive"));
    EXPECT_EQ(responseCodes("UPDATE").back(), 200);
    fromBob("UPDATE", 3, audioSdp("inactive"));
    fromBob("UPDATE", 4, audioSdp("sendrecv"));
    // Three offers give two events, because the second inactive leaves the remote hold as it was.
    // The state change is what gets reported, not the request.
    EXPECT_EQ(events, (std::vector<std::string>{"hold remote", "unhold remote"}));
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);  // an UPDATE needs no ACK

    // The last audio or video section decides.
    fromBob("UPDATE", 5, audioSdp("sendrecv", "m=audio 50006 RTP/AVP 0\r\na=sendonly\r\n"));
    // The first section says sendrecv and the last one sendonly, so the call counts as held. The
    // next offer swaps the two and the hold is lifted.
    EXPECT_TRUE(session->isOnHold().remote);
    fromBob("UPDATE", 6, audioSdp("sendonly", "m=audio 50006 RTP/AVP 0\r\na=sendrecv\r\n"));
    EXPECT_FALSE(session->isOnHold().remote);

    fromBob("UPDATE", 7, "hello", {}, "text/plain");
    EXPECT_EQ(responseCodes("UPDATE").back(), 415);
    // Each stage of handling an offer has its own refusal: 415 for a body that is not SDP, 488
    // when the offer cannot be applied, and 500 when it was applied but no answer could be made.
    // The first switch is turned off before the second goes on, or the 488 would come before the
    // 500 could.
    pc->failSetRemote = true;
    fromBob("UPDATE", 8, audioSdp("sendrecv"));
    EXPECT_EQ(responseCodes("UPDATE").back(), 488);
    pc->failSetRemote = false;
    pc->failCreateAnswer = true;
    fromBob("UPDATE", 9, audioSdp("sendrecv"));
    EXPECT_EQ(responseCodes("UPDATE").back(), 500);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

// ---------------------------------------------------------------------------------------------
// Session timers
// ---------------------------------------------------------------------------------------------

TEST_F(Call, SessionRefreshWithoutBodyIsAnsweredWithContactAndInterval) {
    start(true);
    establish();
    fromBob("UPDATE", 2, "", {"Session-Expires: 30"});
    const auto ok = lastResponse(200, "UPDATE");
    ASSERT_FALSE(ok.empty());
    EXPECT_TRUE(bodyOf(ok).empty());
    EXPECT_FALSE(headerOf(ok, "Contact").empty());
    // Below 60 s the default interval holds, and this side refreshes.
    EXPECT_EQ(headerOf(ok, "Session-Expires"), "90;refresher=uas");
    EXPECT_TRUE(session->sessionTimers().refresher());
    // The refresh is due after half the interval: 90 s gives 45 s. Nothing has gone out at 44 s,
    // and one UPDATE has been sent just after 45 s. It carries no body, so the media is left
    // alone.
    clock.advance(44s);
    EXPECT_TRUE(sentRequests("UPDATE").empty());
    clock.advance(1s + 10ms);
    ASSERT_EQ(sentRequests("UPDATE").size(), 1u);
    const auto refresh = sentRequests("UPDATE")[0];
    EXPECT_TRUE(bodyOf(refresh).empty());
    // The refresh's 2xx re-arms the timer (no Session-Expires: this side refreshes, default).
    answer(refresh, 200, "OK");
    clock.advance(45s + 10ms);
    EXPECT_EQ(sentRequests("UPDATE").size(), 2u);
}

TEST_F(Call, SilentPeerEndsTheCallAfterTheIntervalAndATenth) {
    start(true);
    establish();
    fromBob("UPDATE", 2, "", {"Session-Expires: 1800;refresher=uac"});
    // Here bob is the client of the request, so "uac" leaves the refreshing to him. Alice sends no
    // refresh and only watches for his.
    EXPECT_EQ(headerOf(lastResponse(200, "UPDATE"), "Session-Expires"), "1800;refresher=uac");
    EXPECT_FALSE(session->sessionTimers().refresher());
    clock.advance(1500s);
    fromBob("UPDATE", 3, "",
            {"Session-Expires: 1800;refresher=uac"});  // the peer refreshes: re-armed
    // The limit is the interval plus a tenth: 1800 s + 180 s = 1980 s. Counted from the first
    // UPDATE it would have passed long ago (1500 s + 1900 s), so the missing BYE shows that the
    // second UPDATE started the wait anew. Another 81 s makes 1981 s and goes past it.
    clock.advance(1900s);
    EXPECT_TRUE(sentRequests("BYE").empty());
    clock.advance(81s);
    const auto byes = sentRequests("BYE");
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(headerOf(byes[0], "Reason"), "SIP ;cause=408; text=\"Session Timer Expired\"");
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
}

// A peer's interval too long for a timer is held to the longest one: the call goes on.
TEST_F(Call, HugeSessionIntervalDoesNotEndTheCall) {
    start(true);
    establish();
    int cseq = 2;
    // With the extra tenth, 2000000 s is 2200000000 ms, more than a signed 32-bit number can hold,
    // and the second value is beyond that even in seconds. If either wrapped round to a short or
    // negative delay, the BYE would show up within the 24 hours that follow.
    for (const char* interval : {"2000000", "99999999999"}) {
        SCOPED_TRACE(interval);
        fromBob("UPDATE", cseq++, "",
                {std::string("Session-Expires: ") + interval + ";refresher=uac"});
        EXPECT_FALSE(session->sessionTimers().refresher());
        clock.advance(24h);
        EXPECT_TRUE(sentRequests("BYE").empty());
        EXPECT_NE(session->status(), RtcSessionState::terminated);
    }
}

TEST_F(Call, ReinviteRefreshAndOffersCarryTheNegotiatedInterval) {
    start(true, SipMethod::INVITE);
    establish({"Session-Expires: 120;refresher=uas", "Supported: timer"});
    EXPECT_TRUE(session->sessionTimers().refresher());
    // Half of the negotiated 120 s. Alice was the server of the original INVITE, so "uas" made her
    // the refresher.
    clock.advance(60s + 10ms);
    ASSERT_EQ(sentRequests("INVITE").size(), 1u);
    const auto refresh = lastReinvite();
    // Alice remains the refresher, but she is the client of this request, so the same duty is now
    // written as "uac". A refresh by re-INVITE also has to carry an offer, unlike the empty
    // UPDATE.
    EXPECT_EQ(headerOf(refresh, "Session-Expires"), "120;refresher=uac");
    EXPECT_FALSE(bodyOf(refresh).empty());
    // The 2xx hands refreshing to the peer: this side only watches.
    answer(refresh, 200, "OK", audioSdp("sendrecv"), {"Session-Expires: 300;refresher=uas"});
    // This is bob's response to alice's request, so "uas" now names bob. The new 300 s replaces
    // the 120 s, and the hold that follows repeats both values, again from the point of view of
    // alice as the client.
    EXPECT_FALSE(session->sessionTimers().refresher());
    EXPECT_EQ(session->sessionTimers().currentExpires(), 300);
    session->hold(SessionOptions{});
    EXPECT_EQ(headerOf(lastReinvite(), "Session-Expires"), "300;refresher=uas");
}

// ---------------------------------------------------------------------------------------------
// Glare
// ---------------------------------------------------------------------------------------------

TEST_F(Call, ReinviteRefusedWith491IsNotRetriedAndTheCallGoesOn) {
    start();
    establish();
    ASSERT_TRUE(session->hold(SessionOptions{}));
    answer(lastReinvite(), 491, "Request Pending");
    // Ten virtual seconds give a delayed repeat of the hold time to appear; the count stays at one
    // because the session leaves it to the caller to offer again.
    clock.advance(10s);
    EXPECT_EQ(sentRequests("INVITE").size(), 1u);
    EXPECT_TRUE(session->isOnHold().local);  // the flag is not reverted by the refusal
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    // The refusal cleared the pending offer: the next re-offer may go out.
    ASSERT_TRUE(session->unhold({}, [] {}));
    EXPECT_EQ(sentRequests("INVITE").size(), 2u);
}

// The call layer ends the call on its side and sends the BYE once the transport is back: the
// refusal reaches it, and the session stays as it was until then.
TEST_F(Call, HangingUpWhileTheTransportReconnectsForTheCallLeavesTheByeForLater) {
    start();
    establish();
    // Set before the connection drops, because it is an active call that makes the transport
    // reconnect for it and refuse to send in the meantime.
    calls.active = true;
    socket->drop(1006, "gone");  // the transport now reconnects for the call and refuses to send
    clock.advance(10ms);
    // The exception reaches the caller and the session stays unchanged: still confirmed, with no
    // "ended" event. That is what allows terminate() to be called a second time once the socket is
    // open.
    EXPECT_THROW(session->terminate(), TransportClosedError);
    clock.advance(10ms);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_EQ(std::find_if(events.begin(), events.end(),
                           [](const std::string& e) { return e.rfind("ended", 0) == 0; }),
              events.end());
    EXPECT_EQ(sentRequests("BYE").size(), 0u);
    // Back: the BYE goes out and the call ends.
    socket->open();
    clock.advance(10ms);
    EXPECT_NO_THROW(session->terminate());
    clock.advance(10ms);
    EXPECT_EQ(sentRequests("BYE").size(), 1u);
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    // Set back so that the teardown stops a user agent that no longer has a call reported as
    // active.
    calls.active = false;
}

TEST_F(Call, PeersReinviteWhileOursIsOpenGets491AndOursGoesOn) {
    start();
    establish();
    ASSERT_TRUE(session->hold(SessionOptions{}));
    fromBob("INVITE", 2, audioSdp("sendrecv"));
    // Bob's offer is refused while alice's is open, and nothing of it is applied. Alice's own
    // exchange is not disturbed: the 200 to her re-INVITE still completes the hold.
    EXPECT_EQ(responseCodes("INVITE").back(), 491);
    answer(lastReinvite(), 200, "OK", audioSdp("recvonly"));
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_FALSE(session->isOnHold().remote);
}

// A held call beside another is gated: its audio sender carries no track. A renegotiation (as the
// recovery after a reconnection sends) captures a fresh microphone but leaves the gated sender
// silent, or the held party would hear the user's other call; ungating puts the fresh capture on.
TEST_F(Call, RenegotiatingAGatedCallKeepsItsSenderSilentUntilUngated) {
    start();
    establish();
    // The call the user talks on meanwhile.
    auto other = RTCSession::create(*ua);
    // This second call has no signalling behind it: its state is forced and its media handed over
    // directly. That is enough to make it count as the call the user is talking on. Its connection
    // is separate, so pc still refers to the held call.
    other->setStatusForTesting(RtcSessionState::confirmed);
    auto otherPc = std::make_shared<FakePeerConnection>();
    auto otherTrack = std::make_shared<FakeTrack>(QStringLiteral("local-other"));
    std::shared_ptr<webrtc::MediaStream> otherStream = std::make_shared<FakeStream>(
        QStringLiteral("ls-other"),
        std::vector<std::shared_ptr<webrtc::MediaStreamTrack>>{otherTrack});
    other->adoptMediaForTesting(otherPc, otherStream, {otherPc->addTrack(otherTrack, otherStream)});
    ASSERT_TRUE(session->hold(SessionOptions{}));
    answer(lastReinvite(), 200, "OK", audioSdp("recvonly"));
    // Being held while another call is up gates the sender: the sender object stays in the
    // connection but has no track. With the hold alone, only the silence intent would be checked.
    ASSERT_TRUE(session->outboundGated());
    ASSERT_EQ(pc->senders.size(), 1u);
    ASSERT_EQ(pc->senders.front()->track(), nullptr);
    // Remembered after the set-up, so that the renegotiation can be shown to open exactly one more
    // capture, whatever the answering used before.
    const int captured = platform.devices.captures;

    ASSERT_TRUE(session->renegotiate(false));
    answer(lastReinvite(), 200, "OK", audioSdp("recvonly"));
    EXPECT_EQ(platform.devices.captures, captured + 1) << "a fresh microphone";
    EXPECT_EQ(pc->senders.size(), 1u) << "the transceiver is kept";
    EXPECT_EQ(pc->senders.front()->track(), nullptr) << "the held party hears us";
    EXPECT_TRUE(session->outboundGated());

    // Resumed: the fresh capture goes out.
    ASSERT_TRUE(session->unhold({}, [] {}));
    answer(lastReinvite(), 200, "OK", audioSdp("sendrecv"));
    // Only the resume lifts the gate. The track put on the sender is the one in the session's
    // current local stream, so the capture made during the renegotiation is used and not the one
    // from before it.
    EXPECT_FALSE(session->outboundGated());
    ASSERT_NE(pc->senders.front()->track(), nullptr);
    EXPECT_EQ(pc->senders.front()->track(), session->localMediaStream()->audioTracks().front());
    // TearDown ends only the fixture's own session. Without this the second call would still be
    // confirmed when its last reference goes at the end of the test.
    other->terminate();
}

TEST_F(Call, RenegotiationRefusedWith491EndsTheCall) {
    start();
    establish();
    ASSERT_TRUE(session->renegotiate(false));
    answer(lastReinvite(), 491, "Request Pending");
    // A hold survives the same 491, but a renegotiation does not: its refusal ends the call with a
    // BYE, and it is not tried again. A caller that uses renegotiate() for recovery has to expect
    // that outcome.
    EXPECT_FALSE(session->isRenegotiating());
    clock.advance(10s);
    EXPECT_EQ(sentRequests("INVITE").size(), 1u);
    EXPECT_EQ(sentRequests("BYE").size(), 1u);
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
}

// ---------------------------------------------------------------------------------------------
// Renegotiation and ICE restart
// ---------------------------------------------------------------------------------------------

TEST_F(Call, IceRestartOffersFreshCredentialsThroughTheEdge) {
    start();
    establish();
    // Kept as a copy because creating the restart offer changes the connection's own value. The
    // new one must differ and must also be the one written into the body sent to the peer.
    const auto before = pc->iceUfrag();
    const int captured = platform.devices.captures;
    auto restarting = session->iceRestart();
    const auto invite = lastReinvite();
    ASSERT_FALSE(invite.empty());
    EXPECT_TRUE(pc->offerIceRestarts.back());
    EXPECT_NE(pc->iceUfrag(), before);
    EXPECT_TRUE(contains(bodyOf(invite), "a=ice-ufrag:" + pc->iceUfrag()));
    EXPECT_EQ(headerOf(invite, "Route"), "<sips:edge.example.com:19306;transport=wss;lr>");
    EXPECT_TRUE(contains(bodyOf(invite), "a=sendrecv"));
    EXPECT_EQ(platform.devices.captures, captured + 1);  // fresh microphone
    answer(invite, 200, "OK", audioSdp("sendrecv"));
    EXPECT_FALSE(session->isRenegotiating());
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

TEST_F(Call, FailedIceRestartEndsTheCallOnce) {
    start();
    establish();
    auto restarting = session->iceRestart();
    answer(lastReinvite(), 500, "Server Internal Error");
    clock.advance(10ms);
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    ASSERT_EQ(sentRequests("BYE").size(), 1u);
    EXPECT_EQ(headerOf(sentRequests("BYE")[0], "Reason"),
              "SIP ;cause=500; text=\"Media Renegotiation Failed\"");
    // The failure goes through the restart and the ending of the session, so the event is counted
    // to make sure that listeners hear of it once.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.rfind("ended", 0) == 0; }),
              1);
}

TEST_F(Call, RenegotiationReplacesTheTrackOnTheFirstAudioSender) {
    start();
    establish();
    // Two stray senders beside the call's own.
    pc->addTrack(std::make_shared<FakeTrack>("stray-1"), nullptr);
    pc->addTrack(std::make_shared<FakeTrack>("stray-2"), nullptr);
    // The call's own sender was added when the call was answered and stands before the two strays.
    // It is remembered so that the test can tell a kept sender from a new one in its place.
    const auto first = pc->senders.front();
    ASSERT_EQ(pc->senders.size(), 3u);
    std::shared_ptr<IncomingResponse> done;
    ASSERT_TRUE(
        session->renegotiate(false, {}, [&](std::shared_ptr<IncomingResponse> r) { done = r; }));
    // The strays are gone and the first sender is the same object, now with the track of the
    // newest capture. This is already so before the peer's answer, because the offer is made from
    // the senders present at that moment.
    ASSERT_EQ(pc->senders.size(), 1u);
    EXPECT_EQ(pc->senders.front(), first);
    EXPECT_EQ(first->track()->id(), platform.devices.streams.back()->tracks().front()->id());
    EXPECT_FALSE(pc->offerIceRestarts.back());
    answer(lastReinvite(), 200, "OK", audioSdp("sendrecv"));
    // The callback receives the peer's final response itself, so a caller can read the status code
    // from it.
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status_code, 200);

    // Outside confirmed/waitingForAck it is refused at once.
    session->terminate();
    // The call has been terminated, so the refusal is immediate and is given by the return value.
    EXPECT_FALSE(session->renegotiate(true));
}

TEST_F(Call, RenegotiationWithoutMicrophoneFailsTheCall) {
    start();
    establish();
    platform.devices.failCapture = true;
    int mediaFailed = 0;
    session->on<EventGetUserMediaFailed>([&](const EventGetUserMediaFailed&) { ++mediaFailed; });
    // True means that the renegotiation was started, not that it worked. The capture fails
    // afterwards and is reported by the event, and no offer goes out because there is no
    // microphone to put in it.
    ASSERT_TRUE(session->renegotiate(false));
    clock.advance(10ms);
    EXPECT_EQ(mediaFailed, 1);
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    EXPECT_TRUE(sentRequests("INVITE").empty());
    // The peer is told: the call does not linger on its side.
    ASSERT_EQ(sentRequests("BYE").size(), 1u);
    EXPECT_EQ(headerOf(sentRequests("BYE")[0], "Reason"),
              "SIP ;cause=480; text=\"User Denied Media Access\"");
}

// The decisions after ICE reports disconnected.
struct IceOutage {
    std::string name;
    bool enabled;
    // Successive readings of the two audio byte totals. A list with one entry stands for totals
    // that do not move, however large they are.
    std::vector<FakePeerConnection::Counters> readings;
    bool recovered;  // ICE back before the re-check
    bool expectRestart;
};
// Makes a failing case show its name in the test output rather than the bytes of the struct.
void PrintTo(const IceOutage& c, std::ostream* os) {
    *os << c.name;
}
class IceOutageCall : public Call, public ::testing::WithParamInterface<IceOutage> {};

TEST_P(IceOutageCall, AutomaticRestartLooksAtRecentAudio) {
    const auto& c = GetParam();
    start();
    establish();
    // Set after the call is up and before the outage, since the setting is looked at when ICE
    // reports the disconnection. TearDown turns it off again for the next test.
    RTCSession::enableAutoIceRestart() = c.enabled;
    pc->readings = c.readings;
    pc->setIce(webrtc::IceConnectionState::Disconnected);
    EXPECT_TRUE(session->iceDisconnectedPending());
    // ICE comes back 1.5 s into the outage in the recovered case. The 4 s that follow bring the
    // total to 5.5 s, which takes in the re-check made while audio still seemed to move.
    clock.advance(1500ms);
    if (c.recovered)
        pc->setIce(webrtc::IceConnectionState::Connected);
    clock.advance(4s);
    // The leading negation turns the list of re-INVITEs into a yes or no, so one line covers the
    // cases that restart and those that must stay quiet.
    EXPECT_EQ(!sentRequests("INVITE").empty(), c.expectRestart);
    if (c.expectRestart) {
        EXPECT_TRUE(pc->offerIceRestarts.back());
        EXPECT_FALSE(session->iceDisconnectedPending());
    }
}

// Progress is judged between readings and in both directions. From {1000, 1000} to {5000, 5000}
// both totals grow, so the decision is put off. From there to {5000, 9000} only the second grows,
// and one stalled direction is enough for a restart, unless ICE has come back by then.
INSTANTIATE_TEST_SUITE_P(
    Disconnected, IceOutageCall,
    ::testing::Values(IceOutage{"DisabledByConfiguration", false, {{0, 0}}, false, false},
                      IceOutage{"AudioNeverFlowed", true, {{0, 0}}, false, true},
                      // Large totals, but nothing arrived lately: restart.
                      IceOutage{
                          "AudioFlowedEarlierAndStopped", true, {{500000, 500000}}, false, true},
                      IceOutage{"AudioStillMovingBothWays",
                                true,
                                {{1000, 1000}, {5000, 5000}, {9000, 9000}, {13000, 13000}},
                                false,
                                false},
                      IceOutage{"MovingThenStoppedBeforeTheRecheck",
                                true,
                                {{1000, 1000}, {5000, 5000}, {5000, 9000}, {5000, 13000}},
                                false,
                                true},
                      IceOutage{"MovingAndIceBackByTheRecheck",
                                true,
                                {{1000, 1000}, {5000, 5000}, {5000, 9000}, {5000, 13000}},
                                true,
                                false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Call, NaturalIceRecoveryAsksForCallRecoveryWithADebounce) {
    start();
    establish();
    pc->setIce(webrtc::IceConnectionState::Disconnected);
    EXPECT_TRUE(sentRequests("INVITE").empty());  // restart disabled: nothing yet
    pc->setIce(webrtc::IceConnectionState::Connected);
    // The connection recovered by itself, so no restart is needed, but the call layer is asked
    // once to bring the call back in step. The pending mark is cleared at the same time.
    EXPECT_EQ(reconnectToCall, 1);
    EXPECT_FALSE(session->iceDisconnectedPending());
    // The event is held back for 3 s after the last one sent. The recovery at 2999 ms is swallowed
    // and the one at 3000 ms is reported. The swallowed one does not start the wait again, or the
    // extra millisecond would not be enough.
    clock.advance(2999ms);
    pc->setIce(webrtc::IceConnectionState::Disconnected);
    pc->setIce(webrtc::IceConnectionState::Completed);
    EXPECT_EQ(reconnectToCall, 1);
    clock.advance(1ms);
    pc->setIce(webrtc::IceConnectionState::Disconnected);
    pc->setIce(webrtc::IceConnectionState::Connected);
    EXPECT_EQ(reconnectToCall, 2);
    // Not while a call-layer reconnection runs.
    session->setReconnecting(true);
    // Longer than the 3 s pause, so the pause cannot be what keeps the event back. Only the
    // reconnecting mark is left as the reason.
    clock.advance(5s);
    pc->setIce(webrtc::IceConnectionState::Disconnected);
    pc->setIce(webrtc::IceConnectionState::Connected);
    EXPECT_EQ(reconnectToCall, 2);
}

}  // namespace
}  // namespace vennari::sip::test
