// A confirmed call between alice (this user agent) and bob (the test, writing SIP text on a
// fake socket), in virtual time: DTMF by INFO with its pacing and limits, received INFO, REFER
// sent with its subscription's NOTIFYs, and REFER received with the NOTIFYs that report the
// referred call.
#include <gtest/gtest.h>

#include "app/sip/rtc_session/dtmf.h"
#include "app/sip/rtc_session/refer_subscriber.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/message_parser.h"
#include "app/sip/ua.h"
#include "tests/app/sip/rtc_session/alice_on_fake_tcp.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;

// rfind starting at position 0 can match at the very front only, so this is a prefix test that
// does not search the rest of the text. A text shorter than the prefix gives false.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The body starts after the first blank line, and the 4 skips its CR LF CR LF. A message without
// that separator gives an empty string, the same as a message with no body.
std::string bodyOf(const std::string& message) {
    const auto pos = message.find("\r\n\r\n");
    return pos == std::string::npos ? std::string() : message.substr(pos + 4);
}

// One confirmed call per test. The user agent, socket and clock come from the base class, so they
// exist before the session is built and are still there when the fixture's own members are
// destroyed.
class Transfer : public ::testing::Test, protected AliceOnFakeTcp {
protected:
    // The call is put together by hand rather than set up over the wire: the INVITE is parsed but
    // not delivered to the user agent, a dialog is made from it with alice as the called side, and
    // the status is then set to confirmed. No answer is sent and no media is attached, so
    // socket->sent holds nothing from a call setup.
    Transfer() {
        ua->start();
        socket->open();

        session = RTCSession::create(*ua);
        const std::string invite =
            "INVITE sip:alice@127.0.0.1;transport=tcp SIP/2.0\r\n"
            "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKinvite1\r\n"
            "From: <sip:bob@127.0.0.1>;tag=bobtag\r\n"
            "To: <sip:alice@127.0.0.1>\r\n"
            "Call-ID: call1\r\n"
            "CSeq: 1 INVITE\r\n"
            "Contact: <sip:bob@127.0.0.1:5070;transport=tcp>\r\n"
            "Content-Length: 0\r\n\r\n";
        // The cast is not checked, so the text above has to stay a well-formed request.
        auto request = std::static_pointer_cast<IncomingRequest>(parseMessage(invite, ua.get()));
        // Bob's first INVITE has no tag in To, so alice's half of the dialog identity is filled in
        // before the dialog is created from the request. fromBob writes the same tag into To, and
        // the destructor looks the dialog up by it.
        request->to_tag = "alicetag";
        // The second argument is the Call-ID followed directly by bob's tag: "call1" and "bobtag"
        // make "call1bobtag".
        session->adoptDialogForTesting(Dialog::create(*session, *request, "UAS"), "call1bobtag",
                                       "<sip:alice@127.0.0.1;transport=tcp>");
        // Sending tones and sending REFER both depend on the status, as the tests that change it
        // show, so it must be confirmed before a test body runs.
        session->setStatusForTesting(RtcSessionState::confirmed);

        // From here on the events are collected in the fixture's vectors. A test that loops over
        // several cases clears them itself between rounds.
        session->on<EventNewDTMF>([this](const EventNewDTMF& e) { dtmfEvents.push_back(e); });
        session->on<EventNewInfo>(
            [this](const EventNewInfo& e) { infoEvents.push_back(e.request); });
        // The whole event is kept, because a test accepts or rejects the transfer through it after
        // fromBob has returned.
        session->on<EventCallRefer>([this](const EventCallRefer& e) { refers.push_back(e); });
        session->on<EventCallEnded>([this](const EventCallEnded& e) { ended.push_back(e.cause); });
    }
    ~Transfer() override {
        // Let every transaction still open run to its end: a client transaction and its sender hold
        // each other until the transaction terminates.
        clock.advance(70s);
        // The second stretch is for transactions begun during the first. An INFO that times out
        // after 32 s ends the call, and whatever is sent late in the first 70 s needs its own time
        // to run out.
        clock.advance(70s);
        // The stored events are dropped here rather than with the members, so what they hold is
        // released before the dialog is taken down.
        refers.clear();
        // The dialog leaves the user agent's table (it is the test's own, see above).
        if (auto dialog = ua->findDialog("call1", "alicetag", "bobtag"))
            dialog->terminate();
    }

    // A request from bob inside the dialog; the answer is the message alice sends back.
    std::string fromBob(const std::string& method, const std::vector<std::string>& headers = {},
                        const std::string& body = "", const std::string& toTag = "alicetag") {
        // Remembers where the new messages begin, so an answer to an earlier request cannot be
        // taken for the answer to this one.
        const std::size_t before = socket->sent.size();
        // The number rises before use, so the first request carries CSeq 2, one above the INVITE.
        // It also goes into the Via branch, which makes each request a new transaction; a repeated
        // branch would look like a retransmission.
        const int cseq = ++bobCseq;
        std::string text = method + " sip:alice@127.0.0.1;transport=tcp SIP/2.0\r\n";
        text += "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKbob" + std::to_string(cseq) + "\r\n";
        text += "Max-Forwards: 70\r\n";
        text += "From: <sip:bob@127.0.0.1>;tag=bobtag\r\n";
        text += "To: <sip:alice@127.0.0.1>;tag=" + toTag + "\r\n";
        text += "Call-ID: call1\r\n";
        text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
        text += "Contact: <sip:bob@127.0.0.1:5070;transport=tcp>\r\n";
        for (const auto& h : headers)
            text += h + "\r\n";
        // The length is taken from the body itself, since on a stream transport Content-Length is
        // what tells the receiver where the message ends.
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // The text goes straight into the user agent, past the socket. The loop below runs at once
        // without moving the clock, so it finds only an answer sent during this call.
        ua->onTransportData(text);
        // Responses start with the SIP version and requests with their method. That is how a
        // NOTIFY sent in the same step is passed over and the first response is returned.
        for (std::size_t i = before; i < socket->sent.size(); ++i)
            if (startsWith(socket->sent[i], "SIP/2.0 "))
                return socket->sent[i];
        // An empty string means that no response was sent. The REFER table below counts on this
        // for messages that are dropped.
        return {};
    }
    // Requests alice sent with this method, oldest first.
    std::vector<std::string> sent(const std::string& method) const {
        // The space after the method keeps one method from matching a longer name that begins with
        // it. The search covers everything since the socket's list was last cleared, so counts add
        // up over a test unless it clears the list.
        std::vector<std::string> out;
        for (const auto& text : socket->sent)
            if (startsWith(text, method + " "))
                out.push_back(text);
        return out;
    }
    // Plays bob's side for a request alice sent: the response is built from that request's own
    // text, so the user agent can match it to the open transaction.
    void answer(const std::string& request, int code, const std::string& reason) {
        ua->onTransportData(responseTo(request, code, reason));
    }
    // Options arriving as a map are read once, here, as a caller outside the session would.
    static SessionOptions withValues(const nlohmann::ordered_json& values) {
        SessionOptions options;
        options.dtmf = DtmfOptions::fromJson(values);
        return options;
    }

    std::shared_ptr<RTCSession> session;
    // Starts at the CSeq of the INVITE in the constructor. After fromBob it holds the number of
    // the request just sent, which the REFER tests read to check the subscription id.
    int bobCseq = 1;
    std::vector<EventNewDTMF> dtmfEvents;
    std::vector<std::shared_ptr<IncomingRequest>> infoEvents;
    std::vector<EventCallRefer> refers;
    // Causes in the order the end events arrived, so front() is the reason the call ended first.
    std::vector<ErrorCause> ended;
};

// --- DTMF sent ----------------------------------------------------------------------------------

TEST_F(Transfer, TonesGoOutAsInfoOneEverySixHundredMillisecondsAndACommaPausesTwoSeconds) {
    // The first tone leaves inside this call, without any clock step. The 600 ms to the next one
    // are the default duration of 100 ms plus the default gap of 500 ms.
    session->sendDTMF("1#,2");
    ASSERT_EQ(sent("INFO").size(), 1u);
    EXPECT_EQ(headerOf(sent("INFO")[0], "Content-Type"), "application/dtmf-relay");
    EXPECT_EQ(bodyOf(sent("INFO")[0]), "Signal=1\r\nDuration=100");

    // Stopping 1 ms short and then stepping 1 ms pins the exact moment: a tone sent early fails
    // the first check, a late one the second.
    clock.advance(599ms);
    EXPECT_EQ(sent("INFO").size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(sent("INFO").size(), 2u);
    EXPECT_EQ(bodyOf(sent("INFO")[1]), "Signal=#\r\nDuration=100");

    // 600 ms for "#", then 2000 ms for the comma.
    clock.advance(2599ms);
    EXPECT_EQ(sent("INFO").size(), 2u);
    clock.advance(1ms);
    ASSERT_EQ(sent("INFO").size(), 3u);
    EXPECT_EQ(bodyOf(sent("INFO")[2]), "Signal=2\r\nDuration=100");
    // Outgoing tones are reported too, as ours and without a request.
    ASSERT_EQ(dtmfEvents.size(), 3u);
    for (const auto& e : dtmfEvents) {
        EXPECT_EQ(e.originator, Originator::local);
        // A tone of our own has no incoming request behind it, so the optional stays empty.
        // Received tones carry theirs.
        EXPECT_FALSE(e.request.has_value());
    }
}

// A second call made while tones are still waiting adds to the queue; it neither sends at once nor
// restarts the pacing. The tones leave at 0, 600 and 1200 ms, so the third is due exactly at the
// end of the advance.
TEST_F(Transfer, TonesOfSuccessiveCallsFollowEachOtherInOrder) {
    session->sendDTMF("12");
    session->sendDTMF("3");
    clock.advance(1200ms);
    const auto infos = sent("INFO");
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(bodyOf(infos[0]), "Signal=1\r\nDuration=100");
    EXPECT_EQ(bodyOf(infos[1]), "Signal=2\r\nDuration=100");
    EXPECT_EQ(bodyOf(infos[2]), "Signal=3\r\nDuration=100");
    // Each INFO has its own CSeq in the dialog.
    EXPECT_NE(headerOf(infos[0], "CSeq"), headerOf(infos[1], "CSeq"));
}

TEST_F(Transfer, DurationAndGapAreLimitedWhileThePacingUsesTheValuesPassedIn) {
    // The limits apply to the Duration written in the INFO, not to the pacing. A duration of 20 is
    // sent as 70, yet the next tone follows after 20 + 10 = 30 ms. A duration of 9000 is sent as
    // 6000, and the wait is 9000 + 500 = 9500 ms. A given sendInterval replaces the sum: 1000 ms
    // instead of 200 + 100.
    struct Case {
        nlohmann::ordered_json values;
        std::string duration;
        int intervalMs;
    } cases[] = {
        {{{"duration", 20}, {"interToneGap", 10}}, "70", 30},
        {{{"duration", 9000}}, "6000", 9500},
        {{{"duration", 200}, {"interToneGap", 100}, {"sendInterval", 1000}}, "200", 1000},
    };
    for (const auto& c : cases) {
        // The session is shared by all cases, so the messages of the previous case are removed
        // before counting.
        socket->sent.clear();
        session->sendDTMF("45", withValues(c.values));
        ASSERT_EQ(sent("INFO").size(), 1u) << c.values.dump();
        EXPECT_EQ(bodyOf(sent("INFO")[0]), "Signal=4\r\nDuration=" + c.duration);
        clock.advance(std::chrono::milliseconds(c.intervalMs - 1));
        EXPECT_EQ(sent("INFO").size(), 1u) << c.values.dump();
        clock.advance(1ms);
        EXPECT_EQ(sent("INFO").size(), 2u) << c.values.dump();
        // Lets the wait after the second tone run out as well. Otherwise the next case's first
        // tone would queue behind it and not be sent at once.
        clock.advance(std::chrono::milliseconds(c.intervalMs));
    }
}

TEST_F(Transfer, InvalidTonesAndWrongStatesAreRefusedBeforeAnythingIsQueued) {
    // One bad character refuses the whole string, so the valid "1" in "1x" must not go out either.
    // An empty string is refused too, and letters outside the known tones, such as E, are not
    // accepted.
    const char* badTones[] = {"1x", "", "12 3", "E"};
    for (const char* tones : badTones) {
        try {
            session->sendDTMF(tones);
            ADD_FAILURE() << "accepted " << tones;
        } catch (const SipTypeError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Invalid tones: ") + tones);
        }
    }
    // The exception comes from reading the options, before sendDTMF is entered, so nothing can
    // have been queued.
    EXPECT_THROW(session->sendDTMF("1", withValues({{"duration", "long"}})), SipTypeError);

    // The tone used next is valid, which leaves the status as the one reason for the refusal.
    session->setStatusForTesting(RtcSessionState::waitingForAnswer);
    try {
        session->sendDTMF("1");
        ADD_FAILURE() << "accepted while ringing";
    } catch (const InvalidStateError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid status: waitingForAnswer");
    }
    // Five seconds cover several tone intervals, so a tone queued by any of the refused calls
    // would have shown up by now.
    clock.advance(5s);
    EXPECT_TRUE(sent("INFO").empty());
}

TEST_F(Transfer, LowerCaseLettersGoOutAsTheirToneAndExtraHeadersReachEveryInfo) {
    SessionOptions options;
    options.extraHeaders = {"X-Keypad: in-call"};
    session->sendDTMF("a*r", options);
    // Three tones need two intervals: 2 x 600 = 1200 ms.
    clock.advance(1200ms);
    const auto infos = sent("INFO");
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(bodyOf(infos[0]), "Signal=A\r\nDuration=100");
    EXPECT_EQ(bodyOf(infos[1]), "Signal=*\r\nDuration=100");
    EXPECT_EQ(bodyOf(infos[2]), "Signal=R\r\nDuration=100");
    // The headers belong to the whole call of sendDTMF, so the tones sent later from the queue
    // must carry them as well as the first one.
    for (const auto& info : infos)
        EXPECT_EQ(headerOf(info, "X-Keypad"), "in-call");
}

TEST_F(Transfer, ARefusedInfoLeavesTheCallAndTheNextToneGoes) {
    session->sendDTMF("12");
    // A refusal is still an answer: bob is there and the dialog stands, so only this tone is lost.
    // The next test shows the other case, where no answer comes at all.
    answer(sent("INFO")[0], 486, "Busy Here");
    clock.advance(600ms);
    EXPECT_EQ(sent("INFO").size(), 2u);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_TRUE(sent("BYE").empty());
}

TEST_F(Transfer, AnInfoThatGetsNoAnswerEndsTheCallAndStopsTheTones) {
    session->sendDTMF("1234567");
    // Timer F of the first INFO fires after 32 s; the other tones would be long sent by then,
    // so only the first few were sent when the call ends.
    clock.advance(40s);
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    const auto count = sent("INFO").size();
    clock.advance(10s);
    EXPECT_EQ(sent("INFO").size(), count);
    ASSERT_FALSE(ended.empty());
    // Bob sent nothing, so the 408 is made on our side. SIP treats a request that times out inside
    // a dialog like a received 408, which ends the dialog.
    EXPECT_EQ(ended.front().status_code, 408);
}

TEST_F(Transfer, TonesQueuedBeforeTheCallEndsAreDropped) {
    session->sendDTMF("1,2");
    ASSERT_EQ(sent("INFO").size(), 1u);
    // Only the status changes here and nothing cancels the queue, so the check has to happen when
    // the next tone falls due. That would be at 600 + 2000 = 2600 ms, well inside the 5 s below.
    session->setStatusForTesting(RtcSessionState::terminated);
    clock.advance(5s);
    EXPECT_EQ(sent("INFO").size(), 1u);
}

TEST_F(Transfer, InBandToneNeedsAnAudioSenderAndSendsNoInfo) {
    // Takes the place of the WebRTC sender and writes each call down as tones/duration/gap, so the
    // tone below reads "5/120/80".
    struct Recorder final : webrtc::DtmfSender {
        void insertDtmf(const QString& tones, int durationMs, int gapMs) override {
            played.push_back(tones.toStdString() + "/" + std::to_string(durationMs) + "/" +
                             std::to_string(gapMs));
        }
        std::vector<std::string> played;
    } recorder, idleRecorder;
    auto options = withValues({{"duration", 120}, {"interToneGap", 80}});
    // The tone object is used directly, without sendDTMF and its queue, because the mode is chosen
    // in its constructor.
    auto tone = std::make_shared<DTMF>(*session, DtmfMode::RFC2833);
    try {
        // The fixture attaches no media, so at this point the session has no sender to play the
        // tone on.
        tone->send("5", options);
        ADD_FAILURE() << "sent without an audio sender";
    } catch (const InvalidStateError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid status: no audio sender for DTMF");
    }
    // A sender without a track does not count; the first one carrying audio does.
    auto idle = std::make_shared<FakeSender>(QStringLiteral("idle"), nullptr);
    auto audio = std::make_shared<FakeSender>(QStringLiteral("audio"),
                                              std::make_shared<FakeTrack>(QStringLiteral("mic")));
    // The idle sender gets a recorder of its own and stands first in the list. If the choice
    // ignored the missing track, the tone would land there and be noticed.
    idle->dtmf = &idleRecorder;
    audio->dtmf = &recorder;
    session->adoptMediaForTesting(nullptr, nullptr, {idle, audio});
    EXPECT_EQ(session->dtmfSender(), &recorder);
    tone->send("5", options);
    EXPECT_EQ(recorder.played, std::vector<std::string>{"5/120/80"});
    EXPECT_TRUE(idleRecorder.played.empty());
    // One object stands for one tone. Longer strings are refused even though a sender is available
    // now.
    EXPECT_THROW(tone->send("55", options), SipTypeError);
    EXPECT_TRUE(sent("INFO").empty());
    // The senders point to recorders that live on this function's stack, so the session must let
    // go of them before the function returns.
    session->adoptMediaForTesting(nullptr, nullptr, {});
}

// --- INFO received ------------------------------------------------------------------------------

TEST_F(Transfer, ReceivedInfoIsAnsweredAndReportedByContentType) {
    // The content type decides where an INFO goes. A relay body is read as a tone and does not
    // appear as a plain info event, even when it holds no usable signal; it still gets 200.
    // Another type is reported as info, and no type at all gets 415 and no event. The type is
    // compared without regard to case, a space before the signal is accepted, and a Duration line
    // is not required.
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string body;
        int code;
        std::size_t dtmf;
        std::size_t info;
    } cases[] = {
        {"dtmf relay",
         {"Content-Type: application/dtmf-relay"},
         "Signal=5\r\nDuration=160",
         200,
         1,
         0},
        {"dtmf relay in capitals",
         {"Content-Type: APPLICATION/DTMF-RELAY"},
         "Signal= #\r\n",
         200,
         1,
         0},
        {"flash is not a received tone",
         {"Content-Type: application/dtmf-relay"},
         "Signal=R\r\nDuration=160",
         200,
         0,
         0},
        {"no signal line", {"Content-Type: application/dtmf-relay"}, "Duration=160", 200, 0, 0},
        {"empty relay", {"Content-Type: application/dtmf-relay"}, "", 200, 0, 0},
        {"other content",
         {"Content-Type: application/media_control+xml"},
         "<media_control/>",
         200,
         0,
         1},
        {"no content type", {}, "Signal=5", 415, 0, 0},
    };
    for (const auto& c : cases) {
        // The cases share one session, so events from the previous round would spoil the counts.
        dtmfEvents.clear();
        infoEvents.clear();
        const std::string reply = fromBob("INFO", c.headers, c.body);
        // "SIP/2.0 " is 8 characters long, so the three after it are the status code.
        EXPECT_EQ(firstLine(reply).substr(8, 3), std::to_string(c.code)) << c.name;
        EXPECT_EQ(dtmfEvents.size(), c.dtmf) << c.name;
        for (const auto& e : dtmfEvents) {
            EXPECT_EQ(e.originator, Originator::remote) << c.name;
            // Checks both layers, the optional and the pointer inside it, because the next line
            // follows both.
            ASSERT_TRUE(e.request.has_value() && *e.request) << c.name;
            EXPECT_EQ((*e.request)->body(), c.body) << c.name;
        }
        EXPECT_EQ(infoEvents.size(), c.info) << c.name;
        if (!infoEvents.empty()) {
            EXPECT_EQ(infoEvents[0]->body(), c.body) << c.name;
        }
    }
}

TEST_F(Transfer, InfoInAStatusThatAllowsNoneIsRefused) {
    // The dialog is still in place, so the INFO reaches the session, and the refusal comes from
    // the session's status rather than from a failed dialog lookup.
    session->setStatusForTesting(RtcSessionState::canceled);
    const std::string reply = fromBob("INFO", {"Content-Type: application/dtmf-relay"}, "Signal=5");
    EXPECT_EQ(firstLine(reply), "SIP/2.0 403 Wrong Status");
    EXPECT_TRUE(dtmfEvents.empty());
}

// --- REFER sent and its NOTIFYs -----------------------------------------------------------------

TEST_F(Transfer, ReferCarriesTheTargetAndOurIdentityAndItsAnswerIsReported) {
    std::vector<std::string> outcome;
    auto subscriber = session->refer(
        "1003", {}, [&] { outcome.push_back("success"); }, [&] { outcome.push_back("failure"); });
    ASSERT_TRUE(subscriber);
    // The REFER is already on the wire here. Listening this late misses nothing, because its
    // answer arrives only when the test delivers it below.
    subscriber->on<EventReferRequestSucceeded>(
        [&](const EventReferRequestSucceeded&) { outcome.push_back("event ok"); });
    const auto refers = sent("REFER");
    ASSERT_EQ(refers.size(), 1u);
    EXPECT_EQ(headerOf(refers[0], "Refer-To"), "<sip:1003@127.0.0.1>");
    EXPECT_EQ(headerOf(refers[0], "Referred-By"), "<sip:alice@127.0.0.1>");
    EXPECT_EQ(headerOf(refers[0], "Contact"), "<sip:alice@127.0.0.1;transport=tcp>");
    ASSERT_TRUE(subscriber->id);
    // The subscription id is the CSeq number of the REFER. Bob repeats it as the id in the Event
    // header of each NOTIFY, and referSubscriber finds the subscriber by it.
    EXPECT_EQ(headerOf(refers[0], "CSeq"), std::to_string(*subscriber->id) + " REFER");
    EXPECT_EQ(session->referSubscriber(subscriber->id), subscriber);

    answer(refers[0], 202, "Accepted");
    // The event is raised before the callback given to refer, and the failure callback stays
    // silent.
    EXPECT_EQ(outcome, (std::vector<std::string>{"event ok", "success"}));
}

TEST_F(Transfer, RefusedReferFailsTheTransferNotTheCall) {
    std::vector<std::string> outcome;
    auto subscriber = session->refer(
        "1003", {}, [&] { outcome.push_back("success"); }, [&] { outcome.push_back("failure"); });
    subscriber->on<EventReferRequestFailed>(
        [&](const EventReferRequestFailed&) { outcome.push_back("event failed"); });
    // The refusal ends the subscription attempt alone. As with an accepted REFER, the event comes
    // first and then the callback, here the failure one.
    answer(sent("REFER")[0], 603, "Decline");
    EXPECT_EQ(outcome, (std::vector<std::string>{"event failed", "failure"}));
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_TRUE(sent("BYE").empty());
}

TEST_F(Transfer, AttendedReferNamesTheDialogToReplacePercentEncoded) {
    SessionOptions options;
    // The values are the Call-ID, the to tag and the from tag. They make "c1;to-tag=1;from-tag=2",
    // where each ; turns into %3B and each = into %3D, since the bare characters would be read as
    // part of the address around them.
    options.replaces = ReferReplaces{"c1", "1", "2"};
    ASSERT_TRUE(session->refer("1003", options));
    EXPECT_EQ(headerOf(sent("REFER")[0], "Refer-To"),
              "<sip:1003@127.0.0.1?Replaces=c1%3Bto-tag%3D1%3Bfrom-tag%3D2>");
}

// The target may be a number or user (sent at our own domain) or a full SIP address, which goes
// out as it is; a Replaces joins the address's own headers.
TEST_F(Transfer, ReferTargetIsANumberOrAFullSipAddress) {
    // A bare user gets our domain; an address with a scheme keeps its host, port and parameters,
    // and only the scheme is written in lower case. Replaces is added after a ? when the address
    // has no headers yet, and after an & when it has, as with Subject=x.
    struct Case {
        const char* target;
        bool replaces;
        const char* referTo;
    } cases[] = {
        {"1003", false, "<sip:1003@127.0.0.1>"},
        {"sip:carol@pbx.example.com", false, "<sip:carol@pbx.example.com>"},
        {"sips:carol@pbx.example.com:5061;transport=tls", false,
         "<sips:carol@pbx.example.com:5061;transport=tls>"},
        {"SIP:1004@10.0.0.2", false, "<sip:1004@10.0.0.2>"},
        {"sip:carol@pbx.example.com", true,
         "<sip:carol@pbx.example.com?Replaces=c1%3Bto-tag%3D1%3Bfrom-tag%3D2>"},
        {"sip:carol@pbx.example.com?Subject=x", true,
         "<sip:carol@pbx.example.com?Subject=x&Replaces=c1%3Bto-tag%3D1%3Bfrom-tag%3D2>"},
    };
    for (const auto& c : cases) {
        SessionOptions options;
        if (c.replaces)
            options.replaces = ReferReplaces{"c1", "1", "2"};
        ASSERT_TRUE(session->refer(c.target, options)) << c.target;
        // The REFERs of earlier cases stay in the list, so the newest one is checked.
        EXPECT_EQ(headerOf(sent("REFER").back(), "Refer-To"), c.referTo) << c.target;
    }
    // An address that does not read as a SIP URI is refused, never sent half-quoted.
    const auto before = sent("REFER").size();
    // The first has nothing after the scheme, the second holds a > that would close the angle
    // brackets of Refer-To early, and the third has neither user nor host.
    for (const char* bad : {"sip:", "sip:carol@pbx.example.com>;x=<y", "sips:@"})
        EXPECT_THROW(session->refer(bad), SipTypeError) << bad;
    EXPECT_EQ(sent("REFER").size(), before);
}

TEST_F(Transfer, ReferOutsideAnEstablishedCallSendsNothingAndABadTargetIsRefused) {
    session->setStatusForTesting(RtcSessionState::waitingForAnswer);
    // A wrong status gives a null subscriber and no exception, so callers have to test the result.
    // A bad target, below, throws instead.
    EXPECT_EQ(session->refer("1003"), nullptr);
    session->setStatusForTesting(RtcSessionState::confirmed);
    // The status is confirmed again, so the target alone is at fault: its CR LF would start a
    // header line of its own inside the REFER.
    EXPECT_THROW(session->refer("1003\r\nX-Injected: 1"), SipTypeError);
    EXPECT_TRUE(sent("REFER").empty());
}

TEST_F(Transfer, SipfragNotifiesDriveTheSubscriberEvents) {
    auto subscriber = session->refer("1003");
    answer(sent("REFER")[0], 202, "Accepted");
    std::vector<std::string> events;
    subscriber->on<EventReferTrying>([&](const EventReferTrying&) { events.push_back("trying"); });
    subscriber->on<EventReferProgress>(
        [&](const EventReferProgress&) { events.push_back("progress"); });
    subscriber->on<EventReferAccepted>(
        [&](const EventReferAccepted&) { events.push_back("accepted"); });
    subscriber->on<EventReferFailed>([&](const EventReferFailed&) { events.push_back("failed"); });

    // The id must be this subscriber's, or the NOTIFYs below would be refused instead of raising
    // events.
    const std::string event = "Event: refer;id=" + std::to_string(*subscriber->id);
    // The status line in the body picks the event: 100 is trying, the other 1xx are progress, 200
    // is accepted and the 4xx and 6xx codes are failed. A null entry marks a body that is no
    // status line; it is still answered with 200 but raises nothing.
    struct Case {
        std::string body;
        const char* expected;
    } cases[] = {{"SIP/2.0 100 Trying", "trying"},
                 {"SIP/2.0 180 Ringing", "progress"},
                 {"SIP/2.0 183 Session Progress", "progress"},
                 {"SIP/2.0 200 OK\r\n", "accepted"},
                 {"SIP/2.0 486 Busy Here", "failed"},
                 {"SIP/2.0 603 Decline", "failed"},
                 {"not a status line", nullptr},
                 {"", nullptr}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Subscription-State stays active for every case, so the events can come from the body
        // alone. It also keeps the subscriber reachable after the 200 in the table, so the later
        // failures still arrive.
        const std::string reply = fromBob("NOTIFY",
                                          {event, "Subscription-State: active;expires=60",
                                           "Content-Type: message/sipfrag;version=2.0"},
                                          c.body);
        EXPECT_EQ(firstLine(reply), "SIP/2.0 200 OK") << c.body;
        if (c.expected)
            expected.push_back(c.expected);
    }
    EXPECT_EQ(events, expected);
}

TEST_F(Transfer, NotifiesAreMatchedToTheirSubscriptionOrRefused) {
    auto first = session->refer("1003");
    auto second = session->refer("1004");
    // Each REFER takes its own CSeq in the dialog, and the ids follow from that.
    ASSERT_NE(first->id, second->id);
    int firstEvents = 0;
    int secondEvents = 0;
    first->on<EventReferProgress>([&](const EventReferProgress&) { ++firstEvents; });
    second->on<EventReferProgress>([&](const EventReferProgress&) { ++secondEvents; });
    const std::string sipfrag = "SIP/2.0 180 Ringing";
    const std::string type = "Content-Type: message/sipfrag;version=2.0";

    // With two subscriptions open, a NOTIFY without an id could mean either, so it is refused
    // rather than given to one of them.
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {"Event: refer", type}, sipfrag)),
              "SIP/2.0 400 Missing event id parameter");
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {"Event: refer;id=" + std::to_string(*first->id), type},
                                sipfrag)),
              "SIP/2.0 200 OK");
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {"Event: refer;id=99999", type}, sipfrag)),
              "SIP/2.0 481 Subscription does not exist");
    // An id that is no number is treated like an unknown one and gets the same 481.
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {"Event: refer;id=abc", type}, sipfrag)),
              "SIP/2.0 481 Subscription does not exist");
    // An event package other than refer gets 489, while the next request, which has no Event
    // header at all, gets 400.
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {"Event: presence", type}, sipfrag)).substr(0, 11),
              "SIP/2.0 489");
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {type}, sipfrag)).substr(0, 11), "SIP/2.0 400");
    // Of the six NOTIFYs only the one naming the first subscription's id is delivered; the refused
    // ones must not raise an event on either side.
    EXPECT_EQ(firstEvents, 1);
    EXPECT_EQ(secondEvents, 0);
}

TEST_F(Transfer, ANotifyWithoutIdReachesTheOnlySubscription) {
    auto only = session->refer("1003");
    int events = 0;
    only->on<EventReferAccepted>([&](const EventReferAccepted&) { ++events; });
    // The same header that got 400 with two subscriptions is accepted here, because with a single
    // one there is no doubt which is meant.
    EXPECT_EQ(firstLine(fromBob("NOTIFY", {"Event: refer", "Content-Type: message/sipfrag"},
                                "SIP/2.0 200 OK")),
              "SIP/2.0 200 OK");
    EXPECT_EQ(events, 1);
}

// --- REFER received -----------------------------------------------------------------------------

TEST_F(Transfer, AcceptedReferIsAnswered202AndNotifiesTrying) {
    const std::string reply =
        fromBob("REFER", {"Refer-To: <sip:carol@127.0.0.1>", "Referred-By: <sip:bob@127.0.0.1>"});
    EXPECT_EQ(firstLine(reply).substr(0, 11), "SIP/2.0 202");
    ASSERT_EQ(refers.size(), 1u);
    // The target is the bare address, without the angle brackets of the header.
    EXPECT_EQ(refers[0].target, "sip:carol@127.0.0.1");
    EXPECT_EQ(refers[0].session, session.get());

    const auto notifies = sent("NOTIFY");
    ASSERT_EQ(notifies.size(), 1u);
    // The id is the CSeq of bob's REFER. It is the first request fromBob sends in this test, so
    // the header reads "refer;id=2".
    EXPECT_EQ(headerOf(notifies[0], "Event"), "refer;id=" + std::to_string(bobCseq));
    EXPECT_EQ(headerOf(notifies[0], "Subscription-State"), "active;expires=300");
    EXPECT_EQ(headerOf(notifies[0], "Content-Type"), "message/sipfrag;version=2.0");
    // This NOTIFY goes out before the test has accepted or rejected anything: it says only that
    // the request was taken.
    EXPECT_EQ(bodyOf(notifies[0]), "SIP/2.0 100 Trying");
}

TEST_F(Transfer, RejectedReferSendsOneFinalNotify) {
    fromBob("REFER", {"Refer-To: <sip:carol@127.0.0.1>"});
    ASSERT_EQ(refers.size(), 1u);
    // The decision comes through the stored event, after the 202 and the first NOTIFY have already
    // gone out.
    refers[0].reject();
    const auto notifies = sent("NOTIFY");
    ASSERT_EQ(notifies.size(), 2u);
    // The final NOTIFY does two things at once: its body gives the outcome, and its state tells
    // bob that the subscription is over.
    EXPECT_EQ(headerOf(notifies[1], "Subscription-State"), "terminated;reason=noresource");
    EXPECT_EQ(bodyOf(notifies[1]), "SIP/2.0 603 Decline");
}

TEST_F(Transfer, ReferToSipOrSipsStartsATransferAnythingElseIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        // Null where the exact answer is left open; the loop then accepts no answer or one of a
        // few refusals. The last case hides a CR LF in percent encoding, which once decoded would
        // add a header line to the new INVITE.
        const char* code;
        bool transfer;
    } cases[] = {
        {"sips target", {"Refer-To: <sips:carol@127.0.0.1>"}, "202", true},
        {"tel target", {"Refer-To: <tel:+15551234567>"}, nullptr, false},
        {"web address", {"Refer-To: <http://attacker.example/x>"}, nullptr, false},
        {"no Refer-To", {}, "400", false},
        {"Replaces that would break the header",
         {"Refer-To: <sip:carol@127.0.0.1?Replaces=c1%0D%0AX-Evil%3A%201>"},
         "400",
         false},
    };
    for (const auto& c : cases) {
        refers.clear();
        socket->sent.clear();
        const std::string reply = fromBob("REFER", c.headers);
        // The empty check comes first, because substr(8) on an empty string throws.
        const std::string code = reply.empty() ? std::string() : firstLine(reply).substr(8, 3);
        // A Refer-To that is no SIP URI does not even parse: the message is dropped before it
        // reaches the call, or refused.
        if (c.code)
            EXPECT_EQ(code, c.code) << c.name;
        else
            EXPECT_TRUE(code.empty() || code == "400" || code == "416")
                << c.name << ": " << firstLine(reply);
        EXPECT_EQ(refers.size(), c.transfer ? 1u : 0u) << c.name;
        // The one NOTIFY is the 100 Trying of an accepted REFER; a refused one must not open a
        // subscription.
        EXPECT_EQ(sent("NOTIFY").size(), c.transfer ? 1u : 0u) << c.name;
    }
}

TEST_F(Transfer, ANotifyRefusedByTheReferrerSilencesTheNotifier) {
    fromBob("REFER", {"Refer-To: <sip:carol@127.0.0.1>"});
    // By refusing the NOTIFY bob shows that he has no use for the subscription. The reject below
    // would normally send a final 603, but the count stays at the one NOTIFY already sent.
    answer(sent("NOTIFY")[0], 403, "Forbidden");
    refers[0].reject();
    EXPECT_EQ(sent("NOTIFY").size(), 1u);
}

TEST_F(Transfer, AcceptAfterTheReferringCallEndedStartsNothing) {
    fromBob("REFER", {"Refer-To: <sip:carol@127.0.0.1>"});
    session->setStatusForTesting(RtcSessionState::terminated);
    // The stored event can still be used after the call is over, so accept has to check the status
    // itself. It reports false and places no call.
    EXPECT_FALSE(refers[0].accept({}, CallOptions{}));
    EXPECT_TRUE(sent("INVITE").empty());
    // This is the 100 Trying from before the call ended; nothing was added afterwards.
    EXPECT_EQ(sent("NOTIFY").size(), 1u);
}

TEST_F(Transfer, AcceptedTransferCallsTheTargetWithReplacesAndNotifiesItsProgress) {
    fromBob("REFER", {"Refer-To: <sip:carol@127.0.0.1?Replaces=c1%3Bto-tag%3D1%3Bfrom-tag%3D2>"});
    ASSERT_EQ(refers.size(), 1u);
    RTCSession* referred = nullptr;
    CallOptions options;
    options.mediaConstraints =
        CallMediaConstraints::fromJson(nlohmann::ordered_json{{"audio", true}, {"video", false}});
    // The callback hands over the new session and the INVITE is sent before accept returns, so
    // both can be checked without moving the clock.
    EXPECT_TRUE(refers[0].accept([&](RTCSession& s) { referred = &s; }, options));
    const auto invites = sent("INVITE");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_NE(referred, nullptr);
    // Every call goes to the service's edge; the Refer-To user is the one called.
    EXPECT_NE(headerOf(invites[0], "To").find(":carol@"), std::string::npos);
    // The Replaces part of Refer-To is decoded again and becomes a header of the INVITE: %3B and
    // %3D are back to ; and =.
    EXPECT_EQ(headerOf(invites[0], "Replaces"), "c1;to-tag=1;from-tag=2");

    // Both responses carry the same To tag, so they belong to one dialog with carol. Each is
    // passed on to bob as the status line of a NOTIFY on the first call.
    ua->onTransportData(responseTo(invites[0], 180, "Ringing",
                                   {"Contact: <sip:carol@127.0.0.1:5080;transport=tcp>"},
                                   "caroltag"));
    ua->onTransportData(responseTo(invites[0], 486, "Busy Here", {}, "caroltag"));
    const auto notifies = sent("NOTIFY");
    // Three in all: the 100 sent with the 202, then the 180 and the 486. The subscription stays
    // active through the 180 and ends with the final status.
    ASSERT_EQ(notifies.size(), 3u);
    EXPECT_EQ(bodyOf(notifies[1]), "SIP/2.0 180 Ringing");
    EXPECT_EQ(headerOf(notifies[1], "Subscription-State"), "active;expires=300");
    EXPECT_EQ(bodyOf(notifies[2]), "SIP/2.0 486 Busy Here");
    EXPECT_EQ(headerOf(notifies[2], "Subscription-State"), "terminated;reason=noresource");
}

// The referred call ends without a failure response of its own (the user hangs it up while it
// rings): the referrer still learns that the transfer failed, not that it is still trying.
TEST_F(Transfer, AReferredCallHungUpWhileRingingIsReportedAsTerminated) {
    fromBob("REFER", {"Refer-To: <sip:carol@127.0.0.1>"});
    ASSERT_EQ(refers.size(), 1u);
    std::shared_ptr<RTCSession> referred;
    CallOptions options;
    options.mediaConstraints =
        CallMediaConstraints::fromJson(nlohmann::ordered_json{{"audio", true}, {"video", false}});
    // Keeps a share of the new session, because the test goes on using it after accept has
    // returned.
    ASSERT_TRUE(refers[0].accept([&](RTCSession& s) { referred = s.shared_from_this(); }, options));
    const auto invites = sent("INVITE");
    ASSERT_EQ(invites.size(), 1u);
    // The 180 comes before the hang-up on purpose: SIP allows a CANCEL only once a provisional
    // response has arrived.
    ua->onTransportData(responseTo(invites[0], 180, "Ringing",
                                   {"Contact: <sip:carol@127.0.0.1:5080;transport=tcp>"},
                                   "caroltag"));
    ASSERT_NE(referred, nullptr);
    referred->terminate();
    ASSERT_EQ(sent("CANCEL").size(), 1u);
    // A cancelled INVITE still needs its own final response, and 487 is the one that SIP defines
    // for it.
    ua->onTransportData(responseTo(invites[0], 487, "Request Terminated", {}, "caroltag"));

    const auto notifies = sent("NOTIFY");
    ASSERT_EQ(notifies.size(), 3u);
    EXPECT_EQ(bodyOf(notifies[2]), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(headerOf(notifies[2], "Subscription-State"), "terminated;reason=noresource");
}

// DTMF options given as a map are read once: numbers taken, null or absent left to the
// defaults, any other type refused naming the key.
TEST(DtmfOptionsFromMap, TakesNumbersAndRefusesOtherTypes) {
    // A key with null counts as not given, 900.0 is taken as the whole number 900, and the unknown
    // key is ignored even though its value is a string.
    const auto read = DtmfOptions::fromJson(
        {{"duration", 120}, {"interToneGap", nullptr}, {"sendInterval", 900.0}, {"other", "x"}});
    EXPECT_EQ(read.duration, 120);
    EXPECT_FALSE(read.interToneGap);
    EXPECT_EQ(read.sendInterval, 900);
    EXPECT_FALSE(DtmfOptions::fromJson(nlohmann::ordered_json::object()).duration);

    // Each message names the key and shows the value as JSON, so a string appears in its quotes. A
    // true is refused rather than taken as 1.
    const std::pair<nlohmann::ordered_json, std::string> refused[] = {
        {{{"duration", "long"}}, "Invalid duration: \"long\""},
        {{{"interToneGap", true}}, "Invalid interToneGap: true"},
        {{{"sendInterval", {1, 2}}}, "Invalid sendInterval: [1,2]"},
    };
    for (const auto& [values, message] : refused) {
        try {
            // The result is dropped because only the exception matters; reaching the next line is
            // the failure.
            DtmfOptions::fromJson(values);
            ADD_FAILURE() << "accepted " << values.dump();
        } catch (const SipTypeError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

}  // namespace
}  // namespace vennari::sip::test
