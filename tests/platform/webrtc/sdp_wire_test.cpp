// The rewriting between webrtcbin's descriptions and the wire: what a peer's text becomes for
// webrtcbin, what webrtcbin's text becomes for the peer, and the candidates of our own.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/webrtc/sdp_wire.h"

namespace vennari::webrtc::wire {
namespace {

// Ends each line with CRLF, the last included, so the expected texts compare byte for byte with
// what the functions return.
std::string sdp(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

// One text read by fromWire and all it should yield. `remote` tells a peer's text from our own
// given back, and `offer` an offer from an answer; both change what is removed and what is
// recorded.
struct FromWireCase {
    const char* name;
    std::string wire;
    bool remote;
    bool offer;
    // In these cases the second value holds the mids webrtcbin uses, and the third the DTLS role
    // already negotiated, if there is one.
    Incoming session;
    std::string expected;
    // The directions as the wire had them. The text for webrtcbin says sendrecv in every case, so
    // this is where the real direction is kept.
    std::vector<std::string> directions;
    // Sections taken out of a peer's offer, with their place in it, so that the answer can put
    // them back at the same index.
    std::vector<Rejected> rejected;
    // What the answer must respect about the peer: whether it writes mids, its telephone-event
    // format and its Opus payload type. It stays empty for our own text.
    std::vector<PeerSection> peer;
};

TEST(SdpWire, ReadsTextsFromTheWireForWebrtcbin) {
    // In the first case, formats 110 and 126 leave the m= line together with their rtpmap and fmtp
    // lines, and the event kept for the peer is 110, at Opus's 48000 clock, rather than 126 at
    // 8000. In the second, our role is active, so the peer's actpass is read as passive. In the
    // third, the port 0 video disappears without a rejected entry, since only an offer needs an
    // answer to it. In the last, stereo=1 stays because the text is ours.
    const FromWireCase cases[] = {
        {"a browser's offer: events and Opus's channel hints out, its video rejected",
         sdp({"v=0", "o=- 1 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0 1",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111 110 126", "c=IN IP4 0.0.0.0", "a=mid:0",
              "a=sendonly", "a=rtpmap:111 opus/48000/2",
              "a=fmtp:111 minptime=10;stereo=1; sprop-stereo=1;useinbandfec=1",
              "a=rtpmap:110 telephone-event/48000", "a=fmtp:110 0-15",
              "a=rtpmap:126 telephone-event/8000", "m=video 9 UDP/TLS/RTP/SAVPF 96",
              "c=IN IP4 0.0.0.0", "a=mid:1", "a=rtpmap:96 VP8/90000"}),
         true,
         true,
         {1, {"0"}, std::nullopt},
         sdp({"v=0", "o=- 1 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=mid:0", "a=sendrecv",
              "a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10;useinbandfec=1"}),
         {"sendonly"},
         {{1, {"m=video 0 UDP/TLS/RTP/SAVPF 96", "c=IN IP4 0.0.0.0", "a=mid:1", "a=inactive"}}},
         {{true, EventFormat{110, 48000}, 111}}},
        {"a phone's re-offer without mids: named and bundled as webrtcbin knows them, the "
         "negotiated DTLS role kept",
         sdp({"v=0", "o=phone 5 5 IN IP4 192.0.2.10", "s=call", "c=IN IP4 192.0.2.10", "t=0 0",
              "m=audio 4000 RTP/SAVPF 0 111 101", "a=rtpmap:0 PCMU/8000",
              "a=rtpmap:111 OPUS/48000/2", "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-16",
              "a=setup:actpass"}),
         true,
         true,
         {1, {"0"}, "active"},
         sdp({"v=0", "o=phone 5 5 IN IP4 192.0.2.10", "s=call", "c=IN IP4 192.0.2.10", "t=0 0",
              "a=group:BUNDLE 0", "m=audio 4000 RTP/SAVPF 0 111", "a=rtpmap:0 PCMU/8000",
              "a=rtpmap:111 OPUS/48000/2", "a=setup:passive", "a=sendrecv", "a=mid:0"}),
         {"sendrecv"},
         {},
         {{false, EventFormat{101, 8000}, 111}}},
        {"a remote answer: its closed section left out, the events it cannot send ignored",
         sdp({"v=0", "o=- 2 1 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE a v",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111 97", "a=mid:a", "a=recvonly",
              "a=rtpmap:111 opus/48000/2", "a=rtpmap:97 telephone-event/16000",
              "m=video 0 UDP/TLS/RTP/SAVPF 96", "a=mid:v"}),
         true,
         false,
         {1, {"0"}, std::nullopt},
         sdp({"v=0", "o=- 2 1 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=sendrecv",
              "a=rtpmap:111 opus/48000/2"}),
         {"recvonly"},
         {},
         {{true, std::nullopt, 111}}},
        {"our own text given back: candidates out, mids to webrtcbin's, hints kept",
         sdp({"v=0", "o=- 1 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE audio",
              "m=audio 50000 UDP/TLS/RTP/SAVPF 111 101", "c=IN IP4 192.0.2.1", "a=mid:audio",
              "a=recvonly", "a=rtpmap:111 opus/48000/2", "a=fmtp:111 stereo=1",
              "a=rtpmap:101 telephone-event/48000",
              "a=candidate:1 1 UDP 2015363327 192.0.2.1 50000 typ host", "a=end-of-candidates"}),
         false,
         true,
         {1, {"0"}, std::nullopt},
         sdp({"v=0", "o=- 1 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0",
              "m=audio 50000 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 192.0.2.1", "a=mid:0", "a=sendrecv",
              "a=rtpmap:111 opus/48000/2", "a=fmtp:111 stereo=1"}),
         {"recvonly"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = fromWire(c.wire, c.remote, c.offer, c.session);
        // The whole text is compared, so the order of the lines counts as well as their content.
        EXPECT_EQ(read.text, c.expected);
        EXPECT_EQ(read.directions, c.directions);
        // The sizes must match before the loop indexes both lists; a mismatch ends the test here,
        // and the cases after it do not run.
        ASSERT_EQ(read.rejected.size(), c.rejected.size());
        for (size_t i = 0; i < c.rejected.size(); ++i) {
            EXPECT_EQ(read.rejected[i].wireIndex, c.rejected[i].wireIndex);
            EXPECT_EQ(read.rejected[i].lines, c.rejected[i].lines);
        }
        ASSERT_EQ(read.peer.size(), c.peer.size());
        for (size_t i = 0; i < c.peer.size(); ++i) {
            // A peer that wrote no mid, like the phone, gets an answer without one; toWire is
            // given the same flag in its own cases.
            EXPECT_EQ(read.peer[i].writesMid, c.peer[i].writesMid);
            EXPECT_EQ(read.peer[i].event, c.peer[i].event);
            EXPECT_EQ(read.peer[i].opusPt, c.peer[i].opusPt);
        }
    }
}

// One description from webrtcbin and the text the peer should get. `offer` matters because an
// offer announces our own event formats, while an answer may only repeat what the peer offered.
struct ToWireCase {
    const char* name;
    std::string webrtc;
    bool offer;
    // The cases fill this in order: for each section its mid, our direction, whether the mid is
    // written and the event format; then the directions the peer offered, the DTLS role to write,
    // the rejected sections to put back and, last, a fingerprint to use instead of webrtcbin's.
    Outgoing session;
    std::string expected;
};

TEST(SdpWire, WritesWebrtcbinsTextsForTheWire) {
    // In the offer, no event format is set, so both clocks are announced on free numbers: 101 for
    // 48000 and 102 for 8000. In the answer to the phone, its sendonly reversed is recvonly, and
    // with our sendrecv that leaves recvonly; the BUNDLE line goes along with the mid it would
    // name, and the rejected video returns at index 1. In the third case the answer has no event
    // format to repeat, so none is added, and the second section, which has no entry, passes
    // unchanged.
    const ToWireCase cases[] = {
        {"an offer on hold: our direction, the session's mid, events at both clocks, the "
         "negotiated role",
         sdp({"v=0", "o=- 7 2 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE audio0",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=setup:actpass",
              "a=mid:audio0", "a=sendrecv", "a=rtpmap:111 OPUS/48000/2",
              "a=fmtp:111 sprop-stereo=0"}),
         true,
         {{{"0", "sendonly", true, std::nullopt}}, {}, "passive", {}},
         sdp({"v=0", "o=- 7 2 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111 101 102", "c=IN IP4 0.0.0.0", "a=setup:passive",
              "a=mid:0", "a=sendonly", "a=rtpmap:111 OPUS/48000/2", "a=fmtp:111 sprop-stereo=0",
              "a=rtpmap:101 telephone-event/48000", "a=fmtp:101 0-15",
              "a=rtpmap:102 telephone-event/8000", "a=fmtp:102 0-15"})},
        {"an answer to a phone: its direction reversed, its event number, no mid, its video "
         "back in place rejected",
         sdp({"v=0", "o=- 8 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=group:BUNDLE 0",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=setup:active", "a=mid:0",
              "a=sendrecv", "a=rtpmap:111 OPUS/48000/2"}),
         false,
         {{{"0", "sendrecv", false, EventFormat{101, 8000}}},
          {"sendonly"},
          std::nullopt,
          {{1, {"m=video 0 RTP/AVP 96", "c=IN IP4 0.0.0.0", "a=inactive"}}}},
         sdp({"v=0", "o=- 8 0 IN IP4 0.0.0.0", "s=-", "t=0 0",
              "m=audio 9 UDP/TLS/RTP/SAVPF 111 101", "c=IN IP4 0.0.0.0", "a=setup:active",
              "a=recvonly", "a=rtpmap:111 OPUS/48000/2", "a=rtpmap:101 telephone-event/8000",
              "a=fmtp:101 0-15", "m=video 0 RTP/AVP 96", "c=IN IP4 0.0.0.0", "a=inactive"})},
        {"an answer to a peer that offered no events, and a section no transceiver has",
         sdp({"v=0", "o=- 9 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "m=audio 9 RTP/SAVPF 111", "a=mid:0",
              "a=sendrecv", "m=audio 9 RTP/SAVPF 111", "a=mid:1", "a=sendrecv"}),
         false,
         {{{"0", "recvonly", true, std::nullopt}}, {"sendrecv"}, std::nullopt, {}},
         sdp({"v=0", "o=- 9 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "m=audio 9 RTP/SAVPF 111", "a=mid:0",
              "a=recvonly", "m=audio 9 RTP/SAVPF 111", "a=mid:1", "a=sendrecv"})},
        {"a restarted transport's answer: its own certificate's fingerprint wherever webrtcbin "
         "named one, and nowhere else",
         sdp({"v=0", "o=- 10 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=fingerprint:sha-256 AA:BB",
              "m=audio 9 RTP/SAVPF 111", "a=fingerprint:sha-256 AA:BB", "a=mid:0", "a=sendrecv",
              "m=audio 9 RTP/SAVPF 111", "a=mid:1", "a=sendrecv"}),
         false,
         {{{"0", "sendrecv", true, std::nullopt}},
          {"sendrecv"},
          std::nullopt,
          {},
          "sha-256 01:02:03"},
         sdp({"v=0", "o=- 10 0 IN IP4 0.0.0.0", "s=-", "t=0 0", "a=fingerprint:sha-256 01:02:03",
              "m=audio 9 RTP/SAVPF 111", "a=fingerprint:sha-256 01:02:03", "a=mid:0", "a=sendrecv",
              "m=audio 9 RTP/SAVPF 111", "a=mid:1", "a=sendrecv"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWire(c.webrtc, c.offer, c.session), c.expected);
    }
}

TEST(SdpWire, PutsCandidatesAndTheDefaultAddressInOurText) {
    const std::string bare =
        sdp({"v=0", "o=- 1 0 IN IP4 0.0.0.0", "s=-", "c=IN IP4 0.0.0.0", "t=0 0",
             "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=mid:0"});
    // Keyed by the index of the m= line. Component 2 comes first on purpose: taking the first
    // candidate as the default would give port 50001 instead of 50000.
    const std::map<unsigned, std::vector<std::string>> bundled{
        {0,
         {"candidate:2 2 UDP 2015363326 192.0.2.7 50001 typ host",
          "candidate:1 1 UDP 2015363327 192.0.2.7 50000 typ host"}}};
    // The candidates gathered on the first mline; the default address is component 1's.
    EXPECT_EQ(withCandidates(bare, bundled),
              sdp({"v=0", "o=- 1 0 IN IP4 0.0.0.0", "s=-", "c=IN IP4 192.0.2.7", "t=0 0",
                   "m=audio 50000 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 192.0.2.7", "a=mid:0",
                   "a=candidate:2 2 UDP 2015363326 192.0.2.7 50001 typ host",
                   "a=candidate:1 1 UDP 2015363327 192.0.2.7 50000 typ host"}));
    // Candidates the text carries already stay the only ones; an IPv6 address is written so.
    const std::string written = sdp({"v=0", "s=-", "t=0 0", "m=audio 9 RTP/AVP 111",
                                     "a=candidate:1 1 udp 1 2001:db8::5 40000 typ host"});
    // Port 40000 and the address come from the text's own candidate, not from the gathered ones.
    // The section had no c= line, so one is added after the m= line, while the session part, which
    // had none either, is left alone.
    EXPECT_EQ(withCandidates(written, bundled),
              sdp({"v=0", "s=-", "t=0 0", "m=audio 40000 RTP/AVP 111", "c=IN IP6 2001:db8::5",
                   "a=candidate:1 1 udp 1 2001:db8::5 40000 typ host"}));
    // Nothing gathered yet: the text as it was.
    EXPECT_EQ(withCandidates(bare, {}), bare);
}

TEST(SdpWire, PicksFormatsAndMids) {
    SdpSection section{{"m=audio 9 RTP/AVP 111 101 96 200", "a=rtpmap:111 opus/48000/2",
                        "a=rtpmap:101 telephone-event/16000", "a=rtpmap:96 telephone-event/8000",
                        "a=rtpmap:200 telephone-event/48000", "a=rtpmap:98 telephone-event/48000"}};
    // 16 kHz is not sent; 200 is no payload type; 98 is not on the m= line.
    EXPECT_EQ(telephoneEvent(section), (EventFormat{96, 8000}));
    // Each match carries its payload type and the clock rate from its rtpmap line.
    EXPECT_EQ(formatsNamed(section, "opus"), (std::vector<EventFormat>{{111, 48000}}));
    // The search starts at 101, which the m= line already uses, so 102 is the first free number.
    EXPECT_EQ(freePayloadType(section), 102);

    // With 101 to 127 all in use, the search has to go on at 96, the start of the dynamic range.
    std::string all = "m=audio 9 RTP/AVP";
    for (int pt = 101; pt < 128; ++pt)
        all += " " + std::to_string(pt);
    EXPECT_EQ(freePayloadType(SdpSection{{all}}), 96);

    // The number must leave the m= line. After that no event format is usable: 101 has the wrong
    // clock, 200 is out of range and 98 is not listed.
    removeFormat(section, 96);
    EXPECT_EQ(section.lines.front(), "m=audio 9 RTP/AVP 111 101 200");
    EXPECT_EQ(telephoneEvent(section), std::nullopt);

    // Only hints: the fmtp line goes with them.
    SdpSection hinted{{"m=audio 9 RTP/AVP 109", "a=rtpmap:109 OPUS/48000/2",
                       "a=fmtp:109 stereo=1;sprop-stereo=1"}};
    // The codec name is matched whatever its case: this rtpmap says OPUS.
    dropOpusStereoHints(hinted);
    EXPECT_EQ(hinted.lines,
              (std::vector<std::string>{"m=audio 9 RTP/AVP 109", "a=rtpmap:109 OPUS/48000/2"}));

    // The mid is made from the section's index, and "a" is appended while it is taken: for index 1
    // both "1" and "1a" are in use, giving "1aa", while "2" is free at once.
    SdpText taken = SdpText::parse(sdp({"v=0", "m=audio 9 RTP/AVP 0", "a=mid:1",
                                        "m=audio 9 RTP/AVP 0", "m=audio 9 RTP/AVP 0", "a=mid:1a"}));
    EXPECT_EQ(freshMid(taken, 1), "1aa");
    EXPECT_EQ(freshMid(taken, 2), "2");
}

TEST(SdpWire, NamesTheSectionsOfAnOfferForWebrtcbin) {
    // Four open audio sections and a closed one: one with its own mid, one webrtcbin already
    // knows, one only the session named, one nobody named ("2" is taken by the first).
    const SdpText offer = SdpText::parse(
        sdp({"v=0", "m=audio 9 RTP/AVP 0", "a=mid:2", "m=audio 0 RTP/AVP 0", "a=mid:closed",
             "m=audio 9 RTP/AVP 0", "m=audio 9 RTP/AVP 0", "m=audio 9 RTP/AVP 0"}));
    // The lists are indexed by open sections, skipping the closed one, but a fresh mid is made
    // from the place in the whole offer. So "known", entry 1, goes to the third section and "s2",
    // entry 2, to the fourth, while the last, with nothing at entry 3, is named "4". "x" is
    // ignored because the first section has its own mid.
    EXPECT_EQ(offeredMids(offer, {"x", "known", "", ""}, {"s0", "s1", "s2"}),
              (std::vector<std::string>{"2", "known", "s2", "4"}));
    // With nothing known, the third section would be called "2" after its index, but the first has
    // that mid, so it becomes "2a".
    EXPECT_EQ(offeredMids(offer, {}, {}), (std::vector<std::string>{"2", "2a", "3", "4"}));
}

TEST(SdpWire, KeepsAndPinsTheDtlsRole) {
    // One section only, so the video in the other text has no counterpart here to take a role
    // from.
    const std::string ours = sdp({"v=0", "m=audio 9 RTP/AVP 0", "a=setup:actpass"});
    const std::string given =
        sdp({"v=0", "m=audio 9 RTP/AVP 0", "a=setup:active", "m=video 9 RTP/AVP 96",
             "a=setup:active", "m=audio 0 RTP/AVP 0"});
    // The audio gets back the actpass of our text in place of active; the video keeps active, and
    // the closed section is not given a setup line.
    EXPECT_EQ(keepSetup(given, ours),
              sdp({"v=0", "m=audio 9 RTP/AVP 0", "a=setup:actpass", "m=video 9 RTP/AVP 96",
                   "a=setup:active", "m=audio 0 RTP/AVP 0"}));
    // Open audio sections only.
    EXPECT_EQ(pinSetup(given, "passive"),
              sdp({"v=0", "m=audio 9 RTP/AVP 0", "a=setup:passive", "m=video 9 RTP/AVP 96",
                   "a=setup:active", "m=audio 0 RTP/AVP 0"}));
}

}  // namespace
}  // namespace vennari::webrtc::wire
