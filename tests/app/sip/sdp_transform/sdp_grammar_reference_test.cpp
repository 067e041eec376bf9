// The line table's matchers against its regular expressions run by a real ECMAScript engine
// (Qt's JavaScript engine): the same captures, or the same failure, for every pattern on every
// value of every fixture line and on variants made with the blanks ECMAScript treats specially.
#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <set>
#include <string>
#include <vector>

#include "app/sip/sdp_transform/grammar.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

using Json = nlohmann::ordered_json;

using namespace test;

// One table entry that has an expression. The entry pointer borrows from the storage behind
// grammar(), so a Pattern is usable only as long as that table lives. The index counts from 0
// within its line type, while failure messages print it from 1.
struct Pattern {
    char type;
    std::size_t index;
    const GrammarEntry* entry;
};

// Collects the entries in table order and skips those with an empty expression, because there is
// nothing to hand to the reference engine for them. The order matters later: a position in this
// list is also the first index into the reference results.
std::vector<Pattern> patterns() {
    std::vector<Pattern> out;
    for (const GrammarType& t : grammar())
        for (std::size_t i = 0; i < t.entries.size(); ++i)
            if (!t.entries[i].reg.empty())
                out.push_back({t.type, i, &t.entries[i]});
    return out;
}

// Hand-written values for the corners of the expressions: backtracking, `$`, optional groups,
// and blanks that are white space to ECMAScript but not to the C library.
const char* const kEdgeValues[] = {
    "",
    " ",
    "simulcast:send 1;2recv 3",
    "simulcast:send 1;2 recv 3",
    "simulcast:send 1;2\xc2\xa0recv 3",
    "simulcast:send 1;2  recv 3",
    "simulcast:recv a~b,c;d-e_f",
    "simulcast:send 1;2 recv",
    "simulcast:send recv 3",
    "simulcast:   ",
    "simulcast: ",
    "simulcast:\t\t",
    "simulcast:\xc2\xa0\xc2\xa0",
    "simulcast: \xe2\x80\xa8",
    "simulcast: send 1",
    "imageattr:97 send [x=1][y=2] recv *",
    "imageattr:97 send [] recv *",
    "imageattr:97 send []] x",
    "imageattr:* recv [a]b [c] send [d]",
    "imageattr:97\tsend\t[x]\t[y]\trecv\t*",
    "imageattr:97 send [x] [ y]",
    "imageattr:97 send *  recv [a] [b]c",
    "imageattr:12a send *",
    "imageattr:97 send [x]\xc2\xa0[y]",
    "framerate:30",
    "framerate:30 ",
    "framerate:29.97fps",
    "framerate:29.",
    "framerate:.5",
    "sctp-port:5000",
    "sctp-port:5000 ",
    "max-message-size:1x",
    "extmap:1/sendrecv-x uri",
    "extmap:1/ uri",
    "extmap:1/recvonly uri cfg more",
    "extmap:x uri",
    "extmap:12/a",
    "rtpmap:96 VP8 / 90000 / 2",
    "rtpmap:96 VP8/\t/x",
    "rtpmap:96 a.b-c/9000/",
    "rtpmap:96 opus/48000\xc2\xa0/2",
    "rtcp-fb:* trr-int 5",
    "rtcp-fb:*trr-int 5",
    "rtcp-fb:12 a-b_c d-e",
    "rtcp:9 IN IP4",
    "rtcp:9 IN IPx 1",
    "candidate:1 1 udp 1 h 9 typ host raddr x rport",
    "candidate:1 1 udp 1 h 9 typ host tcptype passive network-cost 5 generation 1",
    "candidate:1 1 udp 1 h 9 typ host\xc2\xa0generation 0",
    "msid-semantic:\xc2\xa0WMS x",
    "msid-semantic:\tWMS  x",
    "msid-semantic: ",
    "group:BUNDLE",
    "group: 0 1",
    "ssrc:1 a-b_c:d",
    "ssrc:1",
    "ssrc-group:!#$%&'*+-.x y",
    "source-filter:   excl IN * x y z",
    "source-filter: incl IN IP5 x y",
    "label:",
    "label:\xe2\x80\xa8x",
    "label:x\xe2\x80\xa9y",
    "mid:a\u00a0b",
    "mid:\xef\xbb\xbfx",
    "rid:1 send",
    "rid:1 send ",
    "rid:a_b recv x | y\tz",
    "fmtp:96 a=b;c=d | e\tf",
    "crypto:1 A_B inline:x y z",
    "sctpmap:5000/x webrtc 1024 9",
    "IN IP4 1.2.3.4",
    "IN IP44 x",
    "TIAS:5",
    "TIASx:5",
    "AS:",
    "audio 9 RTP/AVP",
    "audio 9 RTP/AVP ",
    "audio 9 RTP.AVP 0",
    "- 1 2 IN IP4 x",
    "- 1 2 IN IP x",
    "0 0",
    "sendrecvx",
    "rtcp-mux",
    "rtcp-mux-only",
    "rtcp-mux ",
    "ice-lite",
    "end-of-candidates ",
    "bundle-only",
    "extmap-allow-mixed yes",
    "x-google-flag:conference\xe3\x80\x80x",
    "\xe2\x80\xa8",
    "ptime:\xef\xbc\x92",
};

// Variants of a value with the blanks replaced or added, and cut short.
void addVariants(const std::string& v, std::set<std::string>& out) {
    // The set absorbs duplicates, so variants that coincide, or that many fixture lines share, are
    // tried once.
    out.insert(v);
    const std::size_t blank = v.find(' ');
    if (blank != std::string::npos) {
        // Only the first blank is swapped, so "rtcp:9 IN IP4" becomes "rtcp:9\tIN IP4" and keeps
        // its second blank. The two-space form shows whether an expression accepts a run of blanks
        // or exactly one.
        for (const char* replacement : {"\t", "\xc2\xa0", "\xe2\x80\xa8", "\xef\xbb\xbf", "  "}) {
            std::string w = v;
            w.replace(blank, 1, replacement);
            out.insert(w);
        }
    }
    // A blank at the end tells expressions anchored with `$` from those that ignore what follows,
    // and shows whether a greedy last group takes the blank in.
    out.insert(v + " ");
    out.insert(v + "\xc2\xa0");
    // Half a value usually stops inside a field or before an optional group: "rtcp:9 IN IP4" has
    // 13 bytes and is cut to "rtcp:9". Values of three bytes or fewer are left whole.
    if (v.size() > 3)
        out.insert(v.substr(0, v.size() / 2));
}

// Merges the hand-written corner cases with the lines of all fixture folders. The result is sorted
// and free of duplicates, and each value is later tried against every pattern, whatever line type
// it came from.
std::vector<std::string> values() {
    std::set<std::string> unique;
    for (const char* v : kEdgeValues)
        addVariants(v, unique);
    for (const char* folder :
         {"captured", "rfc4317", "rfc8866", "jsep-rfc8829", "browser", "fixtures"}) {
        for (const std::string& name : fixturesUnder(folder)) {
            for (const std::string& line : linesOf(fixture(name))) {
                // substr(2) throws when the line is shorter than two characters; a line of exactly
                // two, such as "a=", passes and contributes the empty value.
                if (line.size() < 2)
                    continue;
                // Drops the type letter and the equals sign, since the expressions see only the
                // value: "a=mid:0" is stored as "mid:0".
                addVariants(line.substr(2), unique);
            }
        }
    }
    return {unique.begin(), unique.end()};
}

// What the ECMAScript engine gives: per pattern, per value, null or the list of captures.
Json referenceResults(const std::vector<Pattern>& ps, const std::vector<std::string>& vs) {
    QJSEngine engine;
    QJSValue patternList = engine.newArray(static_cast<uint>(ps.size()));
    for (std::size_t i = 0; i < ps.size(); ++i)
        patternList.setProperty(static_cast<quint32>(i),
                                QString::fromUtf8(ps[i].entry->reg.data(),
                                                  static_cast<qsizetype>(ps[i].entry->reg.size())));
    // The values are decoded from UTF-8 here, so a blank of two or three bytes reaches the engine
    // as the single character its white space class knows.
    QJSValue valueList = engine.newArray(static_cast<uint>(vs.size()));
    for (std::size_t i = 0; i < vs.size(); ++i)
        valueList.setProperty(static_cast<quint32>(i), QString::fromStdString(vs[i]));
    // Each expression is compiled once and run over all values, and the whole table crosses back
    // as one JSON text. slice(1) drops the full match and keeps the groups. A group that took no
    // part becomes null, while one that matched nothing stays an empty string, so the two remain
    // distinct.
    QJSValue run = engine.evaluate(R"((function (patterns, values) {
        return JSON.stringify(patterns.map(function (p) {
            var re = new RegExp(p);
            return values.map(function (v) {
                var m = re.exec(v);
                return m === null ? null : m.slice(1).map(function (g) { return g === undefined ? null : g; });
            });
        }));
    }))");
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns Json.
    EXPECT_FALSE(run.isError()) << run.toString().toStdString();
    const QJSValue result = run.call({patternList, valueList});
    EXPECT_FALSE(result.isError()) << result.toString().toStdString();
    return Json::parse(result.toString().toStdString());
}

// Brings a matcher's answer into the shape of the reference: null for no match, otherwise one item
// per group with null for an absent one. "rtcp:9" gives ["9",null,null,null]. A match without
// groups gives an empty array, which differs from null.
Json ours(const GrammarEntry& e, const std::string& value) {
    Captures c;
    if (!e.match(value, c))
        return nullptr;
    Json groups = Json::array();
    for (std::size_t g = 0; g < e.groupCount; ++g)
        groups.push_back(c.present(g) ? Json(std::string(c.text[g])) : Json());
    return groups;
}

TEST(SdpGrammarReference, MatchersGiveTheCapturesOfTheirExpressions) {
    const std::vector<Pattern> ps = patterns();
    // The exact count makes a new or dropped expression show up here, and the loops below cannot
    // pass on a short list.
    ASSERT_EQ(ps.size(), 48u);  // 41 attribute expressions and those of v o s t c b m
    const std::vector<std::string> vs = values();
    // Guards against fixtures that were not found: the hand-written values alone would leave the
    // comparison far thinner without failing it.
    ASSERT_GT(vs.size(), 2000u);
    const Json reference = referenceResults(ps, vs);
    ASSERT_EQ(reference.size(), ps.size());

    std::size_t mismatches = 0;
    for (std::size_t p = 0; p < ps.size(); ++p) {
        for (std::size_t v = 0; v < vs.size(); ++v) {
            const Json expected = reference[p][v];
            const Json actual = ours(*ps[p].entry, vs[v]);
            // The counter rises only on a difference, because && evaluates its right side last.
            // The first 20 are printed in full; the later ones still count towards the final
            // check.
            if (expected != actual && ++mismatches <= 20) {
                ADD_FAILURE() << ps[p].type << " entry " << ps[p].index + 1 << " "
                              << ps[p].entry->reg << "\n  value: " << vs[v]
                              << "\n  regex: " << expected.dump() << "\n  ours:  " << actual.dump();
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Attributes are picked by first match, so the shortlist for a first byte must hold the matching
// entry and keep it ahead of any later one that matches too. A plain scan over the whole table
// serves as the yardstick, and -1 on both sides means that no expression matched.
TEST(SdpGrammarReference, AttributeDispatchFindsTheFirstEntryOfAFullScan) {
    const std::span<const GrammarEntry> attributes = grammarEntries('a');
    for (const std::string& v : values()) {
        int firstOfAll = -1;
        for (std::size_t i = 0; i < attributes.size() && firstOfAll < 0; ++i)
            if (attributes[i].match != nullptr && !ours(attributes[i], v).is_null())
                firstOfAll = static_cast<int>(i);
        int firstDispatched = -1;
        // An empty value has no first byte to look up. It keeps -1, so the comparison also demands
        // that no attribute expression matches empty text.
        if (!v.empty()) {
            // The cast keeps bytes from 0x80 up from turning into negative numbers where char is
            // signed. The loop calls matchers without a null check, so the candidates must not
            // name an entry that has no matcher.
            for (std::uint8_t i : attributeCandidates(static_cast<unsigned char>(v[0]))) {
                if (!ours(attributes[i], v).is_null()) {
                    firstDispatched = i;
                    break;
                }
            }
        }
        EXPECT_EQ(firstDispatched, firstOfAll) << v;
    }
}

TEST(SdpGrammarReference, TableShape) {
    std::string types;
    for (const GrammarType& t : grammar())
        types += t.type;
    // The string pins both the set of line types and their order in the table.
    EXPECT_EQ(types, "vosiuepzrtcbma");
    const auto attributes = grammarEntries('a');
    ASSERT_EQ(attributes.size(), 42u);
    for (const GrammarEntry& e : attributes) {
        // Matcher and expression come together or not at all; a matcher without its expression
        // would escape the comparison with the engine.
        EXPECT_EQ(e.match != nullptr, !e.reg.empty()) << e.name << e.push;
        // Captures and names pair up by position, so a differing count would leave a field without
        // a value or a capture without a name. Entries without a name list are exempt.
        if (!e.names.empty() && !e.reg.empty()) {
            EXPECT_EQ(e.names.size(), e.groupCount) << e.reg;
        }
    }
    // The catch-all sits last, behind every attribute that has a form of its own.
    EXPECT_EQ(attributes[41].push, "invalid");
    EXPECT_TRUE(grammarEntries('k').empty());
}

}  // namespace
}  // namespace vennari::sdp_transform
