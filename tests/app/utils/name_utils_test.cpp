#include <gtest/gtest.h>

#include "app/extensions/string_extension.h"
#include "app/utils/initial_util.h"
#include "app/utils/name_parser.h"

namespace vennari {
namespace {

TEST(NameParserTest, SplitsFullNames) {
    struct Row {
        std::optional<std::string_view> in;
        NameParts out;
    };
    const Row rows[] = {
        {std::nullopt, {"", ""}},
        {"   ", {"", ""}},
        {"alpha beta", {"Alpha", "Beta"}},
        {"beta, alpha", {"Beta", "Alpha"}},
        {"x,,y", {"X", "Y"}},
        {"alpha beta gamma", {"Alpha Beta", "Gamma"}},
        {"alpha beta gamma delta epsilon", {"Alpha", "Beta"}},
        {"alpha", {"Alpha", ""}},
        {"mcALPHA O'BETA-GAMMA", {"Mcalpha", "O'beta-gamma"}},
        {"ÉMILE  zoë", {"Émile", "Zoë"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(parseFullName(r.in), r.out) << (r.in ? *r.in : "(absent)");
}

// Words part at spaces only (a tab stays in its word) and a run of spaces parts them as one.
TEST(NameParserTest, FirstTwoWordsBetweenSpaces) {
    struct Row {
        std::string_view in;
        NameParts out;
    };
    const Row rows[] = {
        {"", {"", ""}},
        {"   ", {"", ""}},
        {"Cher", {"Cher", ""}},
        {"  Bo  ", {"Bo", ""}},
        {"Ann  Lee Smith", {"Ann", "Lee"}},
        {"a\tb c", {"a\tb", "c"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(firstTwoWords(r.in), r.out) << r.in;
}

TEST(NameParserTest, InitialsAndCapitalisation) {
    EXPECT_EQ(initialUtil("alpha", "beta"), "AB");
    EXPECT_EQ(initialUtil("alpha", ""), "");
    EXPECT_EQ(initialUtil(std::nullopt, "beta"), "");
    EXPECT_EQ(initialUtil("éva", "örn"), "ÉÖ");
    EXPECT_EQ(toCapitalizedFirst(""), "");
    EXPECT_EQ(toCapitalizedFirst("SOFTPHONE"), "Softphone");
}

TEST(StringExtensionTest, TimeTextShapes) {
    EXPECT_TRUE(isValidFormat("2024-03-05 14:07:00.123Z"));
    EXPECT_TRUE(isValidFormat("2024-03-05 14:07:00.123456Z"));
    for (const char* t :
         {"2024-03-05T14:07:00.123Z", "2024-03-05 14:07:00Z", "2024-03-05 14:07:00.123",
          "2024-03-05 14:07:00.Z", "x2024-03-05 14:07:00.123Z"})
        EXPECT_FALSE(isValidFormat(t)) << t;
    EXPECT_EQ(replaceLastThreeZerosToZ("2024-03-05 14:07:00.123000"), "2024-03-05 14:07:00.123Z");
    EXPECT_EQ(replaceLastThreeZerosToZ("2024-03-05 14:07:00.123"), "2024-03-05 14:07:00.123");
    EXPECT_EQ(addLastThreeZerosToZ("2024-03-05 14:07:00.123Z"), "2024-03-05 14:07:00.123Z");
    EXPECT_EQ(addLastThreeZerosToZ("2024-03-05 14:07:00"), "2024-03-05 14:07:00.000Z");
}

}  // namespace
}  // namespace vennari
