#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

using Json = nlohmann::ordered_json;

using namespace test;

std::multiset<std::string> lineSet(const std::string& text) {
    const auto lines = linesOf(text);
    return {lines.begin(), lines.end()};
}

struct RoundTrip {
    std::string written;
    Value first;   // the parse, with the writer's defaults filled in
    Value second;  // the parse of what was written
};

RoundTrip parseWriteParse(const std::string& text) {
    RoundTrip r;
    r.first = parse(text, silentConsole());
    r.written = write(r.first);
    r.second = parse(r.written, silentConsole());
    return r;
}

// Lines the line table reads only in part, so that they come back shortened: a session name
// keeps its first word, ICE options their first option, the semantic line of msid is written
// with one blank after the colon and both of its fields.
bool shortenedByTheTable(const std::string& line) {
    auto has = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (has("s="))
        return line.find(' ', 2) != std::string::npos;
    if (has("a=ice-options:"))
        return line.find(' ') != std::string::npos;
    if (has("a=msid-semantic:"))
        return true;
    return false;
}

// The attribute or line type a line belongs to ("a=ice-options", "s").
std::string kindOf(const std::string& line) {
    if (line.rfind("a=", 0) != 0)
        return line.substr(0, 1);
    return line.substr(0, line.find_first_of(": ", 2));
}

std::vector<std::string> allFixtures() {
    std::vector<std::string> all;
    for (const char* folder :
         {"captured", "rfc4317", "rfc8866", "jsep-rfc8829", "browser", "fixtures"}) {
        const auto list = fixturesUnder(folder);
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

// Parser fixtures with lines the table cannot read at all (an "m=" port with a port count, in
// 06): they must parse and write stably, nothing more.
bool malformed(const std::string& name) {
    return name == "fixtures/sdp-transform/invalid.sdp" ||
           name == "fixtures/sdp-transform/hacky.sdp" ||
           name == "fixtures/mozilla-webrtc-sdp/06.sdp";
}

// Offers and answers of real endpoints and of the RFCs, which must come back line for line (the
// parser fixtures hold odd forms on purpose).
std::vector<std::string> realWorldFixtures() {
    std::vector<std::string> out;
    for (const std::string& name : allFixtures())
        if (name.rfind("fixtures/", 0) != 0)
            out.push_back(name);
    return out;
}

class SdpFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(SdpFixture, WritesAndReadsBackTheSameMap) {
    const std::string text = fixture(GetParam());
    ASSERT_FALSE(text.empty());
    RoundTrip r = parseWriteParse(text);
    const std::string again = write(r.second);
    EXPECT_EQ(again, r.written) << "writing is not stable";
    if (malformed(GetParam()))
        return;
    EXPECT_TRUE(sameValue(r.first.toJson(), r.second.toJson())) << r.first.toJson().dump(1) << "\n"
                                                                << r.second.toJson().dump(1);
}

class SdpRealWorldFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(SdpRealWorldFixture, EveryLineComesBack) {
    const std::string text = fixture(GetParam());
    const RoundTrip r = parseWriteParse(text);
    std::multiset<std::string> before = lineSet(text), after = lineSet(r.written);
    std::multiset<std::string> lost, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::inserter(lost, lost.end()));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    std::multiset<std::string> lostKinds;
    for (const std::string& line : lost) {
        EXPECT_TRUE(shortenedByTheTable(line)) << GetParam() << ": lost " << line;
        lostKinds.insert(kindOf(line));
    }
    for (const std::string& line : added)
        EXPECT_EQ(lostKinds.count(kindOf(line)), 1u) << GetParam() << ": added " << line;
    EXPECT_EQ(added.size(), lost.size());
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, SdpFixture, ::testing::ValuesIn(allFixtures()), testName);
INSTANTIATE_TEST_SUITE_P(All, SdpRealWorldFixture, ::testing::ValuesIn(realWorldFixtures()),
                         testName);

}  // namespace
}  // namespace vennari::sdp_transform
