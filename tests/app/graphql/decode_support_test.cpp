/*
 * Checks the scalar and list readers of the decode namespace against two JSON backends. Each test
 * passes a JSON text and a generic lambda to onBothViews, which parses the text once per library
 * and runs the same expectations on each view, so a rule that holds on one backend alone fails the
 * test. The tests cover which JSON kinds each C++ type accepts, how readers that fill an existing
 * member compare with those that return a value, and the wording of the error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/graphql/decode_support.h"
#include "app/graphql/simd_view.h"

namespace vennari::graphql {
namespace {

// The scalar rules on both views: kinds are not converted, except that an integer literal reads
// as a Double (a price of 3 must not empty a whole page of results).
template <class Check>
void onBothViews(const std::string& text, Check check) {
    const Json value = Json::parse(text);
    check(NlohmannView(value));
    // The parser owns the memory that simdjson's parsed elements point into, so it is a named
    // local that outlives the check call.
    simdjson::dom::parser parser;
    check(SimdView(parser.parse(text)));
}

TEST(ScalarRules, KindsAreStrictExceptIntegralDoubles) {
    onBothViews(
        R"({"d":3,"e":5.0,"f":-1e2,"i":5,"j":5.0,"s":"5","b":true,"n":null,"big":18446744073709551615})",
        [](const auto& o) {
            EXPECT_EQ(decode::requiredScalar<double>(o, "T", "d"), 3.0);
            EXPECT_EQ(decode::requiredScalar<double>(o, "T", "e"), 5.0);
            EXPECT_EQ(decode::requiredScalar<double>(o, "T", "f"), -100.0);
            EXPECT_EQ(decode::requiredScalar<int64_t>(o, "T", "i"), 5);
            // The literal's form decides, not its value: 5.0 is a whole number but is written as a
            // floating-point literal, so it is refused as an integer.
            EXPECT_THROW(decode::requiredScalar<int64_t>(o, "T", "j"), TypeError);
            EXPECT_THROW(decode::requiredScalar<int64_t>(o, "T", "s"), TypeError);
            // 18446744073709551615 is 2^64 - 1, above the int64_t maximum of 9223372036854775807;
            // it must throw rather than wrap to -1.
            EXPECT_THROW(decode::requiredScalar<int64_t>(o, "T", "big"), TypeError);
            EXPECT_THROW(decode::requiredScalar<double>(o, "T", "s"), TypeError);
            EXPECT_THROW(decode::requiredScalar<bool>(o, "T", "s"), TypeError);
            EXPECT_THROW(decode::requiredScalar<std::string>(o, "T", "i"), TypeError);
            EXPECT_THROW(decode::requiredScalar<std::string>(o, "T", "n"), TypeError);
            EXPECT_THROW(decode::requiredScalar<std::string>(o, "T", "absent"), TypeError);
            EXPECT_EQ(decode::optionalScalar<std::string>(o, "T", "n"), std::nullopt);
            EXPECT_EQ(decode::optionalScalar<std::string>(o, "T", "absent"), std::nullopt);
            EXPECT_EQ(decode::optionalScalar<bool>(o, "T", "b"), true);
            // Optional excuses a null or absent key, not a value of the wrong kind.
            EXPECT_THROW(decode::optionalScalar<bool>(o, "T", "i"), TypeError);
            // A Double list holding an integer reads too.
            const auto list = decode::requiredList<double, false>(o, "T", "absent",
                                                                  decode::ScalarElement<double>{});
            // With these arguments an absent list reads as empty, whereas an absent required
            // scalar throws.
            EXPECT_TRUE(list.empty());
        });
    onBothViews(R"({"prices":[1,2.5,3]})", [](const auto& o) {
        const auto prices =
            decode::requiredList<double, false>(o, "T", "prices", decode::ScalarElement<double>{});
        EXPECT_EQ(prices, (std::vector<double>{1.0, 2.5, 3.0}));
    });
}

// The readers into a member keep the value readers' rules: the same value, the same errors, and an
// absent optional leaves a member that held a value empty.
TEST(ScalarRules, IntoAMemberAsTheValueReaders) {
    onBothViews(
        R"({"s":"a text longer than a short string","t":"ab","i":5,"n":null})", [](const auto& o) {
            for (const char* key : {"s", "t", "i", "n", "absent"}) {
                SCOPED_TRACE(key);
                // Starts filled so that a reader which merely skips null or absent keys would
                // leave the old text behind and fail the comparison below.
                std::optional<std::string> into = "held before";
                bool threw = false;
                try {
                    decode::optionalScalarInto<std::string>(into, o, "T", key);
                } catch (const TypeError&) {
                    threw = true;
                }
                if (std::string_view(key) == "i") {
                    EXPECT_TRUE(threw);
                    EXPECT_THROW(decode::optionalScalar<std::string>(o, "T", key), TypeError);
                } else {
                    EXPECT_FALSE(threw);
                    EXPECT_EQ(into, decode::optionalScalar<std::string>(o, "T", key));
                }
                std::string required = "held before";
                // Only "s" and "t" get here with a value; "i", "n" and "absent" must all make the
                // required reader throw.
                if (!threw && into) {
                    decode::requiredScalarInto<std::string>(required, o, "T", key);
                    EXPECT_EQ(required, *into);
                } else {
                    EXPECT_THROW(decode::requiredScalarInto<std::string>(required, o, "T", key),
                                 TypeError);
                }
            }
            std::optional<int64_t> number;
            decode::optionalScalarInto<int64_t>(number, o, "T", "i");
            EXPECT_EQ(number, 5);
            // String items come back as their text; the list builds each in place.
            EXPECT_EQ(decode::ScalarElement<std::string>{}(*o.find("t"), "T", "t"), "ab");
        });
}

TEST(ScalarRules, TypeErrorsNameTheField) {
    onBothViews(R"({"x":1})", [](const auto& o) {
        try {
            decode::requiredScalar<std::string>(o, "Contact", "x");
            // Reached only when nothing was thrown; without it the test would pass silently.
            ADD_FAILURE();
        } catch (const TypeError& e) {
            // The message joins the type name and key passed by the caller, here "Contact" and
            // "x", with the expected kind.
            EXPECT_STREQ(e.what(), "Contact.x: expected String");
        }
    });
}

}  // namespace
}  // namespace vennari::graphql
