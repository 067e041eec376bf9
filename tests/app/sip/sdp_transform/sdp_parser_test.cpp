/*
 * Checks what the parser makes of session descriptions given as text: which key each line lands
 * under, whether a value becomes a number or stays text, and what happens to lines it cannot read.
 * Most tests go through parseLogged, which returns the parsed map as ordered JSON together with
 * the console messages, and media0 narrows that to the first media section. Many expectations
 * compare dumped JSON, so key order and value types count as well as content. The last tests cover
 * input that is not UTF-8, a parse started from within another parse's console callback, and
 * leftovers between successive calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sip/sdp_transform/parser.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

using Json = nlohmann::ordered_json;

using test::sameValue;

struct Parsed {
    Json map;
    std::vector<std::string> console;
};

// The sink copies each message into a string, because it is handed only a view and the messages
// are read after the parse has ended.
Parsed parseLogged(const std::string& text) {
    Parsed p;
    const ConsoleSink sink = [&](std::string_view line) { p.console.emplace_back(line); };
    p.map = parse(text, sink).toJson();
    return p;
}

// Puts the given lines after a version line and a minimal m= line, so they belong to the first
// section. Each line must bring its own line end. The section is returned by value; a reference
// would point into the temporary parse result.
Json media0(const std::string& lines) {
    return parseLogged("v=0\r\nm=audio 9 RTP/AVP 0\r\n" + lines).map["media"][0];
}

TEST(SdpParser, EmptyTextHoldsOnlyAnEmptyMediaList) {
    const Parsed p = parseLogged("");
    // The media key is present even without an m= line, so readers can loop over it without
    // looking for it first.
    EXPECT_EQ(p.map.dump(), R"({"media":[]})");
    EXPECT_TRUE(p.console.empty());
}

TEST(SdpParser, MediaLineOpensASectionWithEmptyRtpAndFmtpFirst) {
    const Json m = parseLogged("m=audio 5004 RTP/AVP 0 8\r\n").map["media"][0];
    EXPECT_EQ(
        m.dump(),
        R"({"rtp":[],"fmtp":[],"type":"audio","port":5004,"protocol":"RTP/AVP","payloads":"0 8"})");
    // A single payload number turns into an integer, whereas "0 8" above stays text, so code that
    // reads payloads must accept both. The text here also has no line end, and its last line still
    // counts.
    EXPECT_EQ(parseLogged("m=audio 5004 RTP/AVP 0").map["media"][0]["payloads"], Json(0));
    const Json noPayloads = parseLogged("m=audio 9 RTP/AVP").map["media"][0];
    // A missing payload list is stored as a key with null, not left out; the two checks together
    // tell these cases apart.
    ASSERT_TRUE(noPayloads.contains("payloads"));
    EXPECT_TRUE(noPayloads["payloads"].is_null());
}

// The section is opened before the value of the m= line is matched. The empty value is therefore
// recorded as invalid inside the new section, and the mid that follows lands there too instead of
// at session level.
TEST(SdpParser, MediaMapExistsEvenWhenItsLineDoesNotMatch) {
    const Parsed p = parseLogged("m=\r\na=mid:x\r\n");
    ASSERT_EQ(p.map["media"].size(), 1u);
    EXPECT_EQ(p.map["media"][0].dump(),
              R"({"rtp":[],"fmtp":[],"invalid":[{"value":""}],"mid":"x"})");
}

// One attribute line after an m= line, and what the media section then holds under `key`.
struct AttributeCase {
    // Written without a line end; the test adds it.
    const char* line;
    const char* key;
    // Compared as dumped text, so 20 and "20" are different results and the fields must appear in
    // this order.
    const char* expected;  // JSON of the value under key
};

class SdpAttribute : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(SdpAttribute, StoresItsFields) {
    const AttributeCase& c = GetParam();
    const Json m = media0(std::string(c.line) + "\r\n");
    // Stops the test when the key is missing, because reading an absent key from a const JSON
    // object is undefined.
    ASSERT_TRUE(m.contains(c.key)) << m.dump();
    EXPECT_EQ(m[c.key].dump(), c.expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SdpAttribute,
    ::testing::Values(
        AttributeCase{"a=rtpmap:111 opus/48000/2", "rtp",
                      R"([{"payload":111,"codec":"opus","rate":48000,"encoding":2}])"},
        AttributeCase{"a=rtpmap:0 PCMU/8000", "rtp",
                      R"([{"payload":0,"codec":"PCMU","rate":8000,"encoding":null}])"},
        AttributeCase{"a=rtcp-fb:96 trr-int 100", "rtcpFbTrrInt",
                      R"([{"payload":96,"value":100}])"},
        AttributeCase{"a=rtcp-fb:* nack pli", "rtcpFb",
                      R"([{"payload":"*","type":"nack","subtype":"pli"}])"},
        AttributeCase{"a=rtcp-fb:96 goog-remb", "rtcpFb",
                      R"([{"payload":96,"type":"goog-remb","subtype":null}])"},
        AttributeCase{"a=rtcp-mux", "rtcpMux", R"("rtcp-mux")"},
        AttributeCase{"a=rtcp:9 IN IP4 0.0.0.0", "rtcp",
                      R"({"port":9,"netType":"IN","ipVer":4,"address":"0.0.0.0"})"},
        AttributeCase{"a=rtcp:9", "rtcp",
                      R"({"port":9,"netType":null,"ipVer":null,"address":null})"},
        AttributeCase{"a=msid-semantic: WMS *", "msidSemantic",
                      R"({"semantic":"WMS","token":"*"})"},
        AttributeCase{"a=ssrc-group:FID 1 2", "ssrcGroups",
                      R"([{"semantics":"FID","ssrcs":"1 2"}])"},
        AttributeCase{"a=ssrc:1 cname:a b", "ssrcs",
                      R"([{"id":1,"attribute":"cname","value":"a b"}])"},
        AttributeCase{"a=simulcast:send 1;2", "simulcast",
                      R"({"dir1":"send","list1":"1;2","dir2":null,"list2":null})"},
        AttributeCase{"a=simulcast: send 1;2", "simulcast_03", R"({"value":"send 1;2"})"},
        AttributeCase{"a=ptime:20ms", "ptime", "20"}, AttributeCase{"a=ptime:", "ptime", R"("")"},
        AttributeCase{"a=framerate:30", "framerate", "30"},
        AttributeCase{"a=framerate:29.97", "framerate", R"("29.97")"},
        AttributeCase{"a=extmap:2/sendrecv urn:x cfg", "ext",
                      R"([{"value":2,"direction":"sendrecv","uri":"urn:x","config":"cfg"}])"},
        AttributeCase{"a=extmap:3 urn:y", "ext",
                      R"([{"value":3,"direction":null,"uri":"urn:y","config":null}])"},
        AttributeCase{"a=extmap-allow-mixed", "extmapAllowMixed",
                      R"([{"extmap-allow-mixed":"extmap-allow-mixed"}])"},
        AttributeCase{
            "a=candidate:1 1 udp 2122260223 192.0.2.2 54321 typ srflx raddr 10.0.0.1 "
            "rport 9 generation 0 network-id 1 network-cost 10",
            "candidates",
            R"([{"foundation":1,"component":1,"transport":"udp","priority":2122260223,)"
            R"("ip":"192.0.2.2","port":54321,"type":"srflx","raddr":"10.0.0.1","rport":9,)"
            R"("tcptype":null,"generation":0,"network-id":1,"network-cost":10}])"},
        AttributeCase{
            "a=imageattr:97 send [x=800,y=640] recv *", "imageattrs",
            R"([{"pt":97,"dir1":"send","attrs1":"[x=800,y=640]","dir2":"recv","attrs2":"*"}])"},
        AttributeCase{"a=sendonly", "direction", R"("sendonly")"},
        AttributeCase{"a=source-filter: incl IN IP4 239.5.2.31 10.1.15.5", "sourceFilter",
                      R"({"filterMode":"incl","netType":"IN","addressTypes":"IP4",)"
                      R"("destAddress":"239.5.2.31","srcList":"10.1.15.5"})"},
        AttributeCase{"a=sctp-port:5000", "sctpPort", "5000"},
        AttributeCase{"a=max-message-size:262144", "maxMessageSize", "262144"},
        AttributeCase{"a=x-custom:1", "invalid", R"([{"value":"x-custom:1"}])"}));

TEST(SdpParser, MediaIdsKeepTheirWrittenForm) {
    // A mid is an identifier: "01" must not turn into the number 1, which names another
    // section; a plain "1" is a number as before.
    EXPECT_EQ(media0("a=mid:01\r\n")["mid"], Json("01"));
    EXPECT_EQ(media0("a=mid:1\r\n")["mid"], Json(1));
    EXPECT_EQ(media0("a=mid:audio\r\n")["mid"], Json("audio"));
    const Json session = parseLogged("a=group:BUNDLE 0\r\n").map;
    // A group of one id follows the same number rule as the mid, so 0 here equals a mid of 0. Two
    // ids stay one text with a blank between them.
    EXPECT_EQ(session["groups"][0]["mids"], Json(0));
    EXPECT_EQ(parseLogged("a=group:BUNDLE 0 1\r\n").map["groups"][0]["mids"], Json("0 1"));
    EXPECT_EQ(parseLogged("a=group:BUNDLE 01\r\n").map["groups"][0]["mids"], Json("01"));
}

// A text becomes a number only if printing that number gives the same text again; otherwise
// writing the map would alter the description. "007" would come back as 7 and "-0" as 0, so both
// stay text. The upper edge is 9223372036854775807, the largest signed 64-bit value, and one more
// is already kept as text.
TEST(SdpParser, IntegerReadingKeepsEveryTextThatWouldNotWriteBackTheSame) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c :
         {Case{"42", "42"}, Case{"-7", "-7"}, Case{"0", "0"},
          Case{"9223372036854775807", "9223372036854775807"},
          Case{"9223372036854775808", R"("9223372036854775808")"},
          Case{"12345678901234567890", R"("12345678901234567890")"}, Case{"007", R"("007")"},
          Case{"+5", R"("+5")"}, Case{" 5", R"(" 5")"}, Case{"0x10", R"("0x10")"},
          Case{"-0", R"("-0")"}, Case{"", R"("")"}, Case{"29.97", R"("29.97")"}})
        EXPECT_EQ(toIntIfInt(c.text).toJson().dump(), c.expected) << c.text;
}

TEST(SdpParser, OriginSessionIdBecomesAnIntegerOnlyWithinSixtyFourBits) {
    // Twenty digits, above the signed 64-bit limit of about 9.22e18, so the id is kept digit for
    // digit. The nineteen-digit id below is under the limit and becomes a number.
    const Json big = parseLogged("o=- 12345678901234567890 1 IN IP4 1.2.3.4\r\n").map;
    EXPECT_EQ(big["origin"]["sessionId"], Json("12345678901234567890"));
    const Json fits = parseLogged("o=- 1234567890123456789 1 IN IP4 1.2.3.4\r\n").map;
    EXPECT_EQ(fits["origin"]["sessionId"], Json(1234567890123456789LL));
    EXPECT_EQ(fits["origin"]["ipVer"], Json(4));
}

// Lines before the first m= belong to the session and later ones to the section, which is why the
// two directions do not overwrite each other.
TEST(SdpParser, SessionLinesAndTheirPlaces) {
    const Parsed p = parseLogged(
        "v=0\r\ns=Team call\r\ni=Weekly sync\r\ni=Later one\r\na=sendonly\r\n"
        "c=IN IP4 1.1.1.1\r\nc=IN IP6 ::1\r\nb=AS:64\r\nb=X-YZ:5\r\n"
        "m=audio 9 RTP/AVP 0\r\na=recvonly\r\n");
    const Json& s = p.map;
    // The name's expression captures up to the first blank, so "call" is lost.
    EXPECT_EQ(s["name"], Json("Team"));
    EXPECT_EQ(s["description"], Json("Later one"));
    EXPECT_EQ(s["direction"], Json("sendonly"));
    // A repeated c= line replaces the earlier object as a whole, while b= lines collect in a list.
    EXPECT_EQ(s["connection"].dump(), R"({"version":6,"ip":"::1"})");
    EXPECT_EQ(s["bandwidth"].dump(), R"([{"type":"AS","limit":64}])");
    // This b= value does not match the bandwidth expression, so it is set aside as raw text and
    // adds nothing to the bandwidth list.
    EXPECT_EQ(s["invalid"].dump(), R"([{"value":"X-YZ:5"}])");
    EXPECT_EQ(s["media"][0]["direction"], Json("recvonly"));
    // Only the bandwidth line is recorded; "i=" lines are taken by their entry.
    EXPECT_EQ(s["invalid"].size(), 1u);
    // Order matters to anything that dumps the map: the version comes first and the media list
    // closes the session.
    EXPECT_EQ(s.items().begin().key(), "version");
    EXPECT_EQ((--s.end()).key(), "media");
}

// The two failures differ in what survives. A line whose type is not in the table is reported and
// leaves nothing in the map, whereas an unknown attribute is reported and its value kept under
// "invalid".
TEST(SdpParser, ConsoleLinesForUnknownTypesAndUnknownAttributes) {
    const Parsed unknownType = parseLogged("v=0\r\nk=secret\r\n");
    EXPECT_EQ(unknownType.console, std::vector<std::string>{"ERROR unknown grammer type k"});
    EXPECT_EQ(unknownType.map.dump(), R"({"version":0,"media":[]})");

    const Parsed unknownAttribute = parseLogged("a=x-custom:1\r\n");
    EXPECT_EQ(unknownAttribute.console, std::vector<std::string>{"trying to add null key"});
    EXPECT_EQ(unknownAttribute.map["invalid"].dump(), R"([{"value":"x-custom:1"}])");
}

TEST(SdpParser, LineEndsOfEveryKindParseAlike) {
    // The run of three line feeds adds two empty lines, which must leave no trace in the map
    // whichever line end is used.
    const std::string lf = "v=0\no=- 1 2 IN IP4 1.2.3.4\n\n\ns=-\nm=audio 9 RTP/AVP 0\na=mid:0\n";
    std::string cr = lf, crlf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The line feed form is the yardstick for the other two. The mid check at the end makes sure
    // the three results do not agree merely by being empty.
    const Json expected = parseLogged(lf).map;
    EXPECT_EQ(parseLogged(cr).map, expected);
    EXPECT_EQ(parseLogged(crlf).map, expected);
    EXPECT_EQ(expected["media"][0]["mid"], Json(0));
}

// A lone type letter reads as that line with an empty value. "a" before any section goes to the
// session's invalid list and "v" gives an empty version. "m" opens a section that records its own
// empty value, and the following "a=" adds a second one there, hence two entries.
TEST(SdpParser, ShortAndOddLinesNeverReadBeyondTheirEnd) {
    const Parsed p = parseLogged("a\r\nv\r\nm\r\na=\r\n \r\n");
    ASSERT_EQ(p.map["media"].size(), 1u);
    EXPECT_EQ(p.map["invalid"].dump(), R"([{"value":""}])");
    EXPECT_EQ(p.map["version"], Json(""));
    EXPECT_EQ(p.map["media"][0]["invalid"].dump(), R"([{"value":""},{"value":""}])");
    // The blank line is a line of type " ", which the table lacks.
    EXPECT_EQ(p.console.back(), "ERROR unknown grammer type  ");
}

TEST(SdpParser, BytesThatAreNotUtf8PassThroughUnchanged) {
    // The literal is split because a hex escape takes in every hex digit after it, so "\xfeabc"
    // would be read as one oversized escape. The closing 0xc3 starts a two-byte character that
    // never ends.
    const std::string value =
        "label:\xff\xfe"
        "abc\xc3";
    const Json m = media0("a=" + value + "\r\n");
    // Skips the six characters of "label:". The values are compared directly rather than as dumped
    // text, since dump() throws on invalid UTF-8 by default.
    EXPECT_EQ(m["label"], Json(value.substr(6)));
}

// The k= line makes the outer parse call its console after the version is stored and before its
// section opens, and the inner parse runs to its end at that point. State shared between the two
// calls would show up as a wrong mid or as leftover fields.
TEST(SdpParser, AConsoleThatParsesAgainGetsItsOwnResult) {
    const std::string outer = "v=0\r\nk=x\r\nm=audio 9 RTP/AVP 0\r\na=mid:outer\r\n";
    const std::string inner = "v=1\r\nm=video 7 RTP/AVP 96\r\na=mid:inner\r\na=x-y\r\n";
    Json innerMap;
    const ConsoleSink sink = [&](std::string_view) {
        // Runs the inner parse on the first message only. It gets a silent console, so its own
        // unknown attribute cannot call this sink again.
        if (innerMap.is_null())
            innerMap = parse(inner, silentConsole()).toJson();
    };
    const Json outerMap = parse(outer, sink).toJson();
    // Both results must equal those of undisturbed parses of the same texts.
    EXPECT_EQ(outerMap, parse(outer, silentConsole()).toJson());
    EXPECT_EQ(innerMap, parse(inner, silentConsole()).toJson());
    EXPECT_EQ(outerMap["media"][0]["mid"], Json("outer"));
    EXPECT_EQ(innerMap["media"][0]["mid"], Json("inner"));
}

TEST(SdpParser, NothingOfAnEarlierTextStaysInALaterOne) {
    // A candidate with every optional part, then one without: the later one's are null. Long
    // texts (more lines than a thread keeps between calls) come between.
    const std::string many = [] {
        std::string text = "v=0\r\nm=audio 9 RTP/AVP 0\r\n";
        // The 600 candidates, each with all optional parts filled in, leave as much behind as
        // possible for a later parse to pick up by mistake.
        for (int i = 0; i < 600; ++i)
            text +=
                "a=candidate:1 1 udp 5 1.2.3.4 9 typ srflx raddr 1.1.1.1 rport 7 tcptype "
                "active generation 0 network-id 3 network-cost 10\r\n";
        return text;
    }();
    const std::string full =
        "m=audio 9 RTP/AVP 0\r\na=candidate:1 1 udp 5 1.2.3.4 9 typ srflx "
        "raddr 1.1.1.1 rport 7 tcptype active generation 0 network-id 3 "
        "network-cost 10\r\n";
    const std::string bare = "m=audio 9 RTP/AVP 0\r\na=candidate:2 1 udp 6 5.6.7.8 10 typ host\r\n";
    // The bare text is parsed once straight after the long one and once after the short full one,
    // so leftovers of either size would be noticed.
    for (const std::string* text : {&full, &many, &bare, &many, &full, &bare}) {
        const Json m = parseLogged(*text).map["media"][0];
        // The last candidate is the one checked. In the long text it is number 600, so late
        // entries are covered as well.
        const Json& c = m["candidates"].back();
        // The pointers refer to the strings above, so comparing addresses is enough to know which
        // text is in turn.
        const bool isBare = text == &bare;
        EXPECT_EQ(m["candidates"].size(), text == &many ? 600u : 1u);
        EXPECT_EQ(c["type"], Json(isBare ? "host" : "srflx"));
        // The keys must exist in both cases, with null marking the absent parts; c is const, and
        // looking up a missing key in it would be undefined.
        for (const char* optional : {"raddr", "rport", "tcptype", "generation", "network-id"})
            EXPECT_EQ(c[optional].is_null(), isBare) << optional;
    }
}

}  // namespace
}  // namespace vennari::sdp_transform
