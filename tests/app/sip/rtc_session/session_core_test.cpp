// Call sessions in virtual time over a fake socket and a scripted peer connection: outgoing
// set-up, incoming call and answer, ending, the request dispatcher, local descriptions and
// the ICE wait.
#include <gtest/gtest.h>

#include <regex>

#include "app/sip/request_sender.h"
#include "tests/app/sip/rtc_session/session_rig.h"
#include "tests/app/sip/syntax/fake_user_agent.h"

namespace vennari::sip::test {
namespace {

using webrtc::IceConnectionState;
using webrtc::IceGatheringState;

// One body serves as bob's offer in incoming calls and as his answer in outgoing ones; the tests
// that need video or another direction build their own.
const std::string kSdp = fakeSdp("bob");

// Both sides are stated, so nothing is left to the defaults of CallOptions, which ask for video as
// well.
CallOptions audioOnly() {
    CallOptions o;
    o.mediaConstraints = CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
    return o;
}

// Starts an outgoing call and drops the connect task on return. A QCoro coroutine goes on without
// its task object, so a call still waiting for ICE candidates sends its INVITE later. With the
// rig's fakes finishing at once, the INVITE is already on the socket when this returns, unless a
// test has switched automatic gathering off or made the capture fail.
std::shared_ptr<RTCSession> dial(SessionRig& rig, CallOptions options = audioOnly(),
                                 const std::string& number = "12345") {
    auto session = RTCSession::create(*rig.ua);
    // Recording starts before connect(), because a refused capture reports its failure while
    // connect() is still running and those events would be lost.
    rig.record(*session);
    auto task = session->connect(Json{{"number", number}}, std::move(options));
    return session;
}

// The incoming-call side: bob's INVITE rings alice; returns the ringing session.
std::shared_ptr<RTCSession> ring(SessionRig& rig, Peer& bob, const std::string& body = kSdp,
                                 std::vector<std::string> extra = {}) {
    // The hook runs inside deliver(), while the session is being announced, so the recorder also
    // sees the progress event of the ringing itself.
    rig.onNewSession = [&rig](RTCSession& s) { rig.record(s); };
    rig.deliver(bob.request("INVITE", body, std::move(extra)));
    // An offer refused before it rings announces no session, and the caller gets nullptr. A test
    // that expects this needs a rig that has recorded no earlier session, since the check looks at
    // the whole list.
    if (rig.sessions.empty())
        return nullptr;
    // The To tag is chosen on our side and first seen in the 180. Bob must repeat it in his later
    // ACK and BYE, or they would not match the dialog.
    bob.toTag = toTagOf(rig.last("SIP/2.0 180"));
    return rig.sessions.back();
}

// ---- Outgoing ----

// A connection's map is read once into its configuration: what the platform reads, and the
// addresses ICE may gather on, where only text entries count.
TEST(ConnectionConfiguration, ReadsThePlatformKeysAndTheLocalAddresses) {
    // The list of addresses mixes in the number 5, which is dropped without losing the entry after
    // it.
    const auto read = connectionConfiguration(
        Json{{"iceServers", Json::array({Json{{"urls", "stun:stun.example.com:19302"}}})},
             {"sdpSemantics", "plan-b"},
             {"localAddresses", Json::array({"127.0.0.1", 5, "::1"})}});
    ASSERT_EQ(read.iceServers.size(), 1u);
    EXPECT_EQ(read.iceServers[0].urls, QStringList{"stun:stun.example.com:19302"});
    EXPECT_EQ(read.sdpSemantics, "plan-b");
    EXPECT_EQ(read.localAddresses, (QStringList{"127.0.0.1", "::1"}));
    // Three inputs fall back to the defaults instead of failing: an empty map, a plain string
    // where a list of addresses belongs, and an array in place of the map.
    for (const Json& map : {Json::object(), Json{{"localAddresses", "127.0.0.1"}}, Json::array()}) {
        const auto defaults = connectionConfiguration(map);
        EXPECT_TRUE(defaults.localAddresses.isEmpty()) << map.dump();
        EXPECT_EQ(defaults.sdpSemantics, "unified-plan") << map.dump();
    }
}

// A call's media constraints are read once from their map and printed back as the same map
// (the log lines show it): a side left out stays absent, a value of another type is off.
TEST(CallMediaConstraints, ReadsTheMapAndPrintsItBack) {
    // One input with its printed form and the values it must be read into. Absent and off are kept
    // apart here, because an answer fills in an absent side from the offer but leaves an off side
    // alone.
    struct Case {
        const char* map;
        const char* printed;
        std::optional<bool> audio;  // on or off; nullopt: absent
        std::optional<bool> video;
        // True when the audio side was given as a map of constraints. Such a side is on, even if
        // the map is empty.
        bool audioMap = false;
    };
    // The printed form is normalised: audio comes before video whatever the input's order, and
    // null becomes false. An audio map is printed back whole, whereas a video map is reduced to
    // true, so {"width": 640} is not kept.
    for (const auto& c : std::vector<Case>{
             {R"({"audio": true, "video": false})", R"({"audio":true,"video":false})", true, false},
             {R"({})", R"({})", std::nullopt, std::nullopt},
             {R"(null)", R"({})", std::nullopt, std::nullopt},
             {R"([true])", R"({})", std::nullopt, std::nullopt},
             {R"({"audio": false})", R"({"audio":false})", false, std::nullopt},
             {R"({"video": true})", R"({"video":true})", std::nullopt, true},
             {R"({"audio": {"deviceId": {"exact": "mic-2"}, "echoCancellation": false}})",
              R"({"audio":{"deviceId":{"exact":"mic-2"},"echoCancellation":false}})", true,
              std::nullopt, true},
             {R"({"audio": {}, "video": {"width": 640}})", R"({"audio":{},"video":true})", true,
              true, true},
             {R"({"audio": null, "video": null})", R"({"audio":false,"video":false})", false,
              false},
             {R"({"audio": "yes", "video": 0})", R"({"audio":false,"video":true})", false, true},
             {R"({"video": false, "audio": true})", R"({"audio":true,"video":false})", true,
              false}}) {
        SCOPED_TRACE(c.map);
        const auto read = CallMediaConstraints::fromJson(Json::parse(c.map));
        EXPECT_EQ(read.toJson().dump(), c.printed);
        // Presence is compared first, and the block below runs when both sides have a value, so a
        // mismatch is reported here rather than read through an empty optional.
        EXPECT_EQ(read.audio.has_value(), c.audio.has_value());
        if (read.audio && c.audio) {
            EXPECT_EQ(read.audio->on, *c.audio);
            // A plain true or false leaves no constraints object behind; a map does, and the
            // capture later takes its device and processing switches from it.
            EXPECT_EQ(read.audio->constraints.is_object(), c.audioMap);
        }
        // This compares two optionals, so an absent side and one that is off count as different.
        EXPECT_EQ(read.video, c.video);
        // The two questions flatten the three states to two: an absent side counts as not asked
        // for.
        EXPECT_EQ(read.asksAudio(), c.audio.value_or(false));
        EXPECT_EQ(read.asksVideo(), c.video.value_or(false));
        // Reading the printed form again must give an equal value. The video map passes too, since
        // it was already reduced to true by the first reading.
        EXPECT_EQ(CallMediaConstraints::fromJson(read.toJson()), read) << "prints what it read";
    }
    // The capture is opened with what the map asks for.
    const auto capture =
        CallMediaConstraints::fromJson(Json::parse(R"({"audio": {"deviceId": {"exact": "mic-2"},
                                              "echoCancellation": false}})"))
            .capture();
    // The exact device id is unpacked from its nested map, echo cancellation follows the false it
    // was given, and noise suppression, which the map does not mention, stays on.
    EXPECT_TRUE(capture.audio);
    EXPECT_EQ(capture.audioDeviceId, "mic-2");
    EXPECT_FALSE(capture.echoCancellation);
    EXPECT_TRUE(capture.noiseSuppression);
    EXPECT_FALSE(
        CallMediaConstraints::fromJson(Json::parse(R"({"audio": false})")).capture().audio);
}

// An answer's constraints take each absent side from the offer: audio when its section sends
// and receives, video never; a side the offer has no section for is off whatever was asked.
TEST(CallMediaConstraints, AnswerTakesAbsentSidesFromTheOffer) {
    // The three flags are, in order, whether the offer has an audio section, whether that section
    // both sends and receives, and whether there is a video section. A recvonly offer therefore
    // has the first flag without the second.
    const OfferedMedia sendrecv{true, true, false};
    const OfferedMedia recvonly{true, false, false};
    const OfferedMedia withVideo{true, true, true};
    const OfferedMedia noAudio{false, false, true};
    struct Case {
        const char* asked;
        OfferedMedia offer;
        const char* answered;
    };
    // A stated side wins over the offer's direction: {"audio": true} stays on against recvonly,
    // where an empty map gives audio off. A missing section wins over a stated side: against an
    // offer without audio, even a chosen microphone ends up as false.
    for (const auto& c :
         std::vector<Case>{{R"({})", sendrecv, R"({"audio":true,"video":false})"},
                           {R"({})", recvonly, R"({"audio":false,"video":false})"},
                           {R"({})", withVideo, R"({"audio":true,"video":false})"},
                           {R"({"audio": false})", sendrecv, R"({"audio":false,"video":false})"},
                           {R"({"audio": true})", recvonly, R"({"audio":true,"video":false})"},
                           {R"({"audio": {"deviceId": "mic-1"}})", sendrecv,
                            R"({"audio":{"deviceId":"mic-1"},"video":false})"},
                           {R"({"video": true})", withVideo, R"({"audio":true,"video":true})"},
                           {R"({"video": true})", sendrecv, R"({"audio":true,"video":false})"},
                           {R"({"audio": {"deviceId": "mic-1"}, "video": true})", noAudio,
                            R"({"audio":false,"video":true})"}}) {
        // The rows share inputs, {} alone appears three times, so the trace needs the offer's
        // flags as well to tell which one failed.
        SCOPED_TRACE(std::string(c.asked) + " offer audio=" + std::to_string(c.offer.audioLine) +
                     "/" + std::to_string(c.offer.fullAudio) +
                     " video=" + std::to_string(c.offer.videoLine));
        // The result has both sides filled in, so its printed form never leaves one out, unlike
        // that of the constraints it was made from.
        const auto answered =
            CallMediaConstraints::fromJson(Json::parse(c.asked)).answering(c.offer);
        EXPECT_EQ(answered.toJson().dump(), c.answered);
    }
}

// The dialled number becomes the user part of a sips address at the edge, in both the request line
// and To. A Route given by the caller replaces the default one instead of being added to it.
TEST(OutgoingCall, InviteIsAddressedToTheEdgeWithOneRoute) {
    struct Case {
        std::vector<std::string> extra;
        std::string route;
    };
    for (const auto& c :
         std::vector<Case>{{{}, "<sips:edge.example.net:19306;transport=wss;lr>"},
                           {{"Route: <sip:mine.example.org;lr>"}, "<sip:mine.example.org;lr>"}}) {
        SessionRig rig;
        auto options = audioOnly();
        options.extraHeaders = c.extra;
        auto session = dial(rig, options);
        const auto invite = rig.last("INVITE ");
        ASSERT_FALSE(invite.empty());
        EXPECT_EQ(firstLine(invite),
                  "INVITE sips:12345@edge.example.net:19306;transport=wss SIP/2.0");
        EXPECT_NE(headerOf(invite, "To").find("sips:12345@edge.example.net:19306;transport=wss"),
                  std::string::npos);
        EXPECT_EQ(headerOf(invite, "Route"), c.route);
        // The first and the last occurrence being the same position means there is a single Route
        // header. With two, the request would be sent through both hops.
        EXPECT_EQ(invite.find("Route:"), invite.rfind("Route:"));
        EXPECT_EQ(headerOf(invite, "Content-Type"), "application/sdp");
        // The body is the local offer of the fake connection, so an audio codec line shows that
        // the description really went into the INVITE.
        EXPECT_NE(invite.find("a=rtpmap:111 opus"), std::string::npos);
        EXPECT_EQ(session->status(), RtcSessionState::inviteSent);
        // The id is the Call-ID followed directly by the INVITE's From tag, which is our own tag
        // in an outgoing call. For an incoming call the same rule gives the caller's tag.
        EXPECT_EQ(session->id(), headerOf(invite, "Call-ID") + *session->fromTag());
        EXPECT_EQ(rig.ua->sessionCount(), 1u);
    }
}

// The bad arguments must throw from the call to connect() itself. Nothing here awaits the task, so
// an exception raised inside a coroutine would stay stored in it and not be seen.
TEST(OutgoingCall, ArgumentsAreCheckedBeforeAnythingIsSent) {
    SessionRig rig;
    auto session = RTCSession::create(*rig.ua);
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and throws again, so that the macro around it
                // can check the type.
                auto t = session->connect(Json{{"number", ""}}, audioOnly());
            } catch (const SipTypeError& e) {
                EXPECT_STREQ(e.what(), "Must have at least 3 digits");
                throw;
            }
        },
        SipTypeError);
    // A session that has left "none" (here: ended by a refused capture) cannot connect again.
    rig.webrtc.devices.failCapture = true;
    // A second session is used, and its three-digit number passes the length check. It then
    // reaches the capture, which fails and moves it out of "none".
    auto ended = RTCSession::create(*rig.ua);
    auto first = ended->connect(Json{{"number", "123"}}, audioOnly());
    ASSERT_NE(ended->status(), RtcSessionState::none);
    // The same arguments that were accepted a moment ago are now refused, so it is the status that
    // counts here and not the number.
    EXPECT_THROW(auto t = ended->connect(Json{{"number", "123"}}, audioOnly()), InvalidStateError);
    EXPECT_TRUE(rig.sent("INVITE ").empty());
}

// From and Contact hide the caller, while P-Preferred-Identity still carries the real address for
// the server and Privacy asks it not to pass that on.
TEST(OutgoingCall, AnonymousCallStaysAnonymousOnlyForItself) {
    SessionRig rig;
    auto options = audioOnly();
    options.anonymous = true;
    auto session = dial(rig, options);
    const auto invite = rig.last("INVITE ");
    // The search includes the start of the tag parameter: an anonymous From still needs its tag,
    // because the dialog is identified by it.
    EXPECT_NE(headerOf(invite, "From").find("<sip:anonymous@anonymous.invalid>;tag="),
              std::string::npos)
        << headerOf(invite, "From");
    EXPECT_EQ(headerOf(invite, "P-Preferred-Identity"), "sip:alice@127.0.0.1");
    EXPECT_EQ(headerOf(invite, "Privacy"), "id");
    EXPECT_NE(headerOf(invite, "Contact").find("anonymous.invalid"), std::string::npos);
    // The user agent's own contact is not left anonymous: the next incoming call rings with it.
    EXPECT_FALSE(rig.ua->contact.anonymous);
    // The second call runs on the same user agent, so an anonymous flag left set on the shared
    // contact would show in its 180.
    Peer bob;
    auto incoming = ring(rig, bob);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(headerOf(rig.last("SIP/2.0 180"), "Contact").find("anonymous"), std::string::npos);
}

// With timers on, 45 is raised to 90, the smallest session interval RFC 4028 allows, and 300 goes
// out as it is. With timers off, neither the Session-Expires header nor the "timer" option tag may
// appear, even though the option is set.
TEST(OutgoingCall, SessionExpiresFollowsTheOptionWhenTimersAreOn) {
    struct Case {
        bool enabled;
        int option;
        std::string header;
    };
    for (const auto& c :
         std::vector<Case>{{true, 45, "90"}, {true, 300, "300"}, {false, 300, ""}}) {
        SessionRig rig(c.enabled);
        auto options = audioOnly();
        options.sessionTimersExpires = c.option;
        auto session = dial(rig, options);
        const auto invite = rig.last("INVITE ");
        EXPECT_EQ(headerOf(invite, "Session-Expires"), c.header) << c.option;
        // Both sides of the comparison are booleans, so the one line checks that the tag is there
        // in the first two rows and missing in the third.
        EXPECT_EQ(headerOf(invite, "Supported").find("timer") != std::string::npos, c.enabled);
    }
}

// Walks one call through its whole life: provisional answers, 200, ACK, a repeated 200 and the far
// end's BYE, after which the session, the dialog, the connection and the captured stream must all
// be released.
TEST(OutgoingCall, ProgressAnswerAckAndRemoteHangUp) {
    SessionRig rig;
    auto session = dial(rig);
    const auto invite = rig.last("INVITE ");
    // A 100 moves the status on but is not reported: the event list checked further down starts
    // with the 180.
    rig.deliver(reply(invite, 100, "Trying"));
    EXPECT_EQ(session->status(), RtcSessionState::provisionalResponse);
    rig.deliver(reply(invite, 180, "Ringing"));
    rig.deliver(reply(invite, 200, "OK", kSdp));
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    ASSERT_EQ(rig.sent("ACK ").size(), 1u);
    // The ACK goes to the Contact of the 200, not to the edge address of the INVITE, because the
    // answer has established the dialog's remote target by then.
    EXPECT_EQ(firstLine(rig.last("ACK ")), "ACK sip:bob@10.0.0.2;transport=ws SIP/2.0");
    ASSERT_EQ(rig.webrtc.connections.size(), 1u);
    auto* pc = rig.webrtc.connections.front();
    ASSERT_EQ(pc->remoteDescriptions.size(), 1u);
    EXPECT_EQ(pc->remoteDescriptions[0].type, "answer");
    // The flag is taken now, since it outlives the connection. Once the call has ended the session
    // holds no connection, and pc must not be read any more.
    auto closed = pc->closedFlag;

    // A retransmitted 200 is only acknowledged again.
    rig.deliver(reply(invite, 200, "OK", kSdp));
    // The second 200 brings a second ACK and nothing else: the event list has one "accepted" and
    // one "confirmed". Without the ACK the far end would keep repeating its 200.
    EXPECT_EQ(rig.sent("ACK ").size(), 2u);
    EXPECT_EQ(rig.events,
              (std::vector<std::string>{"progress 180 Missing SDP", "accepted Originator.remote",
                                        "confirmed Originator.local"}));

    // Bob is the called side here, so his request has to be put together from the INVITE: our
    // Call-ID, his tag from the replies as From and our tag as To. With the tags the other way
    // round the BYE would match no dialog.
    Peer bob;
    bob.callId = headerOf(invite, "Call-ID");
    bob.fromTag = "bobtag";
    bob.toTag = *session->fromTag();
    // His CSeq can start at 1, because each side of a dialog numbers its own requests.
    rig.deliver(bob.request("BYE", {}, {}, 1));
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 200")), "SIP/2.0 200 OK");
    EXPECT_EQ(rig.events.back(), "ended Originator.remote 200 Terminated / BYE Received");
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
    EXPECT_TRUE(*closed);
    // Only the session's pointer is looked at here; that the connection was really closed is shown
    // by the flag above.
    EXPECT_EQ(session->connection(), nullptr);
    EXPECT_EQ(rig.ua->sessionCount(), 0u);
    EXPECT_EQ(rig.ua->dialogCount(), 0u);
    EXPECT_TRUE(session->closed().isCompleted());
    // Dropping the connection does not by itself release the microphone, so the captured stream is
    // checked separately.
    ASSERT_EQ(rig.webrtc.devices.streams.size(), 1u);
    EXPECT_TRUE(rig.webrtc.devices.streams[0]->disposed);
}

// An answer that arrives with the 183 is applied at once, which completes the first offer. WebRTC
// accepts a further answer only against a pending local offer, so the session makes a second one
// before it applies the SDP of the 200.
TEST(OutgoingCall, EarlyMediaThenFinalAnswerAfterAFreshOffer) {
    SessionRig rig;
    auto session = dial(rig);
    const auto invite = rig.last("INVITE ");
    rig.deliver(reply(invite, 183, "Session Progress", kSdp));
    auto* pc = rig.webrtc.connections.front();
    ASSERT_EQ(pc->remoteDescriptions.size(), 1u);
    // The text after the code is empty because the 183 had a body; a progress answer without one
    // is recorded with "Missing SDP" there.
    EXPECT_EQ(rig.events.front(), "progress 183 ");
    rig.deliver(reply(invite, 200, "OK", kSdp));
    EXPECT_EQ(pc->offers, 2);  // the answer of the 200 goes onto a new local offer
    EXPECT_EQ(pc->remoteDescriptions.size(), 2u);
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

// In the expected lines the cause stands before the slash and the reason phrase of the response
// after it. 486 and 404 have causes of their own, while 500 falls back to the general "SIP Failure
// Code".
TEST(OutgoingCall, FailureResponsesEndTheCallWithTheirCause) {
    struct Case {
        int code;
        std::string reason, line;
    };
    for (const auto& c :
         std::vector<Case>{{486, "Busy Here", "failed Originator.remote 486 Busy / Busy Here"},
                           {404, "Not Found", "failed Originator.remote 404 Not Found / Not Found"},
                           {500, "Server Error",
                            "failed Originator.remote 500 SIP Failure Code / Server Error"}}) {
        SessionRig rig;
        auto session = dial(rig);
        rig.deliver(reply(rig.last("INVITE "), c.code, c.reason));
        EXPECT_EQ(rig.events.back(), c.line);
        EXPECT_EQ(rig.ua->sessionCount(), 0u);
        EXPECT_EQ(session->status(), RtcSessionState::terminated);
    }
}

// A 200 without a body cannot be used, but it has still set up a call at the far end. It must be
// acknowledged first and then ended with a BYE; dropping it would leave the callee connected to
// nobody.
TEST(OutgoingCall, AnswerWithoutSdpIsAcknowledgedAndHungUp) {
    SessionRig rig;
    auto session = dial(rig);
    rig.deliver(reply(rig.last("INVITE "), 200, "OK"));
    EXPECT_EQ(rig.sent("ACK ").size(), 1u);
    const auto bye = rig.last("BYE ");
    ASSERT_FALSE(bye.empty());
    EXPECT_EQ(headerOf(bye, "Reason"), "SIP ;cause=400; text=\"Missing SDP\"");
    // The event is "failed" and not "ended", since the call was never confirmed on this side.
    EXPECT_EQ(rig.events, (std::vector<std::string>{
                              "failed Originator.remote 400 Bad Media Description / Missing SDP"}));
}

// A 2xx whose Contact is no SIP target leaves a dialog up at the far end, which retransmits the
// 2xx until it is acknowledged: it is acknowledged and ended where the INVITE went, with or
// without an answer in it.
TEST(OutgoingCall, AnAnswerWithAContactOfAnotherSchemeIsAcknowledgedAndHungUp) {
    // Both rows have the bad Contact. When the answer is missing as well, the missing SDP is what
    // gets reported, in the Reason header and in the event alike.
    struct Case {
        std::string body, reason, failure;
    };
    for (const auto& c : std::vector<Case>{
             {kSdp, "SIP ;cause=400; text=\"Invalid Contact\"",
              "failed Originator.remote 500 Internal Error / Can't create Confirmed Dialog"},
             {"", "SIP ;cause=400; text=\"Missing SDP\"",
              "failed Originator.remote 400 Bad Media Description / Missing SDP"}}) {
        SCOPED_TRACE(c.body.empty() ? "without an answer" : "with an answer");
        SessionRig rig;
        auto session = dial(rig);
        const auto invite = rig.last("INVITE ");
        // The reply is built with a good Contact that is then swapped for a mailto address, so
        // that the scheme is the sole difference from an ordinary 200.
        std::string ok = reply(invite, 200, "OK", c.body);
        const std::string contact = "<sip:bob@10.0.0.2;transport=ws>";
        ok.replace(ok.find(contact), contact.size(), "<mailto:bob@biloxi.example.com>");
        rig.deliver(ok);
        // Cuts the address out of the request line: "INVITE " is 7 characters long and the last
        // space stands before "SIP/2.0", so what lies between them is the target.
        const std::string target = firstLine(invite).substr(7, firstLine(invite).rfind(' ') - 7);
        const auto ack = rig.last("ACK ");
        const auto bye = rig.last("BYE ");
        ASSERT_FALSE(ack.empty());
        ASSERT_FALSE(bye.empty());
        EXPECT_EQ(firstLine(ack), "ACK " + target + " SIP/2.0");
        EXPECT_EQ(firstLine(bye), "BYE " + target + " SIP/2.0");
        // The tag of the 200 is still used although its Contact is not; without it the far end
        // could not match the BYE to its dialog.
        EXPECT_EQ(toTagOf(bye), "bobtag");
        EXPECT_EQ(headerOf(bye, "Call-ID"), headerOf(invite, "Call-ID"));
        EXPECT_EQ(headerOf(bye, "Reason"), c.reason);
        EXPECT_EQ(rig.events, std::vector<std::string>{c.failure});
        EXPECT_EQ(session->status(), RtcSessionState::terminated);
        // The dialog stays counted until its BYE is answered, so the reply comes before the check.
        rig.deliver(reply(bye, 200, "OK"));
        EXPECT_EQ(rig.ua->dialogCount(), 0u);
    }
}

// A ringing answer whose Contact is no SIP target cannot open the early dialog: the call fails
// there, naming the early dialog, and is not reported as ringing.
TEST(OutgoingCall, ARingingAnswerWithAContactOfAnotherSchemeFailsTheCall) {
    SessionRig rig;
    auto session = dial(rig);
    const auto invite = rig.last("INVITE ");
    std::string ringing = reply(invite, 180, "Ringing");
    const std::string contact = "<sip:bob@10.0.0.2;transport=ws>";
    // The replacement below needs the position to exist: replace() throws on npos, and the
    // assertion shows the message instead.
    ASSERT_NE(ringing.find(contact), std::string::npos) << ringing;
    ringing.replace(ringing.find(contact), contact.size(), "<mailto:bob@biloxi.example.com>");
    rig.deliver(ringing);
    // The list has one entry, so no "progress 180" was reported before the failure.
    EXPECT_EQ(rig.events,
              std::vector<std::string>{
                  "failed Originator.remote 500 Internal Error / Can't create Early Dialog"});
    EXPECT_EQ(session->status(), RtcSessionState::terminated);
}

// The media layer found the far end's certificate is not the one its description names: the
// call ends with that reason, by BYE once answered and by CANCEL while it rings with early media.
TEST(OutgoingCall, AFarEndTheFingerprintDoesNotNameEndsTheCall) {
    // The text comes back in the Reason header and in the event, which is why the expectations are
    // built from this one string.
    const std::string reason = "The far end's DTLS certificate does not match its fingerprint";
    struct Case {
        int code;
        std::string request, reasonHeader, event;
    };
    // The status decides the request: after a 200 the dialog is confirmed and takes a BYE, after a
    // 183 the INVITE is still open and takes a CANCEL. The two write their Reason header with
    // different spacing, "; text" in the BYE and " ;text" in the CANCEL, and the comparison is
    // exact.
    for (const auto& c : std::vector<Case>{
             {200, "BYE ", "SIP ;cause=488; text=\"" + reason + "\"",
              "ended Originator.local 488 Bad Media Description / " + reason},
             {183, "CANCEL ", "SIP ;cause=488 ;text=\"" + reason + "\"",
              "failed Originator.local 488 Canceled / SIP ;cause=488 ;text=\"" + reason + "\""}}) {
        SCOPED_TRACE(c.code);
        SessionRig rig;
        auto session = dial(rig);
        rig.deliver(reply(rig.last("INVITE "), c.code, c.code == 200 ? "OK" : "Progress", kSdp));
        ASSERT_EQ(rig.webrtc.connections.size(), 1u);
        // Ending the call may delete the connection while its signal is being handled. A QPointer
        // turns null when its object is deleted, so the second emit below can be skipped then.
        QPointer<FakePeerConnection> pc = rig.webrtc.connections.front();
        Q_EMIT pc->mediaSecurityFailed(QString::fromStdString(reason));
        const auto sent = rig.last(c.request);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(headerOf(sent, "Reason"), c.reasonHeader);
        EXPECT_EQ(rig.events.back(), c.event);
        // Reported once, whatever the media layer says after.
        const auto events = rig.events.size();
        if (pc)
            Q_EMIT pc->mediaSecurityFailed(QString::fromStdString(reason));
        EXPECT_EQ(rig.events.size(), events);
        // A cancelled INVITE still gets a final answer; the 487 closes its transaction before the
        // rig goes away.
        if (c.code == 183)
            rig.deliver(reply(rig.last("INVITE "), 487, "Request Terminated"));
    }
}

// SIP does not allow a CANCEL before a provisional response has arrived, as the INVITE may not
// have reached the far end yet. The call is over for the user at once, and the CANCEL is held back
// until the 180.
TEST(OutgoingCall, CancelGoesOutWithTheFirstProvisionalResponse) {
    struct Case {
        std::optional<int> code;
        std::string reason, failure;
    };
    // Without a code the header falls back to 487 and the event shows 100. With 603 the phrase
    // "Decline" is filled in from the code, and the event carries the whole Reason text.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "SIP ;cause=487 ;text=\"Call canceled by user\"",
              "failed Originator.local 100 Canceled / Canceled by local"},
             {603, "SIP ;cause=603 ;text=\"Decline\"",
              "failed Originator.local 603 Canceled / SIP ;cause=603 ;text=\"Decline\""}}) {
        SessionRig rig;
        auto session = dial(rig);
        const auto invite = rig.last("INVITE ");
        TerminateOptions t;
        t.status_code = c.code;
        session->terminate(t);  // before any response: nothing goes out yet
        EXPECT_TRUE(rig.sent("CANCEL ").empty());
        EXPECT_EQ(rig.events.back(), c.failure);
        rig.deliver(reply(invite, 180, "Ringing"));
        const auto cancel = rig.last("CANCEL ");
        ASSERT_FALSE(cancel.empty());
        EXPECT_EQ(headerOf(cancel, "Reason"), c.reason);
        // The single entry is the failure from terminate(): the 180 that released the CANCEL must
        // not be reported as ringing on an ended call.
        EXPECT_EQ(rig.events.size(), 1u);
    }
}

TEST(OutgoingCall, CancelAfterRingingIsSentAtOnceAndALate200IsEnded) {
    SessionRig rig;
    auto session = dial(rig);
    const auto invite = rig.last("INVITE ");
    rig.deliver(reply(invite, 180, "Ringing"));
    session->terminate();
    // The 180 is in already, so the CANCEL need not wait for a response as it does for a call hung
    // up earlier.
    EXPECT_EQ(rig.sent("CANCEL ").size(), 1u);
    // The first terminate() has ended the session, and a second one is a caller's error, which is
    // thrown and not ignored.
    EXPECT_THROW(session->terminate(), InvalidStateError);
}

// The callee picks up as the caller hangs up: the 200 that crosses the CANCEL still gets its ACK
// and a BYE, though nothing holds the ended call any more; else the callee would sit in a
// silent call until its own ACK wait ran out.
TEST(OutgoingCall, A200ThatCrossesTheCancelIsAcknowledgedAndHungUp) {
    // The order of hanging up and ringing differs, but both ways exactly one CANCEL is out before
    // the 200 arrives.
    for (const bool ringing : {false, true}) {
        SCOPED_TRACE(ringing ? "cancelled while ringing" : "cancelled before any answer");
        SessionRig rig;
        std::string invite;
        {
            // The inner block limits the test's own hold on the session. Together with clearing
            // the rig's list after it, no owner is left by the time the 200 comes in.
            auto session = dial(rig);
            invite = rig.last("INVITE ");
            if (ringing)
                rig.deliver(reply(invite, 180, "Ringing"));
            session->terminate();
            if (!ringing)
                rig.deliver(reply(invite, 180, "Ringing"));
            ASSERT_EQ(rig.sent("CANCEL ").size(), 1u);
        }
        rig.sessions.clear();
        // ACK and BYE have to come from what stays behind for the cancelled INVITE, since the test
        // no longer holds a session that could react.
        rig.deliver(reply(invite, 200, "OK", kSdp));
        EXPECT_EQ(rig.sent("ACK ").size(), 1u);
        EXPECT_EQ(rig.sent("BYE ").size(), 1u);
    }
}

TEST(OutgoingCall, TerminateWhileTheOfferIsCreatedSendsNoInvite) {
    SessionRig rig;
    // Gathering is left unfinished, so the session is caught between setting its local description
    // and sending the INVITE.
    rig.webrtc.configure = [](FakePeerConnection& pc) { pc.gatherOnSetLocal = false; };
    auto session = dial(rig);
    EXPECT_TRUE(rig.sent("INVITE ").empty());
    session->terminate();
    // Time is moved on so that a wait left over from the ended call would betray itself with a
    // late INVITE.
    rig.clock.advance(5s);
    EXPECT_TRUE(rig.sent("INVITE ").empty());
    EXPECT_EQ(
        rig.events,
        (std::vector<std::string>{"failed Originator.local 100 Canceled / Canceled by local"}));
    EXPECT_EQ(rig.ua->sessionCount(), 0u);
}

TEST(OutgoingCall, CaptureFailureFailsTheCall) {
    SessionRig rig;
    rig.webrtc.devices.failCapture = true;
    auto session = dial(rig);
    EXPECT_TRUE(rig.sent("INVITE ").empty());
    // The order counts: the call's failure is recorded first and the capture's own event second,
    // so a listener of the latter finds the call already ended.
    EXPECT_EQ(rig.events,
              (std::vector<std::string>{
                  "failed Originator.local 500 User Denied Media Access / User Denied Media Access",
                  "getUserMediaFailed"}));
    EXPECT_EQ(rig.ua->sessionCount(), 0u);
}

// Nothing ever answers the INVITE: its transaction times out, the call fails, and the session
// is freed once nobody holds it, as every other ended call is.
TEST(OutgoingCall, AnInviteThatNobodyAnswersFailsTheCallAndFreesTheSession) {
    SessionRig rig;
    {
        auto session = dial(rig);
        ASSERT_EQ(rig.sent("INVITE ").size(), 1u);
        // Timer B gives up on an unanswered INVITE after 64 times T1, which is 32 s with T1 at 500
        // ms; 33 s is just past that.
        rig.clock.advance(33s);
        EXPECT_EQ(session->status(), RtcSessionState::terminated);
    }
    // The time-out is reported as a local 408, as no response came from the far end.
    EXPECT_EQ(rig.events,
              (std::vector<std::string>{
                  "failed Originator.local 408 Canceled / SIP ;cause=408 ;text=\"Request "
                  "Timeout\""}));
    // No provisional response ever arrived, so there is nothing a CANCEL could be sent for.
    EXPECT_TRUE(rig.sent("CANCEL ").empty());
    EXPECT_EQ(rig.ua->sessionCount(), 0u);
    // The two counts differ: the ended session has already left sessionCount(), yet the rig's list
    // still keeps the object alive. liveSessionCount() can fall to zero only after that list is
    // cleared.
    rig.sessions.clear();
    EXPECT_EQ(rig.ua->liveSessionCount(), 0u);
}

TEST(OutgoingCall, CameraIsNeverOpened) {
    SessionRig rig;
    CallOptions options;  // default constraints ask for audio and video
    auto session = dial(rig, options);
    // The capture is requested once with video off, although the call asked for it. Opening the
    // camera would light it up in a client that handles audio.
    ASSERT_EQ(rig.webrtc.devices.constraints.size(), 1u);
    EXPECT_TRUE(rig.webrtc.devices.constraints[0].audio);
    EXPECT_FALSE(rig.webrtc.devices.constraints[0].video);
}

// ---- Incoming ----

TEST(IncomingCall, RingsAnswersRetransmitsUntilAckAndConfirms) {
    SessionRig rig;
    Peer bob;
    auto session = ring(rig, bob);
    ASSERT_TRUE(session);
    const auto ringing = rig.last("SIP/2.0 180");
    EXPECT_EQ(headerOf(ringing, "Contact"), rig.ua->contact.toString());
    EXPECT_EQ(session->status(), RtcSessionState::waitingForAnswer);
    EXPECT_EQ(session->direction(), Direction::incoming);
    EXPECT_EQ(session->id(), bob.callId + bob.fromTag);
    // The local ringing is recorded with code 0, as there is no response from the far end behind
    // it.
    EXPECT_EQ(rig.events, (std::vector<std::string>{"progress 0 "}));

    auto task = session->answer();
    const auto ok = rig.last("SIP/2.0 200");
    ASSERT_FALSE(ok.empty());
    // The 200 must repeat the To tag of the 180, or the caller would take it for another dialog.
    EXPECT_EQ(toTagOf(ok), bob.toTag);
    EXPECT_EQ(headerOf(ok, "Contact"), rig.ua->contact.toString());
    EXPECT_NE(ok.find("v=0"), std::string::npos);
    EXPECT_EQ(session->status(), RtcSessionState::waitingForAck);
    EXPECT_EQ(rig.events.back(), "accepted Originator.local");

    // 200 again after 500, 1000, 2000, 4000, 4000 ms.
    std::vector<std::size_t> counts;
    // Each pair stops 1 ms short of a retransmission and then crosses it: one 200 at 499 ms, two
    // at 500 ms. The gaps double up to a limit of 4 s, so after 11.5 s in all six copies have been
    // sent.
    for (int ms : {499, 1, 999, 1, 1999, 1, 3999, 1, 3999, 1}) {
        rig.clock.advance(std::chrono::milliseconds(ms));
        counts.push_back(rig.sent("SIP/2.0 200").size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 2, 3, 3, 4, 4, 5, 5, 6}));

    // An ACK carries the CSeq number of the INVITE it belongs to, which is 10 for bob.
    rig.deliver(bob.request("ACK", {}, {}, 10));
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    EXPECT_EQ(rig.events.back(), "confirmed Originator.remote");
    // Ten seconds is longer than the largest gap of 4 s, so a retransmission timer that survived
    // the ACK would show as a seventh 200.
    rig.clock.advance(10s);
    EXPECT_EQ(rig.sent("SIP/2.0 200").size(), 6u);

    // Hang-up with a cause.
    TerminateOptions t;
    // Only the code is given; the phrase "Busy Here" in the header and the event is looked up from
    // it.
    t.status_code = 486;
    session->terminate(t);
    const auto bye = rig.last("BYE ");
    ASSERT_FALSE(bye.empty());
    EXPECT_EQ(headerOf(bye, "Reason"), "SIP ;cause=486; text=\"Busy Here\"");
    EXPECT_EQ(rig.events.back(), "ended Originator.local 486 Terminated / Busy Here");
    EXPECT_EQ(rig.ua->sessionCount(), 0u);
}

TEST(IncomingCall, VideoOfferIsAnsweredWithoutCapturingACamera) {
    SessionRig rig;
    Peer bob;
    // The second argument adds a video section to the offer.
    auto session = ring(rig, bob, fakeSdp("bob", true));
    auto task = session->answer();
    ASSERT_EQ(rig.webrtc.devices.constraints.size(), 1u);
    EXPECT_TRUE(rig.webrtc.devices.constraints[0].audio);
    EXPECT_FALSE(rig.webrtc.devices.constraints[0].video);
    EXPECT_FALSE(rig.last("SIP/2.0 200").empty());
}

// An offer an audio-only client cannot answer is refused before it rings, with 488 and a
// Warning that says why: answering it could only fail, as a microphone nobody can use.
TEST(IncomingCall, AnOfferWithoutUsableAudioIsRefusedWith488) {
    // The session-level lines alone make a valid description without media, and the rows append
    // their sections to it. This keeps "no m-line" apart from "not SDP", which get different
    // warnings.
    const std::string head =
        "v=0\r\no=bob 1 1 IN IP4 10.0.0.2\r\ns=-\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n";
    const std::string video = "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n";
    struct Case {
        const char* name;
        std::string body, warning;
    };
    // Port 0 normally means a rejected section, so such an audio line counts as no audio. With
    // a=bundle-only, port 0 just says that the section shares another one's transport, and the
    // offer can be answered.
    for (const auto& c : std::vector<Case>{
             {"video only", head + video, "The offer has no audio"},
             {"audio rejected", head + "m=audio 0 RTP/AVP 0\r\n" + video, "The offer has no audio"},
             {"no m-line", head, "The offer has no media"},
             {"audio bundled with the video",
              head + video + "m=audio 0 RTP/AVP 0\r\na=bundle-only\r\n", ""},
             {"not SDP", "hello, this is no session description\r\n",
              "The offer is not a session description"}}) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        Peer bob;
        // An empty warning marks the row that is expected to ring.
        if (c.warning.empty()) {  // answerable after all: it rings
            EXPECT_NE(ring(rig, bob, c.body), nullptr);
            EXPECT_TRUE(rig.last("SIP/2.0 488").empty());
            continue;
        }
        EXPECT_EQ(ring(rig, bob, c.body), nullptr);
        const auto refusal = rig.last("SIP/2.0 488");
        EXPECT_EQ(firstLine(refusal), "SIP/2.0 488 Not Acceptable Here");
        // 399 is SIP's code for a miscellaneous warning with free text; the host of our own
        // contact names who is warning.
        EXPECT_EQ(headerOf(refusal, "Warning"),
                  "399 " + std::string(rig.ua->contact.uri.host()) + " \"" + c.warning + "\"");
        // The refusal must be the first sign of the call: no ringing went out, no microphone was
        // opened and no session stays registered.
        EXPECT_TRUE(rig.sent("SIP/2.0 180").empty());
        EXPECT_TRUE(rig.webrtc.devices.constraints.empty()) << "no capture was tried";
        EXPECT_EQ(rig.ua->sessionCount(), 0u);
    }
}

// The answer's own constraints reach the capture: a map's microphone, and audio off even where
// the offer sends and receives it.
TEST(IncomingCall, AnswerCapturesWithTheConstraintsItWasGiven) {
    struct Case {
        const char* asked;
        bool audio;
        QString device;
    };
    for (const auto& c : std::vector<Case>{{R"({"audio": {"deviceId": "mic-7"}})", true, "mic-7"},
                                           {R"({"audio": false})", false, ""}}) {
        SCOPED_TRACE(c.asked);
        SessionRig rig;
        Peer bob;
        auto session = ring(rig, bob);
        AnswerOptions options;
        options.mediaConstraints = CallMediaConstraints::fromJson(Json::parse(c.asked));
        auto task = session->answer(options);
        // One request to the devices is expected even with audio off, because the session asks for
        // its capture either way and switches the sides inside the request.
        ASSERT_EQ(rig.webrtc.devices.constraints.size(), 1u);
        EXPECT_EQ(rig.webrtc.devices.constraints[0].audio, c.audio);
        EXPECT_EQ(rig.webrtc.devices.constraints[0].audioDeviceId, c.device);
        EXPECT_FALSE(rig.webrtc.devices.constraints[0].video);
    }
}

TEST(IncomingCall, RecvonlyAudioOfferStillCapturesWithBothFalse) {
    SessionRig rig;
    Peer bob;
    // The offer has an audio section, but one that does not both send and receive. With no
    // constraints given for the answer, audio is therefore taken as off, and the capture is still
    // requested once.
    auto session = ring(rig, bob, fakeSdp("bob", false, "recvonly"));
    auto task = session->answer();
    ASSERT_EQ(rig.webrtc.devices.constraints.size(), 1u);
    EXPECT_FALSE(rig.webrtc.devices.constraints[0].audio);
}

TEST(IncomingCall, NoAckWithin32SecondsSendsByeAndEnds) {
    SessionRig rig;
    Peer bob;
    auto session = ring(rig, bob);
    auto task = session->answer();
    // The wait for the ACK is 64 times T1, 32 s. Stopping 1 ms before that proves the BYE is not
    // sent early.
    rig.clock.advance(31999ms);
    EXPECT_TRUE(rig.sent("BYE ").empty());
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.sent("BYE ").size(), 1u);
    // The end is put down to the remote side, as it was the far end that failed to acknowledge.
    EXPECT_EQ(rig.events.back(),
              "ended Originator.remote 408 No ACK / no ACK received, terminating the session");
}

TEST(IncomingCall, HangUpBeforeTheAckWaitsForIt) {
    SessionRig rig;
    Peer bob;
    auto session = ring(rig, bob);
    auto task = session->answer();
    // SIP forbids the called side to send a BYE before its 200 has been acknowledged. The call
    // ends for the user now, and the BYE is owed until the ACK arrives.
    session->terminate();
    EXPECT_TRUE(rig.sent("BYE ").empty());
    EXPECT_EQ(rig.events.back(), "ended Originator.local 0 Terminated / ");
    EXPECT_EQ(rig.ua->sessionCount(), 0u);
    // Both known owners are released before the ACK, so whatever sends the BYE has to work without
    // them and must then let go of the session.
    std::weak_ptr<RTCSession> weak = session;
    session.reset();
    rig.sessions.clear();
    rig.deliver(bob.request("ACK", {}, {}, 10));
    EXPECT_EQ(rig.sent("BYE ").size(), 1u);
    EXPECT_EQ(rig.ua->dialogCount(), 0u);
    EXPECT_TRUE(weak.expired());  // nothing keeps the session once its BYE went out
}

// Each block has a rig of its own, so that the clock starts at zero and the responses searched for
// belong to one call.
TEST(IncomingCall, RefusalsAndTimeouts) {
    {  // Content-Type with a parameter: 415, no session.
        SessionRig rig;
        Peer bob;
        // The media type is compared with its parameter included, so even a harmless charset is
        // refused.
        rig.deliver(bob.request("INVITE", kSdp, {}, std::nullopt, "application/sdp;charset=utf-8"));
        EXPECT_EQ(firstLine(rig.last("SIP/2.0 415")), "SIP/2.0 415 Unsupported Media Type");
        EXPECT_TRUE(rig.sessions.empty());
        EXPECT_EQ(rig.ua->sessionCount(), 0u);
    }
    {  // Unanswered: 486 after the no-answer time-out.
        SessionRig rig;
        Peer bob;
        auto session = ring(rig, bob);
        // The no-answer time-out is 62 s; the call is still ringing 1 ms before it.
        rig.clock.advance(61999ms);
        EXPECT_TRUE(rig.last("SIP/2.0 486").empty());
        rig.clock.advance(1ms);
        EXPECT_FALSE(rig.last("SIP/2.0 486").empty());
        EXPECT_EQ(rig.events.back(), "failed Originator.local 486 Busy / No Answer");
    }
    {  // Expires 30 ends it first with 487.
        SessionRig rig;
        Peer bob;
        // The caller's own limit of 30 s is shorter than the 62 s, so it decides, and the failure
        // is put down to the system and not to a busy user.
        auto session = ring(rig, bob, kSdp, {"Expires: 30"});
        rig.clock.advance(30s);
        EXPECT_FALSE(rig.last("SIP/2.0 487").empty());
        EXPECT_EQ(rig.events.back(), "failed Originator.system 487 Expires / Timeout");
    }
    {  // A Contact of another scheme is no target for the call's requests: 400, no session.
        SessionRig rig;
        Peer bob;
        auto invite = bob.request("INVITE", kSdp);
        const std::string contact = "<sip:bob@10.0.0.2;transport=ws>";
        // Just the Contact is exchanged. It is where our later requests would be sent, so a mailto
        // address makes the call unusable from the start.
        invite.replace(invite.find(contact), contact.size(), "<mailto:bob@biloxi.example.com>");
        rig.deliver(invite);
        EXPECT_EQ(firstLine(rig.last("SIP/2.0 400")), "SIP/2.0 400 Invalid Contact Header");
        EXPECT_TRUE(rig.sessions.empty());
        EXPECT_EQ(rig.ua->sessionCount(), 0u);
    }
    {  // A caller of another scheme rings as any other.
        SessionRig rig;
        Peer bob;
        rig.onNewSession = [&rig](RTCSession& s) { rig.record(s); };
        auto invite = bob.request("INVITE", kSdp);
        const std::string from = "<sip:bob@127.0.0.1>";
        // From only names the caller and is never a target for requests, so a web address is
        // accepted there and can be read back unchanged.
        invite.replace(invite.find(from), from.size(), "\"Web\" <http://www.example.com>");
        rig.deliver(invite);
        EXPECT_FALSE(rig.last("SIP/2.0 180").empty());
        ASSERT_EQ(rig.sessions.size(), 1u);
        ASSERT_TRUE(rig.sessions[0]->remoteIdentity());
        EXPECT_EQ(rig.sessions[0]->remoteIdentity()->uri().toString(), "http://www.example.com");
        rig.sessions[0]->terminate();
    }
    {  // Rejected at once by a listener of the new session: no 180.
        SessionRig rig;
        Peer bob;
        // The listener runs before the 180 is sent. The session has to check its status after
        // announcing itself, or it would ring a call that is already rejected.
        rig.onNewSession = [](RTCSession& s) { s.terminate(); };
        rig.deliver(bob.request("INVITE", kSdp));
        EXPECT_TRUE(rig.last("SIP/2.0 180").empty());
        EXPECT_EQ(firstLine(rig.last("SIP/2.0 480")), "SIP/2.0 480 Temporarily Unavailable");
    }
}

// An Expires beyond what a timer can count keeps the call ringing until the no-answer time-out,
// rather than wrapping into a delay that refuses it at once.
TEST(IncomingCall, HugeExpiresDoesNotEndTheCall) {
    // Timers count milliseconds. 2147484 is the first whole number of seconds that does not fit a
    // signed 32-bit count: times 1000 it is 2147484000, above the limit of 2147483647. The
    // 20-digit value does not even fit 64 bits as seconds.
    for (const char* expires : {"3000000", "2147484", "1e30", "99999999999999999999"}) {
        SCOPED_TRACE(expires);
        SessionRig rig;
        Peer bob;
        auto session = ring(rig, bob, kSdp, {std::string("Expires: ") + expires});
        // One second is enough to expose a delay that wrapped to something negative or tiny. The
        // 61 s after it make up the 62 s of the ordinary no-answer time-out.
        rig.clock.advance(1s);
        EXPECT_TRUE(rig.last("SIP/2.0 487").empty());
        rig.clock.advance(61s);
        EXPECT_FALSE(rig.last("SIP/2.0 486").empty());
        EXPECT_TRUE(rig.last("SIP/2.0 487").empty());
    }
}

TEST(IncomingCall, CancelAndByeWhileRinging) {
    SessionRig rig;
    Peer bob;
    auto session = ring(rig, bob);
    // A BYE has no meaning for a call that was never answered. It gets 403 and changes nothing:
    // the same call is still there for the CANCEL below.
    rig.deliver(bob.request("BYE", {}, {}, 11));
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 403")), "SIP/2.0 403 Wrong Status");
    // CANCEL: same branch as the INVITE, no To tag.
    Peer canceller = bob;
    canceller.toTag.clear();
    std::string cancel = canceller.request("CANCEL", {}, {}, 10);
    const std::regex via("Via: [^\r]*\r\n");
    std::string inviteVia;
    // A CANCEL finds its INVITE by the branch in the top Via. The peer writes a Via of its own
    // into each request, so the INVITE's is recovered from the 180, which echoes it.
    for (const auto& m : rig.socket->sent)
        if (m.rfind("SIP/2.0 180", 0) == 0)
            inviteVia = "Via: " + headerOf(m, "Via") + "\r\n";
    // Only the first Via is exchanged, as that is the one used for matching.
    cancel = std::regex_replace(cancel, via, inviteVia, std::regex_constants::format_first_only);
    rig.deliver(cancel);
    EXPECT_FALSE(rig.last("SIP/2.0 487").empty());
    EXPECT_EQ(rig.events.back(), "failed Originator.remote 487 Canceled / ");
}

TEST(IncomingCall, AChallengeRealmSteersOnlyTheNextCall) {
    SessionRig rig;
    // The value lives outside the rig and is shared by the process. The next call must use it up;
    // left in place, it would steer later calls and other tests too.
    pendingPreferredRealm() = "127.0.0.1";
    Peer bob;
    auto session = ring(rig, bob);
    EXPECT_FALSE(pendingPreferredRealm().has_value());
}

TEST(IncomingCall, AnswerIsRefusedOutsideRinging) {
    SessionRig rig;
    auto outgoing = dial(rig);
    // The two refusals differ in type: an outgoing call can never be answered, whereas an incoming
    // one can, but not twice.
    EXPECT_THROW(auto t = outgoing->answer(), NotSupportedError);
    Peer bob;
    bob.callId = "other";
    auto incoming = ring(rig, bob);
    auto first = incoming->answer();
    // The first answer() has already sent its 200, so the session is waiting for the ACK and no
    // longer for an answer.
    EXPECT_THROW(auto t = incoming->answer(), InvalidStateError);
}

// ---- Dispatcher and terminate rules ----

TEST(Dispatcher, InDialogRequestsByMethodAndStatus) {
    SessionRig rig;
    Peer bob;
    auto session = ring(rig, bob);
    auto task = session->answer();
    rig.deliver(bob.request("ACK", {}, {}, 10));
    ASSERT_EQ(session->status(), RtcSessionState::confirmed);
    // INFO is a method the session knows, and it is refused over its content type with 415.
    // PUBLISH is not handled at all and gets 501.
    rig.deliver(bob.request("INFO", "x", {}, 11, ""));
    EXPECT_FALSE(rig.last("SIP/2.0 415").empty());
    rig.deliver(bob.request("PUBLISH", {}, {}, 12));
    EXPECT_FALSE(rig.last("SIP/2.0 501").empty());
    // The PUBLISH had CSeq 12, so a BYE numbered 9 is out of order. It gets 500 and must not end
    // the call, which is why the status is checked last.
    rig.deliver(bob.request("BYE", {}, {}, 9));  // older CSeq
    EXPECT_FALSE(rig.last("SIP/2.0 500").empty());
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
}

TEST(Terminate, StatusCodeRangesAndNoOps) {
    SessionRig rig;
    auto outgoing = dial(rig);
    TerminateOptions bad;
    // 700 lies above the SIP response codes, which end at 699, so it is a bad argument whatever
    // the state of the call.
    bad.status_code = 700;
    EXPECT_THROW(outgoing->terminate(bad), SipTypeError);
    Peer bob;
    auto incoming = ring(rig, bob);
    // 200 is a real code, but a ringing call cannot be rejected with a success. After the
    // exception the call still rings, and the plain terminate() below can refuse it with the
    // default 480.
    bad.status_code = 200;
    EXPECT_THROW(incoming->terminate(bad), InvalidStateError);
    incoming->terminate();
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 480")), "SIP/2.0 480 Temporarily Unavailable");
    EXPECT_EQ(rig.events.back(), "failed Originator.local 480 Rejected / ");
    // While a cancelled call reports its failure it is "canceled": hanging up then (a listener of
    // the report) does nothing.
    Peer carol;
    carol.callId = "call-2@carol";
    carol.fromTag = "caroltag";
    carol.cseq = 20;  // its own INVITE branch, not a retransmission of bob's
    auto cancelled = ring(rig, carol);
    ASSERT_TRUE(cancelled);
    // Empty until the listener has run. If the event never came, the comparison at the end would
    // fail instead of passing unnoticed.
    std::optional<RtcSessionState> seen;
    // The session is captured by reference. A copied shared_ptr inside the session's own listener
    // would make the session keep itself alive.
    cancelled->on<EventFailedUnderScore>([&](const EventFailedUnderScore&) {
        seen = cancelled->status();
        EXPECT_NO_THROW(cancelled->terminate());
        EXPECT_EQ(cancelled->status(), RtcSessionState::canceled);
    });
    Peer canceller = carol;
    canceller.toTag.clear();
    std::string cancel = canceller.request("CANCEL", {}, {}, 20);
    const std::regex via("Via: [^\r]*\r\n");
    std::string inviteVia;
    for (const auto& m : rig.socket->sent)
        if (m.rfind("SIP/2.0 180", 0) == 0)  // the last one is carol's
            inviteVia = "Via: " + headerOf(m, "Via") + "\r\n";
    rig.deliver(
        std::regex_replace(cancel, via, inviteVia, std::regex_constants::format_first_only));
    EXPECT_EQ(seen, RtcSessionState::canceled);
    EXPECT_EQ(rig.events.back(), "failed Originator.remote 487 Canceled / ");
}

// ---- Local descriptions and the ICE wait ----

struct Gathering : ::testing::Test {
    SessionRig rig{false, 1500};
    std::shared_ptr<RTCSession> session;
    // Not owned here; it is valid as long as the session keeps its connection.
    FakePeerConnection* pc = nullptr;
    void SetUp() override {
        // Must be set before dial(), because the connection is created and given its offer inside
        // that call.
        rig.webrtc.configure = [](FakePeerConnection& p) { p.gatherOnSetLocal = false; };
        session = dial(rig);
        pc = rig.webrtc.connections.front();
    }
};

TEST_F(Gathering, FirstStunCandidateCompletesTheOffer) {
    // A host candidate alone does not finish the offer, since it says nothing about how the client
    // is reached from outside its network.
    pc->candidate("candidate:1 1 udp 1 10.0.0.1 5000 typ host");
    EXPECT_TRUE(rig.sent("INVITE ").empty());
    // The srflx candidate holds the public address learned from STUN. The offer goes out at once
    // with it, without waiting for the time-out or for the end of gathering.
    pc->candidate("candidate:2 1 udp 1 203.0.113.5 6000 typ srflx raddr 10.0.0.1 rport 5000");
    const auto invite = rig.last("INVITE ");
    ASSERT_FALSE(invite.empty());
    EXPECT_NE(invite.find("typ srflx"), std::string::npos);
    // Gathering goes on after the INVITE has left, and a further public candidate must not send it
    // again.
    pc->candidate("candidate:3 1 udp 1 203.0.113.6 6001 typ srflx raddr 10.0.0.1 rport 5001");
    EXPECT_EQ(rig.sent("INVITE ").size(), 1u);
}

TEST_F(Gathering, TimeOutCountsFromTheStartOfGatheringEvenWithoutCandidates) {
    // The clock starts with this state change and not with the first candidate, so a network that
    // yields no candidates still gets its INVITE out after 1500 ms.
    pc->setGathering(IceGatheringState::Gathering);
    rig.clock.advance(1499ms);
    EXPECT_TRUE(rig.sent("INVITE ").empty());
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.sent("INVITE ").size(), 1u);
    EXPECT_TRUE(session->rtcReady());
    // The session reports Complete although the connection was last set to Gathering: the time-out
    // has closed the wait on the session's side.
    EXPECT_EQ(session->iceGatheringState(), IceGatheringState::Complete);
}

TEST_F(Gathering, HostOnlyCompletesOnGatheringCompleteAndReOffersDoNotWait) {
    pc->candidate("candidate:1 1 udp 1 10.0.0.1 5000 typ host");
    // Without any STUN result the end of gathering releases the offer, before the time-out.
    pc->setGathering(IceGatheringState::Complete);
    EXPECT_EQ(rig.sent("INVITE ").size(), 1u);
    const auto invite = rig.last("INVITE ");
    rig.deliver(reply(invite, 200, "OK", kSdp));
    ASSERT_EQ(session->status(), RtcSessionState::confirmed);
    // The argument asks for an ICE restart. Without one the candidates gathered before are still
    // good, so the new INVITE leaves immediately.
    ASSERT_TRUE(session->renegotiate(false));
    EXPECT_EQ(rig.sent("INVITE ").size(), 2u);  // gathering is complete already
    // A dialog carries one INVITE at a time, so the second is answered before the third offer is
    // made.
    rig.deliver(reply(rig.last("INVITE "), 200, "OK", kSdp));
    ASSERT_TRUE(session->renegotiate(true));
    EXPECT_EQ(rig.sent("INVITE ").size(), 2u);  // an ICE restart gathers again
    pc->setGathering(IceGatheringState::Complete);
    EXPECT_EQ(rig.sent("INVITE ").size(), 3u);
}

TEST(GatheringWithoutTimeout, OnlyGatheringCompleteFinishes) {
    // A limit of 0 means no time-out at all, not one that fires immediately: a full minute passes
    // with a host candidate and no INVITE.
    SessionRig rig(false, 0);
    rig.webrtc.configure = [](FakePeerConnection& p) { p.gatherOnSetLocal = false; };
    auto session = dial(rig);
    auto* pc = rig.webrtc.connections.front();
    pc->candidate("candidate:1 1 udp 1 10.0.0.1 5000 typ host");
    rig.clock.advance(60s);
    EXPECT_TRUE(rig.sent("INVITE ").empty());
    pc->setGathering(IceGatheringState::Complete);
    EXPECT_EQ(rig.sent("INVITE ").size(), 1u);
}

TEST(IceWait, SecondWaitSupersedesTheFirstAndTimesOutAfterFiveSeconds) {
    SessionRig rig;
    auto session = dial(rig);
    auto* pc = rig.webrtc.connections.front();
    std::vector<std::string> results;
    // The name is taken by value, so it lives in the coroutine while that is suspended. The
    // captures are references reached through the lambda itself, which therefore has to outlive
    // the tasks, as it does in this scope.
    auto wait = [&](std::string name) -> QCoro::Task<> {
        auto awaited3 = session->waitForIceConnected();
        const bool ok = co_await std::move(awaited3);
        results.push_back(name + (ok ? " true" : " false"));
    };
    auto first = wait("first");
    auto second = wait("second");
    // A session has one waiter at a time. Starting the second wait ends the first with false
    // straight away, so its coroutine is not left hanging.
    EXPECT_EQ(results, (std::vector<std::string>{"first false"}));
    pc->setIce(IceConnectionState::Connected);
    EXPECT_EQ(results, (std::vector<std::string>{"first false", "second true"}));
    // The connection leaves the connected state first, so that the third wait has something to
    // wait for.
    pc->setIce(IceConnectionState::Disconnected);
    auto third = wait("third");
    // At 4999 ms the third wait is still open, with two results recorded; the next millisecond
    // completes 5 s and yields false.
    rig.clock.advance(4999ms);
    EXPECT_EQ(results.size(), 2u);
    rig.clock.advance(1ms);
    EXPECT_EQ(results.back(), "third false");
    pc->setIce(IceConnectionState::Failed);  // no waiter left; the call goes on
    EXPECT_NE(session->status(), RtcSessionState::terminated);
}

}  // namespace
}  // namespace vennari::sip::test

namespace vennari::sip::test {
namespace {

// Once a call has ended and its owners let go, nothing keeps the session (a session kept by a
// cycle would pile up over a day of calls).
TEST(SessionLifetime, EndedCallsAreFreed) {
    // Weak pointers observe the sessions without keeping them, and expired() tells that the last
    // owner is gone.
    std::vector<std::weak_ptr<RTCSession>> ended;
    {
        SessionRig rig;
        auto session = dial(rig);
        const auto invite = rig.last("INVITE ");
        rig.deliver(reply(invite, 180, "Ringing"));
        rig.deliver(reply(invite, 200, "OK", kSdp));
        session->terminate();
        ended.push_back(session);
        session.reset();
        rig.sessions.clear();
        // The BYE is never answered here. 40 s is past the 32 s after which transactions give up,
        // so what they still held has been released.
        rig.clock.advance(40s);
        EXPECT_TRUE(ended.back().expired()) << "outgoing call, hung up here";
    }
    {
        SessionRig rig;
        Peer bob;
        auto session = ring(rig, bob);
        auto task = session->answer();
        rig.deliver(bob.request("ACK", {}, {}, 10));
        rig.deliver(bob.request("BYE", {}, {}, 11));
        ended.push_back(session);
        session.reset();
        // The finished answer task is replaced by an empty one, so that nothing on the test's side
        // is left that could hold on to the session.
        task = QCoro::Task<>();
        rig.sessions.clear();
        rig.clock.advance(40s);
        EXPECT_TRUE(ended.back().expired()) << "incoming call, hung up by the peer";
    }
    {
        SessionRig rig;
        auto session = dial(rig);
        // A refused call ends without a BYE or a local hang-up, so it takes a path to its release
        // that the two blocks above do not cover.
        rig.deliver(reply(rig.last("INVITE "), 486, "Busy Here"));
        ended.push_back(session);
        session.reset();
        rig.sessions.clear();
        rig.clock.advance(40s);
        EXPECT_TRUE(ended.back().expired()) << "outgoing call refused";
    }
}

}  // namespace
}  // namespace vennari::sip::test

namespace vennari::sip::test {
namespace {

// Calls through the user agent rather than through a session made by hand, and checks that the
// options arrive unchanged on the session it returns.
TEST(UserAgentCall, KeepsTheTargetAndTheCallLayersFlagsOnTheSession) {
    SessionRig rig;
    auto options = audioOnly();
    options.add2Call = true;
    options.isAttemptingBlindTransfer = false;
    auto session = rig.ua->call(Json{{"number", "12345"}, {"name", "Bob"}}, options);
    // The single target is wrapped in a list and kept whole, with the name that plays no part in
    // dialling.
    EXPECT_EQ(session->participants(), Json::array({Json{{"number", "12345"}, {"name", "Bob"}}}));
    EXPECT_EQ(session->add2Call(), true);
    // A flag set to false stays apart from one never set: the blind transfer flag reads false, and
    // the untouched transfer flag has no value.
    EXPECT_EQ(session->isAttemptingBlindTransfer(), false);
    EXPECT_FALSE(session->isAttemptingTransfer().has_value());
    EXPECT_EQ(rig.sent("INVITE ").size(), 1u);
    EXPECT_EQ(rig.ua->currentSession(), session.get());
    // The argument check of the session comes through call() as an exception, not as a failed
    // session.
    EXPECT_THROW(rig.ua->call(Json{{"number", ""}}, audioOnly()), SipTypeError);
}

}  // namespace
}  // namespace vennari::sip::test

namespace vennari::sip::test {
namespace {

// A session the call layer still holds after its user agent is gone (signed out, account
// removed) must not reach back into it: hanging up or a late timer only ends it here, sends
// nothing, and the log says why.
TEST(SessionAfterUserAgent, IsInertOnTerminateAndWhenTimersFire) {
    struct Case {
        std::string name;
        // Brings a session to the state under test and returns it not yet ended; the rig and peer
        // are passed in because the states need different messages.
        std::function<std::shared_ptr<RTCSession>(SessionRig&, Peer&)> setUp;
        bool terminate;  // else only time passes (Timer B, no-answer, ACK and 2xx timers)
    };
    const auto unanswered = [](SessionRig& rig, Peer&) { return dial(rig); };
    const auto ringingOut = [](SessionRig& rig, Peer&) {
        auto s = dial(rig);
        rig.deliver(reply(rig.last("INVITE "), 180, "Ringing"));
        return s;
    };
    const auto confirmedOut = [](SessionRig& rig, Peer&) {
        auto s = dial(rig);
        rig.deliver(reply(rig.last("INVITE "), 200, "OK", kSdp));
        return s;
    };
    const auto ringingIn = [](SessionRig& rig, Peer& bob) { return ring(rig, bob); };
    // The answer task is dropped on return, but the 200 is already out, so the session is waiting
    // for its ACK with both the retransmission and the ACK timer running.
    const auto answeredIn = [](SessionRig& rig, Peer& bob) {
        auto s = ring(rig, bob);
        auto task = s->answer();
        return s;
    };
    // The confirmed call is tried with terminate() alone, while the other four states are also
    // left to their timers.
    for (const auto& c : std::vector<Case>{{"INVITE unanswered", unanswered, true},
                                           {"INVITE unanswered", unanswered, false},
                                           {"outgoing ringing", ringingOut, true},
                                           {"outgoing ringing", ringingOut, false},
                                           {"outgoing confirmed", confirmedOut, true},
                                           {"incoming ringing", ringingIn, true},
                                           {"incoming ringing", ringingIn, false},
                                           {"incoming awaiting ACK", answeredIn, true},
                                           {"incoming awaiting ACK", answeredIn, false}}) {
        SCOPED_TRACE(c.name + (c.terminate ? ", terminate" : ", timers"));
        // Created before the rig, so that it is listening when the user agent is destroyed.
        LogCapture log;
        SessionRig rig;
        Peer bob;
        auto session = c.setUp(rig, bob);
        ASSERT_TRUE(session);
        ASSERT_FALSE(isEnded(session->status()));
        // The rig's copy is dropped, which leaves the test as the holder, in the role of the call
        // layer.
        rig.sessions.clear();
        EXPECT_EQ(rig.ua->liveSessionCount(), 1u);
        // The session is still held here, so destroying the user agent has to end it and cut its
        // way back, not merely release it.
        rig.ua.reset();
        EXPECT_TRUE(isEnded(session->status()));
        EXPECT_TRUE(log.contains("RTCSession: user agent destroyed"));
        // Counted after the destruction, so anything sent while the user agent was going away is
        // not held against the session.
        const auto sentBefore = rig.socket->sent.size();
        if (c.terminate) {
            // A session ended this way accepts a hang-up quietly, unlike one the user has already
            // hung up, where a second terminate() throws.
            EXPECT_NO_THROW(session->terminate());
        }
        // 70 s is beyond the longest wait involved, the 62 s no-answer time-out, so the 32 s
        // transaction and ACK limits have passed as well.
        rig.clock.advance(70s);
        EXPECT_EQ(rig.socket->sent.size(), sentBefore);
        // No timer may be left on the clock, not even a harmless one, since its callback could
        // refer to what is gone.
        EXPECT_EQ(rig.clock.pendingTimers(), 0u);
    }
}

}  // namespace
}  // namespace vennari::sip::test
