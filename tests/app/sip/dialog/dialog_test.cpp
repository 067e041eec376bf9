// Dialogs: sequence numbers, overlapping offers, remote target updates, the CSeq of requests
// this side sends, and the user agent's dialog table. Requests arrive as texts through the
// user agent's transactions, as on the wire.
#include <gtest/gtest.h>

#include "app/sip/dialog/dialog.h"
#include "app/sip/syntax/message_parser.h"
#include "tests/app/sip/rtc_session/session_rig.h"

namespace vennari::sip::test {
namespace {

const std::string kSdp = fakeSdp("bob");

// An answered incoming call: alice's dialog with bob is confirmed (INVITE CSeq 10).
struct Answered : ::testing::Test {
    SessionRig rig;
    Peer bob;
    std::shared_ptr<RTCSession> session;
    void SetUp() override {
        rig.deliver(bob.request("INVITE", kSdp));
        ASSERT_EQ(rig.sessions.size(), 1u);
        session = rig.sessions.back();
        bob.toTag = toTagOf(rig.last("SIP/2.0 180"));
        auto t = session->answer();
        ASSERT_TRUE(session->dialog());
    }
    // A received request with its server transaction, not yet handed to anyone.
    std::shared_ptr<IncomingRequest> arrive(const std::string& text) {
        auto message = std::dynamic_pointer_cast<IncomingRequest>(parseMessage(text, rig.ua.get()));
        if (message->method == SipMethod::INVITE)
            InviteServerTransaction::create(rig.ua.get(), rig.ua->transport(), message);
        else
            NonInviteServerTransaction::create(rig.ua.get(), rig.ua->transport(), message);
        return message;
    }
};

TEST_F(Answered, SequenceNumbersOfReceivedRequests) {
    Dialog& d = *rig.ua->findDialog(bob.callId, bob.fromTag, bob.toTag);
    EXPECT_EQ(d.remoteSeqnum(), 10);
    EXPECT_EQ(d.ackSeqnum(), 10);
    rig.deliver(bob.request("ACK", {}, {}, 10));
    EXPECT_FALSE(d.ackSeqnum().has_value());
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    // A second ACK with the same number is not lower than the last one: it passes, unanswered.
    const auto before = rig.socket->sent.size();
    EXPECT_TRUE(d.checkInDialogRequestForTesting(arrive(bob.request("ACK", {}, {}, 10))));
    EXPECT_EQ(rig.socket->sent.size(), before);
    // A BYE with a lower number is refused with 500 and never reaches the session.
    rig.deliver(bob.request("BYE", {}, {}, 9));
    EXPECT_FALSE(rig.last("SIP/2.0 500 ").empty());
    EXPECT_EQ(session->status(), RtcSessionState::confirmed);
    // An ACK with a lower number that is not the awaited one is dropped silently.
    EXPECT_FALSE(d.checkInDialogRequestForTesting(arrive(bob.request("ACK", {}, {}, 8))));
    EXPECT_EQ(rig.sent("SIP/2.0 500").size(), 1u);
}

TEST_F(Answered, OverlappingOffersAreRefusedBeforeTheSession) {
    rig.deliver(bob.request("ACK", {}, {}, 10));
    Dialog& d = *rig.ua->findDialog(bob.callId, bob.fromTag, bob.toTag);
    ASSERT_TRUE(session->renegotiate(false));  // our re-INVITE waits for its answer
    ASSERT_TRUE(d.uacPendingReply());
    EXPECT_FALSE(d.checkInDialogRequestForTesting(arrive(bob.request("INVITE", kSdp, {}, 11))));
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 491")), "SIP/2.0 491 Request Pending");
    rig.deliver(reply(rig.last("INVITE "), 200, "OK", kSdp, {}, bob.toTag));
    ASSERT_FALSE(d.uacPendingReply());

    auto first = arrive(bob.request("INVITE", kSdp, {}, 12));
    EXPECT_TRUE(d.checkInDialogRequestForTesting(first));
    EXPECT_TRUE(d.uasPendingReply());
    for (int n = 13; n < 33; ++n) {  // every further offer meanwhile: 500 with Retry-After 1..10
        EXPECT_FALSE(d.checkInDialogRequestForTesting(arrive(bob.request("UPDATE", kSdp, {}, n))));
        const auto refused = rig.last("SIP/2.0 500");
        const int after = std::stoi(headerOf(refused, "Retry-After"));
        EXPECT_GE(after, 1);
        EXPECT_LE(after, 10);
    }
    // An UPDATE without a body is no offer.
    EXPECT_TRUE(d.checkInDialogRequestForTesting(arrive(bob.request("UPDATE", {}, {}, 40))));
    first->reply(200, std::nullopt, nullptr, kSdp);
    EXPECT_FALSE(d.uasPendingReply());
}

TEST_F(Answered, RemoteTargetMovesWithAcceptedReInvitesAndAnsweredNotifies) {
    rig.deliver(bob.request("ACK", {}, {}, 10));
    Dialog& d = *rig.ua->findDialog(bob.callId, bob.fromTag, bob.toTag);
    const auto moved = [](const std::string& text, const std::string& host) {
        std::string out = text;
        auto pos = out.find("bob@10.0.0.2");
        out.replace(pos, std::string("bob@10.0.0.2").size(), "bob@" + host);
        return out;
    };
    auto refused = arrive(moved(bob.request("INVITE", kSdp, {}, 11), "10.0.0.3"));
    ASSERT_TRUE(d.checkInDialogRequestForTesting(refused));
    refused->reply(488);
    EXPECT_EQ(d.remoteTarget().host(), "10.0.0.2");
    auto accepted = arrive(moved(bob.request("INVITE", kSdp, {}, 12), "10.0.0.4"));
    ASSERT_TRUE(d.checkInDialogRequestForTesting(accepted));
    accepted->reply(200, std::nullopt, nullptr, kSdp);
    EXPECT_EQ(d.remoteTarget().host(), "10.0.0.4");
    auto update = arrive(bob.request("UPDATE", {}, {"Contact: <sip:bob@10.0.0.5>"}, 13));
    ASSERT_TRUE(d.checkInDialogRequestForTesting(update));
    update->reply(200);
    EXPECT_EQ(d.remoteTarget().host(), "10.0.0.4");
    auto notify = arrive(moved(bob.request("NOTIFY", {}, {}, 14), "10.0.0.6"));
    ASSERT_TRUE(d.checkInDialogRequestForTesting(notify));
    notify->reply(481);
    EXPECT_EQ(d.remoteTarget().host(), "10.0.0.6");
}

TEST_F(Answered, RequestsOfThisSideCountOnFromARandomStart) {
    rig.deliver(bob.request("ACK", {}, {}, 10));
    Dialog& d = *rig.ua->findDialog(bob.callId, bob.fromTag, bob.toTag);
    EXPECT_FALSE(d.localSeqnum().has_value());
    auto info = session->sendRequest(SipMethod::INFO,
                                     SessionOptions{{"Content-Type: text/plain"}, nullptr, "x"});
    EXPECT_GE(info->cseq, 1);
    EXPECT_LE(info->cseq, 10000);
    EXPECT_EQ(firstLine(rig.last("INFO ")), "INFO sip:bob@10.0.0.2;transport=ws SIP/2.0");
    EXPECT_EQ(headerOf(rig.last("INFO "), "From").find(";tag=" + bob.toTag) != std::string::npos,
              true);
    auto ack = d.createRequestForTesting(SipMethod::ACK);
    EXPECT_EQ(ack->cseq, info->cseq);
    // A challenged request is sent again with the next number; the dialog follows it.
    rig.deliver(reply(rig.last("INFO "), 401, "Unauthorized", {},
                      {"WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"abc\", qop=\"auth\""},
                      bob.toTag));
    EXPECT_EQ(rig.sent("INFO ").size(), 2u);
    EXPECT_EQ(headerOf(rig.last("INFO "), "CSeq"), std::to_string(info->cseq + 1) + " INFO");
    auto bye = session->sendRequest(SipMethod::BYE);
    EXPECT_EQ(bye->cseq, info->cseq + 2);
}

TEST_F(Answered, UserAgentFindsTheDialogFromEitherSide) {
    const std::string callId = bob.callId;
    EXPECT_EQ(rig.ua->findDialog(callId, bob.fromTag, bob.toTag), session->dialog());
    EXPECT_EQ(rig.ua->findDialog(callId, bob.toTag, bob.fromTag), session->dialog());
    EXPECT_EQ(rig.ua->findDialog(callId, bob.fromTag, "other"), nullptr);
    // A request for no dialog: 481 (NOTIFY with its own reason).
    Peer stranger = bob;
    stranger.toTag = "nobody";
    rig.deliver(stranger.request("INFO", "x", {}, 50, "text/plain"));
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 481")), "SIP/2.0 481 Call/Transaction Does Not Exist");
    rig.deliver(stranger.request("NOTIFY", {}, {}, 51));
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 481")), "SIP/2.0 481 Subscription does not exist");
}

TEST(DialogConstruction, WithoutContactTheCallFailsWith500) {
    SessionRig rig;
    Peer bob;
    std::string invite = bob.request("INVITE", kSdp);
    invite.erase(invite.find("Contact:"),
                 invite.find("\r\n", invite.find("Contact:")) + 2 - invite.find("Contact:"));
    std::vector<std::string> failures;
    rig.deliver(invite);
    EXPECT_EQ(firstLine(rig.last("SIP/2.0 500")), "SIP/2.0 500 Missing Contact header field");
    EXPECT_TRUE(rig.sessions.empty());
    EXPECT_EQ(rig.ua->dialogCount(), 0u);
}

}  // namespace
}  // namespace vennari::sip::test
