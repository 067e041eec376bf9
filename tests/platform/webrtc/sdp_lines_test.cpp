// Line edits the peer connection makes between the media engine's descriptions and the wire.
#include <gtest/gtest.h>

#include "platform/webrtc/sdp_lines.h"

namespace vennari::webrtc {
namespace {

// Every line ends in CRLF, the last one too, so that a parsed copy can be compared with it byte
// for byte. The video section has no candidate or setup line, and its direction differs from the
// audio's.
const char* kOffer =
    "v=0\r\n"
    "o=- 1 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE audio0 video1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=setup:actpass\r\n"
    "a=ice-ufrag:abcd\r\n"
    "a=mid:audio0\r\n"
    "a=sendrecv\r\n"
    "a=candidate:1 1 UDP 2015363327 192.168.1.20 50000 typ host\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:video1\r\n"
    "a=recvonly\r\n";

TEST(SdpLines, ParsesSectionsAndWritesThemBackUnchanged) {
    SdpText sdp = SdpText::parse(kOffer);
    ASSERT_EQ(sdp.media.size(), 2u);
    EXPECT_EQ(sdp.media[0].kind(), "audio");
    EXPECT_EQ(sdp.media[1].kind(), "video");
    // The session part has no m= line to take a kind from, so its kind is empty.
    EXPECT_EQ(sdp.session.kind(), "");
    EXPECT_EQ(sdp.str(), kOffer);
    // LF-only input is accepted and written with CRLF.
    std::string lf = kOffer;
    // Erasing one character at the match removes the CR and leaves the LF; the loop ends when no
    // CRLF is found.
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.erase(at, 1);
    EXPECT_EQ(SdpText::parse(lf).str(), kOffer);
}

TEST(SdpLines, ReadsAndEditsAttributes) {
    SdpText sdp = SdpText::parse(kOffer);
    auto& audio = sdp.media[0];
    EXPECT_EQ(audio.attribute("mid"), "audio0");
    EXPECT_EQ(audio.attribute("ice-ufrag"), "abcd");
    EXPECT_EQ(audio.attribute("ice"), std::nullopt);  // a prefix of a name is not the name
    EXPECT_EQ(audio.attributes("candidate").size(), 1u);
    audio.setAttribute("setup", "active");
    EXPECT_EQ(audio.attribute("setup"), "active");
    // Passing nullopt as the value writes a bare flag line. It reads back as an empty string,
    // which keeps it distinct from an absent attribute, read as nullopt.
    audio.setAttribute("end-of-candidates", std::nullopt);
    EXPECT_EQ(audio.attribute("end-of-candidates"), "");
    audio.removeAttributes("candidate");
    EXPECT_TRUE(audio.attributes("candidate").empty());
}

TEST(SdpLines, DirectionPortAndAddress) {
    SdpText sdp = SdpText::parse(kOffer);
    auto& audio = sdp.media[0];
    EXPECT_EQ(audio.direction(), "sendrecv");
    EXPECT_EQ(sdp.media[1].direction(), "recvonly");
    audio.setDirection("inactive");
    EXPECT_EQ(audio.direction(), "inactive");
    EXPECT_EQ(audio.port(), 9);
    audio.setPort(50000);
    // Only the port field changes; the protocol and the format list after it must survive the
    // edit.
    EXPECT_EQ(audio.lines.front(), "m=audio 50000 UDP/TLS/RTP/SAVPF 111");
    audio.setConnectionAddress("192.168.1.20");
    // The existing c= line is rewritten where it stands, directly after the m= line, and no second
    // one is added.
    EXPECT_EQ(audio.lines[1], "c=IN IP4 192.168.1.20");
    // The address family in the line follows the form of the address, so IP4 becomes IP6 without
    // the caller saying so.
    audio.setConnectionAddress("2001:db8::1");
    EXPECT_EQ(audio.lines[1], "c=IN IP6 2001:db8::1");
    // A section without a direction line is sendrecv; setting one appends it.
    SdpSection bare{{"m=audio 0 RTP/AVP 0"}};
    EXPECT_EQ(bare.direction(), "sendrecv");
    bare.setDirection("sendonly");
    EXPECT_EQ(bare.lines.back(), "a=sendonly");
    EXPECT_EQ(bare.port(), 0);
}

TEST(SdpLines, ParsesCandidates) {
    auto c = parseCandidate("candidate:1 1 UDP 2015363327 192.168.1.20 50000 typ host");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->address, "192.168.1.20");
    EXPECT_EQ(c->port, 50000);
    EXPECT_EQ(c->component, 1);
    // The same parser takes the attribute line with its "a=" and the bare "candidate:" form above.
    auto relay = parseCandidate(
        "a=candidate:2 2 UDP 16777215 127.0.0.1 49999 typ relay raddr 0.0.0.0 rport 0");
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->component, 2);
    // Three ways to be refused: cut off before the address, a component that is not a number, and
    // a line that is no candidate at all.
    EXPECT_FALSE(parseCandidate("candidate:1 1 UDP"));
    EXPECT_FALSE(parseCandidate("candidate:1 x UDP 1 1.2.3.4 5 typ host"));
    EXPECT_FALSE(parseCandidate("a=mid:0"));
}

TEST(SdpLines, DirectionAlgebra) {
    struct Case {
        const char* a;
        const char* b;
        const char* both;
    };
    // Both arguments are seen from the same side: sending survives only if both send, receiving
    // only if both receive. So sendonly with recvonly leaves inactive, and a peer's direction has
    // to be reversed before it is intersected with ours.
    for (auto c :
         {Case{"sendrecv", "sendrecv", "sendrecv"}, Case{"sendrecv", "recvonly", "recvonly"},
          Case{"sendonly", "recvonly", "inactive"}, Case{"sendonly", "sendrecv", "sendonly"},
          Case{"inactive", "sendrecv", "inactive"}})
        EXPECT_EQ(intersectDirections(c.a, c.b), c.both) << c.a << " " << c.b;
    // Reversing swaps the two one-way directions; inactive looks the same from both ends.
    EXPECT_EQ(reverseDirection("sendonly"), "recvonly");
    EXPECT_EQ(reverseDirection("recvonly"), "sendonly");
    EXPECT_EQ(reverseDirection("inactive"), "inactive");
    EXPECT_TRUE(directionSends("sendonly"));
    EXPECT_FALSE(directionReceives("sendonly"));
}

}  // namespace
}  // namespace vennari::webrtc
