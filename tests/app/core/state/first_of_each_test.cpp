/*
 * Checks that firstOfEach keeps the first entry for each key in the original order, with the key
 * given first as a pointer to a member and then as a function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/state/first_of_each.h"

namespace vennari {
namespace {

// The page tells entries with the same id apart, so a test can see which one was kept.
struct Entry {
    std::string id;
    int page = 0;
    bool operator==(const Entry&) const = default;
};

TEST(FirstOfEach, KeepsTheFirstEntryOfEachKeyInOrder) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<Entry> kept;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"no repeats", {{"a", 1}, {"b", 1}}, {{"a", 1}, {"b", 1}}},
        {"a later page repeats an entry",
         {{"a", 1}, {"b", 1}, {"a", 2}, {"c", 2}},
         {{"a", 1}, {"b", 1}, {"c", 2}}},
        {"all the same", {{"a", 1}, {"a", 2}, {"a", 3}}, {{"a", 1}}},
        {"repeats next to each other",
         {{"b", 1}, {"b", 2}, {"a", 1}, {"a", 2}, {"b", 3}},
         {{"b", 1}, {"a", 1}}},
        {"an empty key is a key", {{"", 1}, {"x", 1}, {"", 2}}, {{"", 1}, {"x", 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstOfEach(c.entries, &Entry::id), c.kept) << c.name;
}

TEST(FirstOfEach, TakesAnyKeyFunction) {
    const std::vector<Entry> entries{{"a", 1}, {"b", 1}, {"c", 2}};
    // Here the page is the key: a and b share page 1, so b goes although its id is different.
    EXPECT_EQ(firstOfEach(entries, [](const Entry& e) { return e.page; }),
              (std::vector<Entry>{{"a", 1}, {"c", 2}}));
}

}  // namespace
}  // namespace vennari
