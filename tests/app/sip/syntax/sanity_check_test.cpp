// The receiver checks: which check fails first, what response goes out, what is logged, and
// that a closed transport never throws out of the receive path.
#include <gtest/gtest.h>

#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/sanity_check.h"
#include "tests/app/sip/syntax/fake_user_agent.h"

namespace vennari::sip::test {
namespace {

struct Msg {
    std::string start = "INVITE sip:bob@example.com SIP/2.0";
    std::vector<std::string> vias = {"SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1"};
    std::string to = "<sip:bob@example.com>";
    std::string from = "<sip:alice@example.com>;tag=fromtag1";
    std::optional<std::string> callId = "abcdef-call@example.com";
    std::string cseq = "7 INVITE";
    std::optional<std::string> contentLength;
    std::string body;

    std::string text() const {
        std::string t = start + "\r\n";
        for (const auto& v : vias)
            t += "Via: " + v + "\r\n";
        t += "To: " + to + "\r\nFrom: " + from + "\r\n";
        if (callId)
            t += "Call-ID: " + *callId + "\r\n";
        t += "CSeq: " + cseq + "\r\n";
        if (contentLength)
            t += "Content-Length: " + *contentLength + "\r\n";
        return t + "\r\n" + body;
    }
};

class SanityCheckTest : public ::testing::Test {
protected:
    bool check(const Msg& m) {
        message = parseMessage(m.text(), &ua);
        EXPECT_TRUE(message);
        return message && sanityCheck(*message, ua, &transport);
    }
    FakeUserAgent ua;
    RecordingTransport transport;
    std::shared_ptr<IncomingMessage> message;
    LogCapture log;
};

TEST_F(SanityCheckTest, AWellFormedRequestAndResponsePass) {
    EXPECT_TRUE(check(Msg{}));
    Msg response;
    response.start = "SIP/2.0 200 OK";
    response.vias = {
        "SIP/2.0/WSS a;branch=z9hG4bK1, SIP/2.0/TCP b;branch=z9hG4bK2"};  // one line, two values
    EXPECT_TRUE(check(response));
    Msg fromGateway;  // telephone URIs, as PSTN and IMS gateways send them
    fromGateway.to = "<tel:+12015550123>";
    fromGateway.from = "<tel:+44-20-7946-0123>;tag=g";
    EXPECT_TRUE(check(fromGateway));
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SanityCheckTest, MissingMandatoryHeader) {
    Msg m;
    m.callId.reset();
    EXPECT_FALSE(check(m));
    EXPECT_TRUE(log.contains("missing mandatory header field : call_id, dropping the response"));
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SanityCheckTest, FailedRequestChecksAndTheirResponses) {
    struct Case {
        const char* name;
        Msg message;
        std::string statusLine;
    };
    Msg sips;
    sips.to = "<sips:bob@example.com>";
    Msg loop;
    loop.callId = "q7x2k-own-call";
    Msg shortBody;
    shortBody.contentLength = "10";
    shortBody.body = "123456789";
    Msg both;  // fails the To scheme and the body length: only the first response goes out
    both.to = "<sips:bob@example.com>";
    both.contentLength = "10";
    const Case cases[] = {
        {"sips To", sips, "SIP/2.0 416 Unsupported URI Scheme\r\n"},
        {"own Call-ID", loop, "SIP/2.0 482 Loop Detected\r\n"},
        {"short body", shortBody, "SIP/2.0 400 Bad Request\r\n"},
        {"two failures", both, "SIP/2.0 416 Unsupported URI Scheme\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        EXPECT_FALSE(check(c.message));
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(transport.sent[0].substr(0, c.statusLine.size()), c.statusLine);
        // The same faults in an ACK are dropped: an ACK is never answered.
        Msg ack = c.message;
        ack.start = "ACK sip:bob@example.com SIP/2.0";
        ack.cseq = "7 ACK";
        transport.sent.clear();
        EXPECT_FALSE(check(ack));
        EXPECT_TRUE(transport.sent.empty()) << transport.sent[0];
    }
}

TEST_F(SanityCheckTest, StatelessResponseText) {
    Msg m;
    m.to = "<sips:bob@example.com>";
    m.vias.push_back("SIP/2.0/TCP core.example.net;branch=z9hG4bKb2");
    EXPECT_FALSE(check(m));
    ASSERT_EQ(transport.sent.size(), 1u);
    const std::string& r = transport.sent[0];
    const std::string head =
        "SIP/2.0 416 Unsupported URI Scheme\r\n"
        "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\n"
        "Via: SIP/2.0/TCP core.example.net;branch=z9hG4bKb2\r\n"
        "To: <sips:bob@example.com>;tag=";
    ASSERT_EQ(r.substr(0, head.size()), head);
    EXPECT_EQ(r.substr(head.size() + 10),
              "\r\nFrom: <sip:alice@example.com>;tag=fromtag1\r\n"
              "Call-ID: abcdef-call@example.com\r\n"
              "CSeq: 7 INVITE\r\n"
              "\r\n");

    // The next answer is written over the same storage: a shorter one keeps nothing of it.
    Msg shorter;
    shorter.to = "<sips:b@h>;tag=t1";
    shorter.cseq = "8 INVITE";
    EXPECT_FALSE(check(shorter));
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1],
              "SIP/2.0 416 Unsupported URI Scheme\r\n"
              "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\n"
              "To: <sips:b@h>;tag=t1\r\n"
              "From: <sip:alice@example.com>;tag=fromtag1\r\n"
              "Call-ID: abcdef-call@example.com\r\n"
              "CSeq: 8 INVITE\r\n"
              "\r\n");
}

TEST_F(SanityCheckTest, LoopCheckAndBodyLengths) {
    Msg inDialog;
    inDialog.callId = "q7x2k-own-call";
    inDialog.to = "<sip:bob@example.com>;tag=t1";
    EXPECT_TRUE(check(inDialog));
    Msg shortId;
    shortId.callId = "q7x2";
    EXPECT_TRUE(check(shortId));
    Msg otherCase;
    otherCase.callId = "Q7X2K-call";
    EXPECT_TRUE(check(otherCase));
    for (const char* body :
         {"1234567890", "12345678901", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}) {
        Msg m;
        m.contentLength = "10";
        m.body = body;
        EXPECT_TRUE(check(m)) << body;
    }
    // A length that is not a whole number ("10 x") never reaches the check: the parser refuses
    // it (MessageParser.RejectedTexts).
}

TEST_F(SanityCheckTest, ResponseChecksOnlyLog) {
    Msg twoVias;
    twoVias.start = "SIP/2.0 200 OK";
    twoVias.vias.push_back("SIP/2.0/TCP b;branch=z9hG4bK2");
    EXPECT_FALSE(check(twoVias));
    EXPECT_TRUE(log.contains(
        "more than one Via header field present in the response, dropping the response"));
    Msg shortBody;
    shortBody.start = "SIP/2.0 200 OK";
    shortBody.contentLength = "5";
    shortBody.body = "1234";
    EXPECT_FALSE(check(shortBody));
    EXPECT_TRUE(
        log.contains("message body length is lower than the value in Content-Length header field, "
                     "dropping the response"));
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SanityCheckTest, RetransmissionsAndMergedRequests) {
    // A live INVITE server transaction for the first INVITE.
    auto first = std::static_pointer_cast<IncomingRequest>(parseMessage(Msg{}.text(), &ua));
    FakeServerTransaction live(first);
    ua.table.items.push_back({ServerTransactionKind::Invite, "z9hG4bKa1", &live});

    // Same branch: a retransmission, dropped without a response.
    EXPECT_FALSE(check(Msg{}));
    EXPECT_TRUE(transport.sent.empty());

    // Other branch, same From tag, Call-ID and CSeq: a merged request, answered 482.
    Msg merged;
    merged.vias = {"SIP/2.0/WSS edge2.example.net;branch=z9hG4bKzz"};
    EXPECT_FALSE(check(merged));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].substr(0, 26), "SIP/2.0 482 Loop Detected\r");

    // A non-INVITE request is matched against non-INVITE transactions only.
    Msg bye = merged;
    bye.start = "BYE sip:bob@example.com SIP/2.0";
    bye.cseq = "7 BYE";
    transport.sent.clear();
    EXPECT_TRUE(check(bye));
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SanityCheckTest, ClosedTransportDoesNotThrowOutOfTheReceivePath) {
    transport.throwClosed = true;
    Msg m;
    m.to = "<sips:bob@example.com>";
    bool passed = true;
    EXPECT_NO_THROW(passed = check(m));
    EXPECT_FALSE(passed);
    EXPECT_TRUE(log.contains("transport closed"));
    // No transport at all: logged, still dropped.
    message = parseMessage(m.text(), &ua);
    EXPECT_FALSE(sanityCheck(*message, ua, nullptr));
}

}  // namespace
}  // namespace vennari::sip::test
