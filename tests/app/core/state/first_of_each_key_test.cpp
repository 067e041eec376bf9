/*
 * Runs firstOfEachKey over small tables of rows, with the id as key, and compares both which rows
 * are kept and their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/state/first_of_each_key.h"

namespace vennari {
namespace {

// Equality includes the version, so keeping a later row with the same id would fail the
// comparison.
struct Row {
    std::string id;
    int version = 0;
    bool operator==(const Row&) const = default;
};

// The first row of each id stays, where it stood; later rows with a kept id go.
TEST(FirstOfEachKey, KeepsTheFirstRowOfEachKeyInOrder) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<Row> kept;
    };
    for (const Case& c : {
             Case{"empty", {}, {}},
             Case{"no repeats", {{"a", 1}, {"b", 1}}, {{"a", 1}, {"b", 1}}},
             Case{"a later repeat goes", {{"a", 1}, {"b", 1}, {"a", 2}}, {{"a", 1}, {"b", 1}}},
             Case{"repeats next to each other",
                  {{"b", 1}, {"b", 2}, {"a", 1}, {"a", 2}, {"b", 3}},
                  {{"b", 1}, {"a", 1}}},
             Case{"an empty key is a key too", {{"", 1}, {"", 2}, {"c", 1}}, {{"", 1}, {"c", 1}}},
         }) {
        // Names the case in a failure, as the loop shares one assertion among them.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstOfEachKey(c.rows, [](const Row& r) { return r.id; }), c.kept);
    }
}

}  // namespace
}  // namespace vennari
