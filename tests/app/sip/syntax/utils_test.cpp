// Constants and utilities: reason phrases, failure causes, methods, random tokens and
// identifiers, MD5, status-code tests, target normalisation, merge and the stack-trace reader.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/map_helper.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/stack_trace_nj.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {
namespace {

TEST(SipConstants, PhrasesAndCauses) {
    // The count pins the whole table, so adding or removing a phrase means changing this number
    // too.
    EXPECT_EQ(reasonPhraseTable().size(), 72u);
    EXPECT_EQ(reasonPhrase(180), "Ringing");
    EXPECT_EQ(reasonPhrase(416), "Unsupported URI Scheme");
    // Two codes may share one phrase, so a phrase cannot be mapped back to a single code.
    EXPECT_EQ(reasonPhrase(406), reasonPhrase(606));
    EXPECT_FALSE(reasonPhrase(499));
    // Codes without a cause of their own, here 500 and 487, fall back to the general "SIP Failure
    // Code".
    const std::pair<int, std::string_view> causes[] = {{486, "Busy"},
                                                       {606, "Incompatible SDP"},
                                                       {407, "Authentication Error"},
                                                       {500, "SIP Failure Code"},
                                                       {487, "SIP Failure Code"},
                                                       {302, "Redirected"}};
    for (const auto& [code, cause] : causes)
        EXPECT_EQ(sipErrorCause(code), cause) << code;
}

TEST(SipConstants, Methods) {
    for (std::string_view text : {"invite", "Invite", "INVITE"})
        EXPECT_EQ(SipMethodHelper::fromString(text), SipMethod::INVITE);
    // A method outside the known set gives an empty result rather than an error, and so does a
    // missing name.
    EXPECT_FALSE(SipMethodHelper::fromString("PRACK"));
    EXPECT_FALSE(SipMethodHelper::fromString(std::nullopt));
    EXPECT_EQ(SipMethodHelper::getName(SipMethod::REFER), "REFER");
    InvalidStateError error("terminated");
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.name(), "INVALID_STATE_ERROR");
    EXPECT_STREQ(error.what(), "Invalid status: terminated");
}

TEST(SipUtils, RandomValues) {
    // The star would accept an empty token too, which is why the length is checked separately.
    const std::regex token("[a-z0-9]*");
    std::set<std::string> tags;
    for (int i = 0; i < 200; ++i) {
        const std::string t = createRandomToken(15);
        EXPECT_EQ(t.size(), 15u);
        EXPECT_TRUE(std::regex_match(t, token));
        tags.insert(newTag());
        const auto r = randomInt();
        EXPECT_GE(r, 0);
        // The upper bound is exclusive: 2147483647, the largest 32-bit signed value, must not come
        // out.
        EXPECT_LT(r, 2147483647);
        const double d = randomDouble();
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
    // The set drops duplicates, so its size is the number of distinct tags among 200. The margin
    // leaves room for a few chance repeats.
    EXPECT_GT(tags.size(), 190u);
    EXPECT_EQ(newTag().size(), 10u);
    // A branch is the magic cookie and a number, and differs from call to call.
    const std::regex branch("z9hG4bK[0-9]+");
    std::set<std::string> branches;
    for (int i = 0; i < 50; ++i) {
        const std::string b = newBranch();
        EXPECT_TRUE(std::regex_match(b, branch)) << b;
        branches.insert(b);
    }
    EXPECT_GT(branches.size(), 45u);
    // The fixed 4 is the UUID version for random identifiers, and 8, 9, a or b is the variant
    // digit.
    EXPECT_TRUE(std::regex_match(
        newUUID(),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST(SipUtils, Md5) {
    // These strings come from the test suite published with MD5. The last one has 80 characters
    // and so runs past one 64-byte block.
    const std::pair<std::string_view, std::string_view> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(calculateMD5(text), digest) << text;
    // The digest is taken over the UTF-8 bytes as they stand, the same from a literal as from a
    // string.
    EXPECT_EQ(calculateMD5("\xC3\xA9"), calculateMD5(std::string("\xC3\xA9")));
}

TEST(SipUtils, StatusCodeTests) {
    for (std::string_view t : {"100", "180", "199"})
        EXPECT_TRUE(test1XX(t)) << t;
    // The code must be exactly three digits: "1000" and "18" start with a 1 but fail on length.
    for (std::string_view t : {"200", "1000", "18"})
        EXPECT_FALSE(test1XX(t)) << t;
    EXPECT_TRUE(test2XX("202"));
    EXPECT_TRUE(test100("100"));
    EXPECT_FALSE(test100("180"));
}

TEST(SipUtils, NormalizeTarget) {
    // An empty domain means that no default is given, and an empty uri that the target cannot be
    // turned into one.
    struct Case {
        std::string_view target;
        std::optional<std::string_view> domain;
        std::optional<std::string_view> uri;
    };
    // Visual separators go only when what remains is a number: "(0)12-34.56" becomes 0123456,
    // while "1-800-FLOWERS" keeps its hyphens. The spaces in "+1 (555) 0100" prevent the stripping
    // and are escaped. "a@b@edge3" splits at its last at sign, and the earlier one becomes "%40".
    const Case cases[] = {
        {"(0)12-34.56", "edge1", "sip:0123456@edge1"},
        {"tel:+49.30.123", "edge1", "sip:+4930123@edge1"},
        {"bob@edge2", "edge1", "sip:bob@edge2"},
        {"", "edge1", std::nullopt},
        {"alice", std::nullopt, std::nullopt},
        {"1-800-FLOWERS", "edge1", "sip:1-800-FLOWERS@edge1"},
        {"SIPS:alice", "edge1", "sip:alice@edge1"},
        {"a@b@edge3", "edge1", "sip:a%40b@edge3"},
        {"+1 (555) 0100", "edge1", "sip:+1%20(555)%200100@edge1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto uri = normalizeTarget(c.target, c.domain);
        // Fatal on a mismatch, so a URI found below guarantees that the expected text can be
        // dereferenced too.
        ASSERT_EQ(uri.has_value(), c.uri.has_value());
        if (uri) {
            EXPECT_EQ(uri->toString(), *c.uri);
        }
    }
}

TEST(SipUtils, DecimalsListsAndMerge) {
    EXPECT_TRUE(isDecimal(std::optional<std::string_view>("12")));
    // An exponent counts as decimal, while trailing letters, a missing value and NaN do not.
    EXPECT_TRUE(isDecimal(std::optional<std::string_view>("1.5e3")));
    EXPECT_FALSE(isDecimal(std::optional<std::string_view>("12a")));
    EXPECT_FALSE(isDecimal(std::optional<std::string_view>()));
    EXPECT_FALSE(isDecimal(std::nan("")));
    // A null list is cloned into a new empty one that can be filled, so callers need no null
    // check.
    std::vector<int>* none = nullptr;
    auto fresh = cloneArray(none);
    fresh.push_back(1);
    EXPECT_EQ(fresh.size(), 1u);
    // The ordered JSON type keeps keys in insertion order, which makes comparing the dumped text
    // reliable.
    auto a = nlohmann::ordered_json::parse(R"({"x": 1, "m": {"p": 1, "q": 2}})");
    // Objects merge key by key at depth: m keeps p at 1, its q goes from 2 to 3, and the new key y
    // is added at the end.
    MapHelper::merge(a, nlohmann::ordered_json::parse(R"({"m": {"q": 3}, "y": 4})"));
    EXPECT_EQ(a.dump(), R"({"x":1,"m":{"p":1,"q":3},"y":4})");
}

TEST(StackTrace, FramesAndFormat) {
    std::vector<SourceLocation> trace;
    for (int i = 0; i < 13; ++i)
        trace.push_back(SourceLocation::current());
    // Skipping one of the 13 locations leaves 12 frames.
    StackTraceNJ reader(trace, 1);
    EXPECT_EQ(reader.frames().size(), 12u);
    const auto text = reader.formatStackTrace();
    ASSERT_TRUE(text);
    // There are just nine line breaks for twelve frames: the formatted text is capped, while the
    // list of frames is not.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 9);
    // The text up to the first colon is the file name without its directories.
    EXPECT_EQ(text->substr(0, text->find(':')), "utils_test.cpp");
    EXPECT_FALSE(StackTraceNJ({}, 0).formatStackTrace());
    // The call and __LINE__ must stay on the same source line, or the two numbers differ.
    EXPECT_EQ(StackTraceNJ(StackTraceNJ::current(), 0).frames().front().line, __LINE__);
}

}  // namespace
}  // namespace vennari::sip
