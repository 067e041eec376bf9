// Byte-exact writers: outgoing requests (REGISTER, INVITE, BYE, UPDATE), reply and reply_sl.
#include <gtest/gtest.h>

#include <regex>

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/outgoing_request.h"
#include "tests/app/sip/syntax/fake_user_agent.h"

namespace vennari::sip::test {
namespace {

// Serialises SIP requests and replies built on a fake user agent and compares the text, down to
// header order, line endings and body length. The request tests construct an OutgoingRequest or
// its INVITE variant from parameters plus extra header lines and read back toString. The reply
// tests use a fixture that composes raw request text, parses it and attaches a fake transaction
// and transport; a normal reply is then read from the transaction's responses, a stateless one
// from the transport's sent list. Expected Supported lines follow the user agent's settings, so
// changing the fake's defaults changes these strings.
TEST(OutgoingRequestWriter, RegisterIsWrittenByteForByte) {
    FakeUserAgent ua;
    OutgoingRequestParams params;
    // Without to_uri the To header would repeat the request URI, as the Defaults test shows. A
    // REGISTER is addressed to the domain but names the user in To, so the two must be set apart
    // here.
    params.to_uri = URI("sip", "alice", "example.com");
    params.from_tag = "k2l9x0a7bq";
    params.call_id = "b1h3c9qkz0f7s2n8r4tm5v";
    params.cseq = 17;
    // Extra lines are written in the given order between CSeq and Allow. The second one has spaces
    // around it to show that they are trimmed: it comes out as "Expires: 600".
    const std::vector<std::string> extra = {
        "Contact: <sip:3kq0j1ja@df7jal23ls0d.invalid;transport=ws>;expires=600",
        "  Expires: 600  "};
    OutgoingRequest request(SipMethod::REGISTER, URI("sip", std::nullopt, "example.com"), &ua,
                            params, &extra);
    // The lower-case name still fills the Via line, which keeps its place right after the request
    // line and its usual spelling. Without this call the line would be written with an empty
    // value, as in the INVITE test below.
    request.setHeader("via", "SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK5551212");
    EXPECT_EQ(request.toString(),
              "REGISTER sip:example.com SIP/2.0\r\n"
              "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK5551212\r\n"
              "Max-Forwards: 69\r\n"
              "To: <sip:alice@example.com>\r\n"
              "From: <sip:alice@example.com>;tag=k2l9x0a7bq\r\n"
              "Call-ID: b1h3c9qkz0f7s2n8r4tm5v\r\n"
              "CSeq: 17 REGISTER\r\n"
              "Contact: <sip:3kq0j1ja@df7jal23ls0d.invalid;transport=ws>;expires=600\r\n"
              "Expires: 600\r\n"
              "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n"
              "Supported: path,gruu,outbound\r\n"
              "User-Agent: Vennari 1.0 Windows\r\n"
              "Content-Length: 0\r\n"
              "\r\n");
}

TEST(OutgoingRequestWriter, InviteWithRouteSetBodyAndOptionTags) {
    FakeUserAgent ua;
    // Adds gruu to the INVITE's Supported line, between timer and ice. The REGISTER above lists
    // gruu without this setting.
    ua.gruu = true;
    OutgoingRequestParams params;
    // The route set becomes a Route line directly after the request line, ahead of Via.
    params.route_set = std::vector<std::string>{"<sip:edge1.example.net;transport=wss;lr>"};
    params.from_tag = "ud6v5g4bfl";
    params.call_id = "q7x2kabcdefghijklmno";
    params.cseq = 6157;
    const std::vector<std::string> extra = {"Content-Type: application/sdp"};
    InitialOutgoingInviteRequest invite(URI("sip", "bob", "example.com"), &ua, params, &extra);
    // Content-Length must count bytes, not characters: "v=0" with its line end is 5 bytes, and
    // "s=", the two-byte character and the line end are 6, so the header says 11 where a character
    // count would give 10.
    invite.body = "v=0\r\ns=\xC3\xA9\r\n";  // one two-byte character
    EXPECT_EQ(invite.toString(),
              "INVITE sip:bob@example.com SIP/2.0\r\n"
              "Route: <sip:edge1.example.net;transport=wss;lr>\r\n"
              "Via: \r\n"
              "Max-Forwards: 69\r\n"
              "To: <sip:bob@example.com>\r\n"
              "From: <sip:alice@example.com>;tag=ud6v5g4bfl\r\n"
              "Call-ID: q7x2kabcdefghijklmno\r\n"
              "CSeq: 6157 INVITE\r\n"
              "Content-Type: application/sdp\r\n"
              "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n"
              "Supported: timer,gruu,ice,replaces,outbound\r\n"
              "User-Agent: Vennari 1.0 Windows\r\n"
              "Content-Length: 11\r\n"
              "\r\n"
              "v=0\r\ns=\xC3\xA9\r\n");
}

TEST(OutgoingRequestWriter, OptionTagsByMethod) {
    FakeUserAgent ua;
    ua.session_timers = false;
    // Returns the Supported line without its line end. It captures ua by reference, so the
    // session_timers change further down affects later calls. If the header were absent, substr
    // would throw on the npos position and fail the test instead of comparing an empty string.
    auto supported = [&](SipMethod m) {
        const std::string text = OutgoingRequest(m, URI("sip", "b", "h"), &ua).toString();
        const auto at = text.find("Supported: ");
        return text.substr(at, text.find("\r\n", at) - at);
    };
    EXPECT_EQ(supported(SipMethod::INVITE), "Supported: ice,replaces,outbound");
    EXPECT_EQ(supported(SipMethod::UPDATE), "Supported: ice,outbound");
    EXPECT_EQ(supported(SipMethod::BYE), "Supported: outbound");
    ua.session_timers = true;
    EXPECT_EQ(supported(SipMethod::UPDATE), "Supported: timer,ice,outbound");
}

TEST(OutgoingRequestWriter, Defaults) {
    FakeUserAgent ua;
    // With no params, the tag, Call-ID and CSeq are generated, so the checks below test their
    // shape and range instead of fixed values.
    OutgoingRequest request(SipMethod::BYE, URI("sip", "bob", "h"), &ua);
    EXPECT_EQ(request.getHeader("max-forwards"), "69");
    const auto tag = request.from.getParam("tag");
    ASSERT_TRUE(tag);
    EXPECT_TRUE(std::regex_match(*tag, std::regex("[a-z0-9]{10}")));
    EXPECT_EQ(request.call_id.size(), 20u);
    // The generated Call-ID is this 5-character prefix plus 15 more characters. The prefix matters
    // on the receiving side: the sanity check answers 482 to an INVITE without a To tag whose
    // Call-ID starts with it.
    EXPECT_EQ(request.call_id.substr(0, 5), "q7x2k");
    EXPECT_GE(request.cseq, 0);
    EXPECT_LE(request.cseq, 9999);
    EXPECT_EQ(request.to.toString(), "<sip:bob@h>");
    EXPECT_THROW(OutgoingRequest(SipMethod::BYE, std::nullopt, &ua), SipTypeError);
    // The same construction is repeated to read the message text, which EXPECT_THROW does not
    // expose. The line above already fails if nothing is thrown.
    try {
        OutgoingRequest(SipMethod::BYE, std::nullopt, &ua);
    } catch (const SipTypeError& e) {
        EXPECT_STREQ(e.what(), "OutgoingRequest: ctor parameters invalid!");
    }
}

TEST(OutgoingRequestWriter, HeaderLookupAndClone) {
    FakeUserAgent ua;
    // The first line has a space before the name, one before the colon and two at the end; all
    // must be gone when the header is looked up.
    const std::vector<std::string> extra = {" contact : <sip:me@h>  ", "Route: <sip:extra>"};
    OutgoingRequest request(SipMethod::INVITE, URI("sip", "bob", "h"), &ua, {}, &extra);
    EXPECT_EQ(request.getHeader("contact"), "<sip:me@h>");
    // Lookup ignores case and treats the underscore form as the same name, so call_id finds
    // Call-ID.
    for (std::string_view name : {"call-id", "CALL-ID", "Call-ID", "call_id"})
        EXPECT_TRUE(request.hasHeader(name)) << name;
    // An empty list must produce no Route line at all, not one with an empty value. The Route
    // given as an extra line is kept separately and is still written.
    request.setHeader("route", std::vector<std::string>{});
    const std::string text = request.toString();
    EXPECT_EQ(text.find("Route: <sip:extra>\r\n") != std::string::npos, true);
    EXPECT_EQ(text.find("Route: \r\n"), std::string::npos);
    // Changing the clone's CSeq must leave the original's header alone, while the Call-ID and
    // From, including its generated tag, are carried over and not generated again.
    auto copy = request.clone();
    copy.setHeader("cseq", "99 INVITE");
    EXPECT_EQ(request.getHeader("cseq"), std::to_string(request.cseq) + " INVITE");
    EXPECT_EQ(copy.call_id, request.call_id);
    EXPECT_EQ(copy.from.toString(), request.from.toString());
}

// Owns the user agent, transport and current transaction that a received request points to. Each
// call to receive replaces the transaction, so response indexes start again at 0, and an earlier
// request must not be replied to once another has been received.
class ReplyTest : public ::testing::Test {
protected:
    std::shared_ptr<IncomingRequest> receive(const std::string& text) {
        auto message = parseMessage(text, &ua);
        EXPECT_TRUE(message && message->isRequest());
        auto request = std::static_pointer_cast<IncomingRequest>(message);
        transaction = std::make_unique<FakeServerTransaction>(request);
        // The request gets plain pointers here; the fixture keeps ownership, so both objects must
        // outlive any reply sent through the request.
        request->server_transaction = transaction.get();
        request->transport = &transport;
        return request;
    }
    // Writes a bodiless request as raw text. More than one via adds a second Via line for another
    // hop, and toTag puts a tag in To, which makes the request look like one inside a dialog.
    std::string request(std::string_view method, int vias = 1, bool toTag = false) {
        std::string text = std::string(method) + " sip:bob@example.com SIP/2.0\r\n";
        text += "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\n";
        if (vias > 1)
            text += "Via: SIP/2.0/TCP core.example.net;branch=z9hG4bKb2\r\n";
        text += "Record-Route: <sip:edge1.example.net;lr>\r\n";
        text += std::string("To: <sip:bob@example.com>") + (toTag ? ";tag=totag1" : "") + "\r\n";
        text += "From: \"Alice\" <sip:alice@example.com>;tag=fromtag1\r\n";
        text += "Call-ID: call-1@example.com\r\nCSeq: 7 " + std::string(method) +
                "\r\nContent-Length: 0\r\n\r\n";
        return text;
    }
    FakeUserAgent ua;
    RecordingTransport transport;
    std::unique_ptr<FakeServerTransaction> transaction;
};

TEST_F(ReplyTest, RingingToInitialInviteIsByteExact) {
    auto invite = receive(request("INVITE"));
    // The received To has no tag, so the reply appends this one. A fixed value is needed for an
    // exact comparison, since a generated tag would differ on each run.
    invite->to_tag = "dialogtag1";
    const std::vector<std::string> extra = {"Contact: <sip:me@h;transport=ws>"};
    invite->reply(180, std::nullopt, &extra);
    ASSERT_EQ(transaction->responses.size(), 1u);
    EXPECT_EQ(transaction->codes[0], 180);
    EXPECT_EQ(transaction->responses[0],
              "SIP/2.0 180 Ringing\r\n"
              "Record-Route: <sip:edge1.example.net;lr>\r\n"
              "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\n"
              "To: <sip:bob@example.com>;tag=dialogtag1\r\n"
              "From: \"Alice\" <sip:alice@example.com>;tag=fromtag1\r\n"
              "Call-ID: call-1@example.com\r\n"
              "CSeq: 7 INVITE\r\n"
              "Contact: <sip:me@h;transport=ws>\r\n"
              "Supported: timer,ice,replaces,outbound\r\n"
              "Content-Length: 0\r\n"
              "\r\n");
}

TEST_F(ReplyTest, ToTagsRecordRouteAndBodies) {
    auto invite = receive(request("INVITE"));
    // A 100 gets neither a To tag nor Record-Route, unlike the 180 in the test above.
    invite->reply(100);
    EXPECT_NE(transaction->responses[0].find("To: <sip:bob@example.com>\r\n"), std::string::npos);
    EXPECT_EQ(transaction->responses[0].find("Record-Route"), std::string::npos);
    invite->reply(202);
    EXPECT_EQ(transaction->responses[1].find("Record-Route"), std::string::npos);
    // No to_tag is set yet, so the 486 and the 603 each get a newly generated ten-character tag.
    // That is why the two captured tags must differ.
    invite->reply(486);
    invite->reply(603);
    const std::regex tag("To: <sip:bob@example.com>;tag=([a-z0-9]{10})\r\n");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(transaction->responses[2], a, tag));
    ASSERT_TRUE(std::regex_search(transaction->responses[3], b, tag));
    EXPECT_NE(a[1].str(), b[1].str());
    invite->to_tag = "fixed";
    invite->reply(200, std::nullopt, nullptr, std::string("v=0\r\ns=\xC3\xA9\r\n"));
    // Refers to the fifth response, after 100, 202, 486 and 603. Its checks are done before the
    // next reply adds to the same container.
    const std::string& ok = transaction->responses[4];
    EXPECT_NE(ok.find("Record-Route: <sip:edge1.example.net;lr>\r\n"), std::string::npos);
    EXPECT_NE(ok.find(";tag=fixed\r\n"), std::string::npos);
    EXPECT_NE(ok.find("Content-Type: application/sdp\r\nContent-Length: 11\r\n\r\nv=0"),
              std::string::npos);
    LogCapture log;
    invite->reply(200, std::nullopt, nullptr, std::string("\xC3\xA9"));
    EXPECT_TRUE(log.contains("WARNING Non-ASCII character detected in message body"));
    // An empty string still counts as a body: Content-Type is written along with a length of 0.
    // Passing no body, as in the 180 test, leaves Content-Type out.
    invite->reply(200, std::nullopt, nullptr, std::string());
    EXPECT_NE(transaction->responses.back().find(
                  "Content-Type: application/sdp\r\nContent-Length: 0\r\n\r\n"),
              std::string::npos);
    // A To that already carries a tag is written unchanged.
    auto inDialog = receive(request("INVITE", 1, true));
    inDialog->to_tag = "totag1";
    inDialog->reply(200);
    EXPECT_NE(transaction->responses[0].find("To: <sip:bob@example.com>;tag=totag1\r\n"),
              std::string::npos);
}

TEST_F(ReplyTest, ViaLinesAllowAcceptAndPhrases) {
    auto bye = receive(request("BYE", 2, true));
    bye->reply(200);
    EXPECT_NE(transaction->responses[0].find(
                  "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\nVia: SIP/2.0/TCP"),
              std::string::npos);
    auto message = receive(request("MESSAGE", 2, true));
    message->reply(200);
    EXPECT_NE(transaction->responses[0].find(
                  "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\nVia: SIP/2.0/TCP"),
              std::string::npos);
    // A 405 lists the allowed methods, and a 415 lists the accepted body types but no Allow.
    message->reply(405);
    EXPECT_NE(
        transaction->responses[1].find(
            "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\nSupported: "
            "outbound\r\n"),
        std::string::npos);
    message->reply(415);
    EXPECT_NE(transaction->responses[2].find("Accept: application/sdp, application/dtmf-relay\r\n"),
              std::string::npos);
    EXPECT_EQ(transaction->responses[2].find("Allow:"), std::string::npos);
    message->reply(403, "Wrong Status");
    EXPECT_EQ(transaction->responses[3].substr(0, 28), "SIP/2.0 403 Wrong Status\r\nVi");
    message->reply(404);
    EXPECT_EQ(transaction->responses[4].substr(0, 25), "SIP/2.0 404 Not Found\r\nVi");
    // A code without a known phrase keeps the space after the number and leaves the phrase empty:
    // 12 characters, the line end and "Vi" make the 16 compared.
    message->reply(499);
    EXPECT_EQ(transaction->responses[5].substr(0, 16), "SIP/2.0 499 \r\nVi");
    auto options = receive(request("OPTIONS", 1, true));
    options->reply(200);
    EXPECT_NE(transaction->responses[0].find("Allow: INVITE"), std::string::npos);
    EXPECT_NE(transaction->responses[0].find("Accept: application/sdp"), std::string::npos);
    // The values just outside 100 to 699. Both must throw before anything is sent, so the response
    // count stays at the 1 left by the 200.
    for (int bad : {99, 700}) {
        try {
            options->reply(bad);
            FAIL();
        } catch (const SipTypeError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid status_code: " + std::to_string(bad));
        }
    }
    EXPECT_EQ(transaction->responses.size(), 1u);
}

TEST_F(ReplyTest, StatelessReplyIsByteExact) {
    auto message = receive(request("MESSAGE", 2, true));
    // The stateless reply bypasses the transaction and goes straight to the transport. It copies
    // both Via lines in order and keeps the existing To tag, but writes no Record-Route or
    // Supported line.
    message->reply_sl(404);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0],
              "SIP/2.0 404 Not Found\r\n"
              "Via: SIP/2.0/WSS edge1.example.net;branch=z9hG4bKa1\r\n"
              "Via: SIP/2.0/TCP core.example.net;branch=z9hG4bKb2\r\n"
              "To: <sip:bob@example.com>;tag=totag1\r\n"
              "From: \"Alice\" <sip:alice@example.com>;tag=fromtag1\r\n"
              "Call-ID: call-1@example.com\r\n"
              "CSeq: 7 MESSAGE\r\n"
              "Content-Length: 0\r\n"
              "\r\n");
    EXPECT_THROW(message->reply_sl(1000), SipTypeError);
    EXPECT_EQ(transport.sent.size(), 1u);
}

}  // namespace
}  // namespace vennari::sip::test
