/*
 * Fixes how a JsonTable reads a struct from JSON and writes it back, for boolean, integer and real
 * members, both plain and optional. Two tables describe the same struct and differ only in their
 * field rules, so a test shows the effect of a rule by passing the same data through one or the
 * other. A failed read throws a JsonConversionError whose message starts with the quoted key.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/entities/models/json_table.h"

namespace vennari {
namespace {

// One member of each scalar kind, plain and optional, with the rules that change how they read.
struct Scalars {
    // The defaults are neither false nor zero, so a member that kept its default can be told from
    // one that was reset or read as zero.
    bool flag = true;
    std::int64_t count = 7;
    double ratio = 0.5;
    std::optional<bool> maybeFlag;
    std::optional<std::int64_t> maybeCount;
    std::optional<double> maybeRatio;
};

// The plain members must be present when read, while the optional ones carry no rule and are
// written as null when empty. The table is static because the fault cases below keep its address.
const JsonTable<Scalars>& requiredTable() {
    static const JsonTable<Scalars> t = JsonTable<Scalars>()
                                            .add("flag", &Scalars::flag, field::required)
                                            .add("count", &Scalars::count, field::required)
                                            .add("ratio", &Scalars::ratio, field::required)
                                            .add("maybeFlag", &Scalars::maybeFlag)
                                            .add("maybeCount", &Scalars::maybeCount)
                                            .add("maybeRatio", &Scalars::maybeRatio);
    return t;
}

// Nothing is required here. The truncated rule lets an integer member accept a real number, and
// omitAbsent leaves the key of an empty optional out of the output.
const JsonTable<Scalars>& lenientTable() {
    static const JsonTable<Scalars> t =
        JsonTable<Scalars>()
            .add("flag", &Scalars::flag)
            .add("count", &Scalars::count, field::truncated)
            .add("ratio", &Scalars::ratio)
            .add("maybeFlag", &Scalars::maybeFlag, field::omitAbsent)
            .add("maybeCount", &Scalars::maybeCount, field::truncated | field::omitAbsent)
            .add("maybeRatio", &Scalars::maybeRatio, field::omitAbsent);
    return t;
}

// The keys stand in the order in which both tables add them, so a written object can be compared
// with this one as text.
const Json full = Json::parse(
    R"({"flag":false,"count":3,"ratio":2.5,"maybeFlag":true,"maybeCount":-4,"maybeRatio":1.25})");

TEST(JsonTableScalarsTest, ReadsEveryKindAndWritesItBack) {
    const Scalars s = requiredTable().read(full);
    EXPECT_FALSE(s.flag);
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.ratio, 2.5);
    EXPECT_EQ(s.maybeFlag, true);
    EXPECT_EQ(s.maybeCount, -4);
    EXPECT_EQ(s.maybeRatio, 1.25);
    EXPECT_EQ(requiredTable().write(s).dump(), full.dump());
    EXPECT_EQ(lenientTable().write(s).dump(), full.dump());
}

TEST(JsonTableScalarsTest, AbsentValues) {
    // Without the required rule an absent or null scalar keeps the member's default.
    for (const Json& map : {Json::object(), Json::parse(R"({"flag":null,"count":null,
                                                           "ratio":null,"maybeCount":null})")}) {
        SCOPED_TRACE(map.dump());
        const Scalars s = lenientTable().read(map);
        EXPECT_TRUE(s.flag);
        EXPECT_EQ(s.count, 7);
        EXPECT_DOUBLE_EQ(s.ratio, 0.5);
        EXPECT_FALSE(s.maybeFlag || s.maybeCount || s.maybeRatio);
        // Both tables write the same object, so the difference comes from omitAbsent alone: no key
        // here, an explicit null below.
        EXPECT_EQ(lenientTable().write(s).dump(), R"({"flag":true,"count":7,"ratio":0.5})");
        EXPECT_EQ(requiredTable().write(s).dump(),
                  R"({"flag":true,"count":7,"ratio":0.5,"maybeFlag":null,"maybeCount":null,)"
                  R"("maybeRatio":null})");
    }
}

TEST(JsonTableScalarsTest, ReadFaults) {
    struct Case {
        const char* key;
        Json value;  // nullptr: the key is left out
        const JsonTable<Scalars>* table;
        const char* error;  // the start of the message
    };
    // The last three cases use the lenient table to show its limits. It forgives absent values,
    // but it does not read "1" as a number or 1 as a boolean.
    const Case cases[] = {
        {"flag", nullptr, &requiredTable(), "\"flag\": missing"},
        {"count", nullptr, &requiredTable(), "\"count\": missing"},
        {"ratio", nullptr, &requiredTable(), "\"ratio\": missing"},
        {"flag", "yes", &requiredTable(), "\"flag\""},
        {"count", 1.5, &requiredTable(), "\"count\""},
        {"maybeCount", 1.5, &requiredTable(), "\"maybeCount\""},
        {"ratio", "1", &lenientTable(), "\"ratio\""},
        {"maybeFlag", 1, &lenientTable(), "\"maybeFlag\""},
        {"maybeRatio", "x", &lenientTable(), "\"maybeRatio\""},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so exactly one key is wrong and the error can only
        // be about that key.
        Json map = full;
        if (c.value.is_null())
            map.erase(c.key);
        else
            map[c.key] = c.value;
        SCOPED_TRACE(map.dump());
        try {
            c.table->read(map);
            ADD_FAILURE() << "read did not fail";
        } catch (const JsonConversionError& e) {
            // Searching backwards from position 0 can match only at the very start, so this checks
            // a prefix and leaves the rest of the message free.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

TEST(JsonTableScalarsTest, TruncatedIntegersAcceptReals) {
    const Scalars s = lenientTable().read(Json{{"count", -2.9}, {"maybeCount", 9.99}});
    // Truncation goes towards zero: -2.9 becomes -2 and not -3, and 9.99 becomes 9 and not 10.
    EXPECT_EQ(s.count, -2);
    EXPECT_EQ(s.maybeCount, 9);
}

}  // namespace
}  // namespace vennari
