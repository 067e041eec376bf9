/*
 * Drives the offer mangler with small hand-built session descriptions and with captured offers.
 * Input text is assembled or loaded, goes through mangling, is parsed back to JSON and is then
 * compared by section direction, group list or log line. Log lines are gathered by a collector
 * whose callback goes into the calls under test, so wording and order of the log count as
 * behaviour here. Parameterized tables hold the hold-state and BUNDLE rules. The captured offers
 * go through a hold and then a resume that starts from the held text, so that result depends on
 * the order of the two calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "app/sip/rtc_session/offer_mangling/offer_mangling.h"
#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sip {
namespace {

using Json = nlohmann::ordered_json;
using sdp_transform::test::fixture;

// Gathers what the mangler logs. The callback from sink() points back at this object, so the Log
// must stay in place and outlive any call that uses the sink.
struct Log {
    std::vector<std::string> lines;
    // The line arrives as a view whose text may be gone after the call, so emplace_back stores a
    // copy as a string.
    DebugLog sink() {
        return [this](std::string_view l) { lines.emplace_back(l); };
    }
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The first flag is the local hold and the second the remote one: kLocalHold logs as
// localHold=true, remoteHold=false.
constexpr HoldState kNoHold{false, false};
constexpr HoldState kLocalHold{true, false};
constexpr HoldState kRemoteHold{false, true};
constexpr HoldState kBothHold{true, true};

// A test name from a case's description.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest accepts letters, digits and underscores in a parameter name and wants names
    // unique within a suite. "local hold" becomes "local_hold", so two descriptions that differ in
    // punctuation alone would collide.
    std::string name;
    // The cast keeps a negative char out of isalnum, whose behaviour is undefined for such values.
    for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// A session of sections given as "type port direction mid" (direction or mid "-" for none).
std::string offerOf(const std::vector<std::string>& sections, const std::string& groups = "") {
    // The groups text sits before the first m-line, which makes it session-level, and it has to
    // bring its own CRLF line ends.
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n" + groups;
    for (const std::string& s : sections) {
        std::istringstream in(s);
        // All four words are needed in a section. A missing mid would be read as an empty string,
        // which differs from "-", and would write an empty a=mid line.
        std::string type, port, direction, mid;
        in >> type >> port >> direction >> mid;
        // "audio 9 recvonly 0" gives an m=audio line on port 9, then a=mid:0, then a=recvonly.
        sdp += "m=" + type + " " + port + " UDP/TLS/RTP/SAVPF 111\r\n";
        if (mid != "-")
            sdp += "a=mid:" + mid + "\r\n";
        if (direction != "-")
            sdp += "a=" + direction + "\r\n";
    }
    return sdp;
}

Json parsed(const std::optional<std::string>& sdp) {
    // A missing result is recorded as a failure, yet parsing goes on with empty text, because the
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(sdp.has_value());
    return sdp_transform::parse(sdp.value_or(""), sdp_transform::silentConsole()).toJson();
}

// The direction of each section, "-" where it has none.
std::vector<std::string> directions(const std::optional<std::string>& sdp) {
    std::vector<std::string> out;
    const Json session = parsed(sdp);
    // Reading a missing key with [] on a const nlohmann object is undefined, so contains comes
    // first, and an absent direction turns into "-".
    for (const Json& m : session["media"])
        out.push_back(m.contains("direction") ? m["direction"].get<std::string>() : "-");
    return out;
}

using Directions = std::vector<std::string>;

// One row of the direction table. The expected list has one entry for each section, in m-line
// order, with "-" for a section that must stay without a direction.
struct DirectionCase {
    const char* what;
    HoldState hold;
    std::vector<std::string> sections;
    Directions expected;
};

class MangleDirections : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(MangleDirections, FollowTheHoldState) {
    const DirectionCase& c = GetParam();
    Log log;
    // The mangled text is parsed again before comparing, so the check covers what a receiver would
    // read from the written SDP.
    EXPECT_EQ(directions(mangleOffer(offerOf(c.sections), c.hold, log.sink())), c.expected)
        << c.what;
}

// A local hold takes away receiving: sendrecv or no direction becomes sendonly, and recvonly
// becomes inactive. A remote hold mirrors this, and both together give inactive. Port 0 protects a
// section while nothing is on hold, but not during a hold, as the disabled video in the last row
// shows. Application and text sections keep their direction throughout.
INSTANTIATE_TEST_SUITE_P(
    Table, MangleDirections,
    ::testing::Values(
        DirectionCase{"not on hold: audio and video forced to sendrecv, application untouched",
                      kNoHold,
                      {"audio 9 recvonly 0", "video 9 inactive 1", "application 9 sendonly 2"},
                      {"sendrecv", "sendrecv", "sendonly"}},
        DirectionCase{"not on hold: a disabled section keeps its direction",
                      kNoHold,
                      {"audio 0 inactive 0", "audio 9 sendonly 1"},
                      {"inactive", "sendrecv"}},
        DirectionCase{"not on hold: no direction stays none", kNoHold, {"audio 9 - 0"}, {"-"}},
        DirectionCase{"local hold",
                      kLocalHold,
                      {"audio 9 sendrecv 0", "audio 9 recvonly 1", "audio 9 sendonly 2",
                       "audio 9 - 3", "application 9 sendrecv 4"},
                      {"sendonly", "inactive", "sendonly", "sendonly", "sendrecv"}},
        DirectionCase{
            "remote hold",
            kRemoteHold,
            {"audio 9 - 0", "audio 9 sendonly 1", "video 9 recvonly 2", "audio 9 inactive 3"},
            {"recvonly", "sendonly", "inactive", "inactive"}},
        DirectionCase{"both on hold, disabled video included",
                      kBothHold,
                      {"audio 9 sendrecv 0", "video 0 sendrecv 1", "text 9 sendrecv 2"},
                      {"inactive", "inactive", "sendrecv"}}),
    caseName<DirectionCase>);

TEST(OfferMangling, LogsTheEntryAndEachSection) {
    Log log;
    // The last argument shows up in the entry line as hasRestartIce=true.
    mangleOffer(offerOf({"audio 9 recvonly 0", "video 0 inactive 1", "application 9 - 2"}), kNoHold,
                log.sink(), true);
    // The order is fixed: entry, the input sections, the chosen branch with its decisions, then
    // the output sections. An absent direction is logged as null, and a disabled section gets a
    // skip line in place of a fix.
    const std::vector<std::string> expected = {
        "mangleOffer() | ENTRY - localHold=false, remoteHold=false, hasRestartIce=true",
        "mangleOffer() | INPUT media mid=0 type=audio direction=recvonly port=9",
        "mangleOffer() | INPUT media mid=1 type=video direction=inactive port=0",
        "mangleOffer() | INPUT media mid=2 type=application direction=null port=9",
        "mangleOffer() | NOT IN HOLD STATE - ensuring sendrecv for ALL audio/video streams",
        "mangleOffer() | FIXING direction from recvonly to sendrecv for mid:0",
        "mangleOffer() | skipping mid=1 with port=0 (inactive port)",
        "mangleOffer() | skipping non-hold media type: application",
        "mangleOffer() | OUTPUT media mid=0 type=audio direction=sendrecv",
        "mangleOffer() | OUTPUT media mid=1 type=video direction=inactive",
        "mangleOffer() | OUTPUT media mid=2 type=application direction=null",
    };
    // Comparing the whole list also catches an extra, missing or reordered line, which a search
    // for single lines would let through.
    EXPECT_EQ(log.lines, expected);
}

// An empty optional comes back empty from both entry points, before even the entry line is logged,
// whatever the hold state.
TEST(OfferMangling, NoTextPassesThroughWithoutALogLine) {
    Log log;
    EXPECT_FALSE(mangleOffer(std::nullopt, kLocalHold, log.sink()).has_value());
    EXPECT_FALSE(ensureSendRecvForReconnection(std::nullopt, kNoHold, log.sink()).has_value());
    EXPECT_TRUE(log.lines.empty());
}

// One row of the BUNDLE table: session-level group lines and sections going in, the remaining
// groups coming out.
struct BundleCase {
    const char* what;
    std::string groups;
    std::vector<std::string> sections;
    const char* expectedGroups;  // JSON of "groups" afterwards
    // True when the group was rebuilt, even if the result reads the same as before, as in the "v
    // a" and "00 01" rows.
    bool logged;
};

class FixBundle : public ::testing::TestWithParam<BundleCase> {};

TEST_P(FixBundle, KeepsOneGroupOfThePrimarySections) {
    const BundleCase& c = GetParam();
    // fixBundleGroups edits a parsed session in place, so this test skips the writing and
    // reparsing that mangleOffer brings with it.
    sdp_transform::Value session =
        sdp_transform::parse(offerOf(c.sections, c.groups), sdp_transform::silentConsole());
    Log log;
    fixBundleGroups(session, log.sink());
    // The comparison is on text, so key order inside a group and the order of the groups both
    // count.
    EXPECT_EQ(session.get("groups").toJson().dump(), c.expectedGroups) << c.what;
    EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u) << c.what;
}

// One audio and one video mid survive, in m-line order. With audio 0, audio 1 and video 2, the
// group "0 1 2" shrinks to "0 2". Several BUNDLE groups merge into one placed after groups of
// other kinds. Without a BUNDLE group, or without an audio or video section that has a mid,
// nothing changes and nothing is logged.
INSTANTIATE_TEST_SUITE_P(
    Table, FixBundle,
    ::testing::Values(BundleCase{"second audio section leaves the group",
                                 "a=group:BUNDLE 0 1 2\r\n",
                                 {"audio 9 - 0", "audio 9 - 1", "video 9 - 2"},
                                 R"([{"type":"BUNDLE","mids":"0 2"}])",
                                 true},
                      BundleCase{"two BUNDLE groups collapse behind the other group",
                                 "a=group:BUNDLE 0\r\na=group:LS 0 1\r\na=group:BUNDLE 1\r\n",
                                 {"audio 9 - 0", "video 9 - 1"},
                                 R"([{"type":"LS","mids":"0 1"},{"type":"BUNDLE","mids":"0 1"}])",
                                 true},
                      BundleCase{"no BUNDLE group: unchanged",
                                 "a=group:LS 0 1\r\n",
                                 {"audio 9 - 0", "video 9 - 1"},
                                 R"([{"type":"LS","mids":"0 1"}])",
                                 false},
                      BundleCase{"no audio or video with a mid: unchanged",
                                 "a=group:BUNDLE a\r\n",
                                 {"audio 9 - -", "application 9 - a"},
                                 R"([{"type":"BUNDLE","mids":"a"}])",
                                 false},
                      BundleCase{"textual mids in m-line order, video first",
                                 "a=group:BUNDLE v a\r\n",
                                 {"video 9 - v", "audio 9 - a", "video 9 - w"},
                                 R"([{"type":"BUNDLE","mids":"v a"}])",
                                 true},
                      BundleCase{"a mid of leading zeros stays as written",
                                 "a=group:BUNDLE 00 01\r\n",
                                 {"audio 9 - 00", "video 9 - 01"},
                                 R"([{"type":"BUNDLE","mids":"00 01"}])",
                                 true}),
    caseName<BundleCase>);

TEST(OfferMangling, NumericMidsEnterTheGroupAsDigitsAndTheLogListsThem) {
    Log log;
    const auto out = mangleOffer(
        offerOf({"audio 9 - 0", "audio 9 - 1", "video 9 - 2"}, "a=group:BUNDLE 0 1 2\r\n"), kNoHold,
        log.sink());
    // The CRLF in the searched text matters: it shows that the line ends after mid 2, with no
    // further mid behind it.
    EXPECT_NE(out->find("a=group:BUNDLE 0 2\r\n"), std::string::npos);
    EXPECT_TRUE(log.has("Fixed BUNDLE groups, now using mids: 0, 2"));
}

TEST(OfferMangling, ReconnectionChangesOnlyThePrimaryAudio) {
    Log log;
    // The video section comes first and a second audio section last, so the test can tell the
    // primary audio from the first section and from audio in general.
    const std::string offer =
        offerOf({"video 9 sendonly 0", "audio 9 sendonly 1", "audio 9 sendonly 2"});
    EXPECT_EQ(directions(ensureSendRecvForReconnection(offer, kNoHold, log.sink())),
              (Directions{"sendonly", "sendrecv", "sendonly"}));
    EXPECT_TRUE(
        log.has("_ensureSendRecvForReconnection: Changing primary audio direction from sendonly to "
                "sendrecv"));

    // A separate log for the two calls that must change nothing: a disabled audio section, and one
    // without a direction.
    Log disabled;
    EXPECT_EQ(directions(ensureSendRecvForReconnection(offerOf({"audio 0 inactive 0"}), kNoHold,
                                                       disabled.sink())),
              (Directions{"inactive"}));
    EXPECT_EQ(directions(ensureSendRecvForReconnection(offerOf({"audio 9 - 0"}), kNoHold,
                                                       disabled.sink())),
              (Directions{"-"}));
    // An empty log also shows that reconnection without a hold does not run through mangleOffer,
    // which would have logged its entry line.
    EXPECT_TRUE(disabled.lines.empty());
}

// On hold, reconnection hands over to mangleOffer. The entry line proves it, and shows that the
// ICE restart flag is set although the caller here passes none.
TEST(OfferMangling, ReconnectionOnHoldIsTheHoldMangling) {
    Log log;
    EXPECT_EQ(directions(ensureSendRecvForReconnection(offerOf({"audio 9 sendrecv 0"}), kLocalHold,
                                                       log.sink())),
              (Directions{"sendonly"}));
    // Stops the test before lines[0] would index an empty vector.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0],
              "mangleOffer() | ENTRY - localHold=true, remoteHold=false, hasRestartIce=true");
}

// The captured offers of real endpoints, held and resumed: only directions and the BUNDLE group
// change, every other line comes back.
class MangleCaptured : public ::testing::TestWithParam<const char*> {};

TEST_P(MangleCaptured, HoldAndResumeChangeOnlyDirectionsAndTheBundleGroup) {
    const std::string offer = fixture(std::string("captured/") + GetParam());
    Log log;
    const Json original = parsed(offer);
    const auto held = mangleOffer(offer, kLocalHold, log.sink());
    // Resuming starts from the held text and not from the offer, so a section that the resume
    // skips still carries the direction that the hold gave it.
    const auto resumed = mangleOffer(held, kNoHold, log.sink());
    const Json heldMap = parsed(held), resumedMap = parsed(resumed);
    // Sections are compared by index, which relies on mangling keeping their number and order.
    for (std::size_t i = 0; i < original["media"].size(); ++i) {
        const Json& m = original["media"][i];
        const std::string type = m["type"].get<std::string>();
        if (type != "audio" && type != "video") {
            // Other section types must keep their direction, and "-" stands in on both sides when
            // there is none.
            EXPECT_EQ(heldMap["media"][i].value("direction", "-"), m.value("direction", "-"));
            continue;
        }
        // Holds for captures whose audio and video are sendrecv, sendonly or without a direction.
        // A fixture with a recvonly section would give inactive here and need its own expectation.
        EXPECT_EQ(heldMap["media"][i]["direction"], "sendonly") << GetParam() << " section " << i;
        const bool disabled = m["port"] == 0;
        // Resuming forces sendrecv except on disabled sections, which keep the hold direction.
        EXPECT_EQ(resumedMap["media"][i]["direction"], disabled ? "sendonly" : "sendrecv")
            << GetParam() << " section " << i;
    }
    // Apart from directions and groups, the written map is the parsed one.
    auto strip = [](Json map) {
        // The map is taken by value, so erasing keys leaves the caller's map whole for the group
        // checks further down.
        map.erase("groups");
        for (Json& m : map["media"])
            m.erase("direction");
        return map;
    };
    // The original goes through the writer and parser once as well. Both sides then carry the same
    // normalisation, and a remaining difference must come from the mangling.
    sdp_transform::Value copy = sdp_transform::Value::fromJson(original);
    const Json rewritten = parsed(sdp_transform::write(copy));
    EXPECT_TRUE(sdp_transform::test::sameValue(strip(resumedMap), strip(rewritten))) << GetParam();
    if (original.contains("groups")) {
        // The size is asserted before element 0 is read. A capture that had groups must end with a
        // single BUNDLE group.
        ASSERT_EQ(resumedMap["groups"].size(), 1u);
        EXPECT_EQ(resumedMap["groups"][0]["type"], "BUNDLE");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MangleCaptured,
                         ::testing::Values("webrtcbin-audio-offer.sdp", "webrtcbin-av-offer.sdp",
                                           "webrtcbin-av-data-offer.sdp", "baresip-rtp-offer.sdp",
                                           "baresip-dtls-offer.sdp", "rtpengine-webrtc-offer.sdp",
                                           "rtpengine-rtp-offer.sdp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The parameters are plain strings without a "what" member, so
                             // caseName does not fit. The mapping is the same:
                             // "webrtcbin-av-offer.sdp" becomes "webrtcbin_av_offer_sdp".
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(OfferMangling, BundleOfTheAudioVideoDataOfferDropsTheDataSection) {
    Log log;
    const auto out =
        mangleOffer(fixture("captured/webrtcbin-av-data-offer.sdp"), kNoHold, log.sink());
    // The data section's mid leaves the group, and textual mids are written back unchanged. The
    // CRLF again pins the end of the list.
    EXPECT_NE(out->find("a=group:BUNDLE audio0 video1\r\n"), std::string::npos);
    EXPECT_TRUE(log.has("Fixed BUNDLE groups, now using mids: audio0, video1"));
}

}  // namespace
}  // namespace vennari::sip
