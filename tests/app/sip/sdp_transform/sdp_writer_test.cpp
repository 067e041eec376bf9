/*
 * Checks the written text by two routes: roundTrip parses a description and writes it back, and
 * mapOf builds a map from JSON when a test needs missing fields or wrong kinds. Writing also fills
 * defaults into the map it is given, so some tests look at the map afterwards. The last tests
 * repeat the round trip with values of many lengths, with very large descriptions and on several
 * threads, where bytes left over or mixed between calls would show.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

using Json = nlohmann::ordered_json;

// The result equals the input only if the text already has its v= and s= lines and follows the
// writer's order; otherwise defaults are added or lines move. The map is a named variable because
// write changes it.
std::string roundTrip(const std::string& text) {
    Value map = parse(text, silentConsole());
    return write(map);
}

Value mapOf(const char* json) {
    return Value::fromJson(Json::parse(json));
}

TEST(SdpWriter, FillsDefaultsIntoTheGivenMap) {
    Value map = mapOf(R"({"media":[{"type":"audio","port":9,"protocol":"RTP/AVP"}]})");
    // The m line ends in a space: the separator is written even though the payloads default is
    // empty.
    EXPECT_EQ(write(map), "v=0\r\ns= \r\nm=audio 9 RTP/AVP \r\n");
    EXPECT_EQ(map.get("version"), 0);
    EXPECT_EQ(map.get("name"), " ");
    EXPECT_EQ(map.get("media").items()[0].get("payloads"), "");
    Value emptyName = mapOf(R"({"name":"","media":[]})");
    // An empty name is treated like a missing one and written as a single space, so the s= line
    // has a value.
    EXPECT_EQ(write(emptyName), "v=0\r\ns= \r\n");
}

TEST(SdpWriter, SessionAttributesComeInTableOrder) {
    // The three attributes come back in the reverse of their input order, and the missing s= line
    // is filled in.
    EXPECT_EQ(
        roundTrip("v=0\r\na=group:BUNDLE 0\r\na=msid-semantic: WMS *\r\na=extmap-allow-mixed\r\n"),
        "v=0\r\ns= \r\na=extmap-allow-mixed\r\na=msid-semantic: WMS *\r\na=group:BUNDLE 0\r\n");
}

TEST(SdpWriter, OptionalChunksOfACandidateLeaveNoGap) {
    Value map = mapOf(R"({"media":[{"type":"audio","port":9,"protocol":"RTP/AVP","payloads":0,
        "candidates":[{"foundation":1,"component":1,"transport":"udp","priority":5,"ip":"1.2.3.4",
        "port":9,"type":"host","network-id":1,"network-cost":10}]}]})");
    // The map has no raddr, rport, tcptype or generation, so network-id must follow "typ host"
    // after exactly one space.
    EXPECT_NE(write(map).find(
                  "a=candidate:1 1 udp 5 1.2.3.4 9 typ host network-id 1 network-cost 10\r\n"),
              std::string::npos);
}

// Neighbouring lines mostly differ by one optional part, such as a=rtcp:9 with and without an
// address, so the format has to follow from the fields present. Spacing counts too:
// "simulcast:send" and "simulcast: send" must each come back as they were.
TEST(SdpWriter, FormatsChosenByTheRecord) {
    // Each line is read and written back unchanged.
    for (const char* line :
         {"a=rtpmap:0 PCMU",
          "a=rtpmap:0 PCMU/8000",
          "a=rtpmap:111 opus/48000/2",
          "a=rtcp:9",
          "a=rtcp:9 IN IP4 0.0.0.0",
          "a=rtcp-fb:96 nack",
          "a=rtcp-fb:96 nack pli",
          "a=rtcp-fb:* trr-int 100",
          "a=extmap:1 urn:a",
          "a=extmap:1/recvonly urn:a",
          "a=extmap:1 urn:a x",
          "a=extmap:1/sendonly urn:a x",
          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abc",
          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abc KDR=1",
          "a=candidate:a 1 tcp 5 1.2.3.4 9 typ host tcptype active",
          "a=candidate:a 1 udp 5 1.2.3.4 9 typ srflx raddr 10.0.0.1 rport 7 generation 0",
          "a=ssrc:1 cname:x",
          "a=ssrc:1 x",
          "a=sctpmap:5000 webrtc-datachannel",
          "a=sctpmap:5000 webrtc-datachannel 1024",
          "a=rid:1 send",
          "a=rid:1 send max-width=1280",
          "a=imageattr:* recv *",
          "a=imageattr:97 send [x=1,y=2] recv [x=3,y=4] [x=5,y=6]",
          "a=simulcast:send 1;2",
          "a=simulcast:send 1;2 recv 3",
          "a=simulcast: send 1;2",
          "a=source-filter: excl IN IP4 * 10.1.1.1 10.1.1.2",
          "a=x-custom:1 2"}) {
        // The frame already has v=, s= and m=, so no default is added, and with a single attribute
        // nothing can be reordered.
        const std::string text =
            std::string("v=0\r\ns=-\r\nm=video 9 RTP/AVP 96\r\n") + line + "\r\n";
        EXPECT_EQ(roundTrip(text), text) << line;
    }
}

TEST(SdpWriter, ValuesAreWrittenLiterallyNotAsTemplates) {
    // The values contain %s, %d and %v, which would be replaced or lost if a value were itself
    // read as a format.
    const std::string text = "v=0\r\ns=%s%d\r\ni=100%v done\r\n";
    EXPECT_EQ(roundTrip(text), text);
}

TEST(SdpWriter, MissingFieldsOfNestedMapsReadNullAndOfListElementsEmpty) {
    Value map = mapOf(R"({"origin":{"username":"-"},"timing":{"start":0},
        "bandwidth":[{"type":"AS"}],"media":[{"type":"audio"}]})");
    // Origin and timing are single maps, so their gaps read null; "IPnull" is the fixed IP
    // followed by a missing version. The bandwidth and media entries are list elements, so their
    // gaps are empty, which leaves "b=AS:" and three spaces after "m=audio".
    EXPECT_EQ(
        write(map),
        "v=0\r\no=- null null null IPnull null\r\ns= \r\nb=AS:\r\nt=0 null\r\nm=audio   \r\n");
}

TEST(SdpWriter, WritesAMapThatIsNotOfTheParsersShapeNeverSilently) {
    // The wrong kinds sit at different depths: the top level, media itself, a media item, an
    // attribute that should be a list, and an item of such a list.
    for (const char* bad : {R"([])", R"({"media":{}})", R"({"media":[1]})",
                            R"({"media":[],"candidates":{"a":1}})", R"({"media":[],"rtp":[1]})"}) {
        Value map = mapOf(bad);
        EXPECT_THROW(write(map), std::invalid_argument) << bad;
    }
    // Absent media is accepted, unlike media of the wrong kind.
    Value noMedia = Value::map();
    EXPECT_EQ(write(noMedia), "v=0\r\ns= \r\n");
}

TEST(SdpWriter, TypicalAudioOfferComesBackLineForLine) {
    const std::string offer =
        "v=0\r\n"
        "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
        "s=-\r\n"
        "t=0 0\r\n"
        "a=msid-semantic: WMS stream\r\n"
        "a=group:BUNDLE 0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "a=rtpmap:111 opus/48000/2\r\n"
        "a=rtpmap:0 PCMU/8000\r\n"
        "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
        "a=rtcp:9 IN IP4 0.0.0.0\r\n"
        "a=rtcp-fb:111 transport-cc\r\n"
        "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
        "a=setup:actpass\r\n"
        "a=mid:0\r\n"
        "a=msid:stream track\r\n"
        "a=sendrecv\r\n"
        "a=ice-ufrag:abcd\r\n"
        "a=ice-pwd:0123456789abcdef012345\r\n"
        "a=fingerprint:sha-256 AB:CD\r\n"
        "a=ssrc:1 cname:x\r\n"
        "a=rtcp-mux\r\n";
    // Holds only while the offer lists its lines in the writer's order, so a new line must go in
    // at its written place. The origin id is above 2^53 and would lose digits if it passed through
    // a double.
    EXPECT_EQ(roundTrip(offer), offer);
}

// Letters, so that no value reads as an integer, each byte telling where it came from.
std::string lettersOf(std::size_t size, char first) {
    std::string s;
    // The letters wrap after z: starting from 'n', i = 12 gives z, and i = 13 gives (13 + 13) % 26
    // = 0, an a. first must be a lowercase letter.
    for (std::size_t i = 0; i < size; ++i)
        s += static_cast<char>('a' + (first - 'a' + i) % 26);
    return s;
}

std::string offerWithCandidates(std::size_t count) {
    std::string text = "v=0\r\ns=-\r\nm=audio 9 RTP/AVP 0\r\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "a=candidate:" + std::to_string(i) + " 1 udp 2113937151 192.168.1." +
                std::to_string(i % 250) + " " + std::to_string(50000 + i % 10000) +
                " typ host generation 0\r\n";
    return text;
}

TEST(SdpWriter, ValuesOfEveryLengthComeBackWhole) {
    // Around the lengths the writer copies in one block and a string keeps inline.
    for (std::size_t size : {0u, 1u, 2u, 8u, 14u, 15u, 16u, 17u, 31u, 32u, 33u, 200u}) {
        const std::string a = lettersOf(size, 'a');
        const std::string b = lettersOf(size, 'n');
        // The name is one letter longer than size because an empty name would come back as a
        // space. The other values may be empty: size 0 gives "a=mid:" and "a=rtpmap:0 /8000".
        const std::string text = "v=0\r\ns=" + lettersOf(size + 1, 'c') + "\r\ni=" + a +
                                 "\r\nm=audio 9 RTP/AVP 0\r\na=mid:" + b + "\r\na=ice-pwd:" + a +
                                 "\r\na=rtpmap:0 " + b + "/8000\r\n";
        // Same lines, except that rtpmap is written ahead of mid and ice-pwd.
        const std::string expected = "v=0\r\ns=" + lettersOf(size + 1, 'c') + "\r\ni=" + a +
                                     "\r\nm=audio 9 RTP/AVP 0\r\na=rtpmap:0 " + b +
                                     "/8000\r\na=mid:" + b + "\r\na=ice-pwd:" + a + "\r\n";
        EXPECT_EQ(roundTrip(text), expected) << size;
    }
}

TEST(SdpWriter, LargeDescriptionsAndTheSmallOnesAfterThem) {
    // Past the first buffer, past what a thread keeps between calls, then small again.
    for (std::size_t count : {1u, 3u, 40u, 3000u, 2u, 3000u, 1u}) {
        const std::string text = offerWithCandidates(count);
        EXPECT_EQ(roundTrip(text), text) << count;
    }
}

TEST(SdpWriter, ThreadsWritingAtOnceEachGetTheirOwnText) {
    std::vector<std::string> texts;
    for (std::size_t count : {1u, 7u, 60u, 900u})
        texts.push_back(offerWithCandidates(count));
    // One counter per thread, sized before the threads start, so no two threads write to the same
    // element and no lock is needed.
    std::vector<int> mismatches(texts.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round)
                if (roundTrip(texts[t]) != texts[t])
                    ++mismatches[t];
        });
    }
    // The counters may be read only after every join; destroying a thread that is still joinable
    // would end the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(texts.size(), 0));
}

}  // namespace
}  // namespace vennari::sdp_transform
