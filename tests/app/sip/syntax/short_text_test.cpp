// The URI's own text storage, inline up to 31 bytes (15 for a parameter name) and on the heap
// past them, and the host it holds: whichever way the URI is made, its host is lower-cased and
// stays its own.
#include "app/sip/syntax/short_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/sip/syntax/uri.h"

namespace vennari::sip {
namespace {

// Lengths on both sides of the inline room, and of a std::string's own.
const std::vector<std::size_t> kLengths = {0, 1, 15, 16, 30, 31, 32, 200};

std::string textOf(std::size_t n, char c) {
    std::string out(n, c);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(c + i % 7);
    return out;
}

// Every way a text is made, copied, moved and assigned keeps its bytes, between every pair of
// lengths (inline over heap and back, either side of both texts' inline room), and leaves the
// moved-from one empty.
template <typename ShortText>
void keepsItsBytesThroughCopiesMovesAndAssignments() {
    for (const std::size_t n : kLengths) {
        const std::string want = textOf(n, 'a');
        SCOPED_TRACE(n);
        ShortText made(want);
        EXPECT_EQ(made.view(), want);
        EXPECT_EQ(made.size(), n);
        EXPECT_EQ(made.empty(), n == 0);

        ShortText copy(made);
        EXPECT_EQ(copy.view(), want);
        EXPECT_EQ(made.view(), want);
        if (n > 0) {
            EXPECT_NE(copy.data(), made.data()) << "a copy shares nothing";
        }

        ShortText moved(std::move(copy));
        EXPECT_EQ(moved.view(), want);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty

        for (const std::size_t m : kLengths) {
            SCOPED_TRACE(m);
            const std::string other = textOf(m, 'A');
            ShortText target(other);
            target = made;
            EXPECT_EQ(target.view(), want);
            ShortText source(other);
            target = std::move(source);
            EXPECT_EQ(target.view(), other);
            EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)
            target.assign(want);
            EXPECT_EQ(target.view(), want);
            const ShortText& alias = target;
            target = alias;  // a self-assignment keeps it
            EXPECT_EQ(target.view(), want);
            target.assign(other);
            EXPECT_EQ(target.view(), other);
        }

        // A part of its own text, which the new text may overlap.
        ShortText self(want);
        self.assign(self.view().substr(n / 2));
        EXPECT_EQ(self.view(), want.substr(n / 2));
        ShortText whole(want);
        whole.assign(whole.view());
        EXPECT_EQ(whole.view(), want);
    }
}

TEST(ShortText, KeepsItsBytesThroughCopiesMovesAndAssignments) {
    keepsItsBytesThroughCopiesMovesAndAssignments<ShortText>();
    EXPECT_EQ(sizeof(ShortText), sizeof(std::string)) << "a URI grows by nothing";
}

TEST(ShortKey, KeepsItsBytesThroughCopiesMovesAndAssignments) {
    keepsItsBytesThroughCopiesMovesAndAssignments<ShortKey>();
    EXPECT_EQ(sizeof(ShortKey), 16u) << "half a std::string, holding as much in place";
}

// The host is lower-cased and kept whole by each of the URI's ways in: the constructor, the
// grammar's reading (URI::parse), setHost, a copy and a clone, at each length.
TEST(ShortText, UriHostIsLowerCasedAndKeptByEveryWayIn) {
    for (const std::size_t n : {1u, 15u, 16u, 31u, 32u, 80u}) {
        std::string upper;
        while (upper.size() < n)
            upper += "Ab-Cd.";
        upper.resize(n);
        if (upper.back() == '.' || upper.back() == '-')
            upper.back() = 'Z';
        std::string lower = upper;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        SCOPED_TRACE(upper);

        URI built("sip", "bob", upper, 5060);
        EXPECT_EQ(built.host(), lower);
        EXPECT_EQ(built.toString(), "sip:bob@" + lower + ":5060");

        const auto parsed = URI::parse("sip:bob@" + upper + ";transport=ws");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->host(), lower);
        URI same("sip", "bob", upper);
        same.setParam("transport", "ws");
        EXPECT_EQ(*parsed, same);

        URI set("sip", std::nullopt, "h");
        set.setHost(upper);
        EXPECT_EQ(set.toAor(), "sip:" + lower);

        URI copy = set;
        set.setHost("other");
        EXPECT_EQ(copy.host(), lower) << "a copy keeps its own host";
        EXPECT_EQ(set.host(), "other");
        EXPECT_EQ(built.clone().host(), lower);
    }
}

}  // namespace
}  // namespace vennari::sip
