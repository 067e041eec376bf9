/*
 * Checks ChunkedList against plain vectors holding the same values. One test applies the same
 * random edits to both and keeps copies along the way, to be compared after the last edit. The
 * other edits a copy of a 1000-value list in known ways and checks equality and the common prefix
 * in both directions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "app/core/state/chunked_list.h"

namespace vennari {
namespace {

// Every edit, in a long random run, leaves the list equal to a vector edited the same way, and
// leaves every earlier copy of the list as it was when copied (they share what was not edited).
TEST(ChunkedList, EditsMatchAVectorAndLeaveEarlierCopiesAsTheyWere) {
    // The fixed seed repeats the same run each time, so a failing step number can be reproduced.
    std::mt19937 random(7);
    // Gives an index from 0 to n - 1, or 0 when n is 0, where the remainder would be undefined.
    const auto below = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
    ChunkedList<int> list;
    std::vector<int> model;
    std::vector<std::pair<ChunkedList<int>, std::vector<int>>> copies;
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
        // Of ten draws, five add a value and one erases a single value, so the list tends to grow
        // between the bulk removals.
        switch (random() % 10) {
            case 0:
            case 1:
            case 2:
                list.push_back(next);
                model.push_back(next++);
                break;
            case 3:
            case 4: {
                // One more than the size, so that inserting at the very end is drawn too: three
                // values give positions 0 to 3.
                const size_t at = below(model.size() + 1);
                list.insert(at, next);
                model.insert(model.begin() + long(at), next++);
                break;
            }
            case 5:
                if (!model.empty()) {
                    const size_t at = below(model.size());
                    list.erase(at);
                    model.erase(model.begin() + long(at));
                }
                break;
            case 6:
                if (!model.empty()) {
                    const size_t at = below(model.size());
                    // The list must read `next` before the model's line steps it: with `next` at 5
                    // both store -5, and 6 is left for the next edit.
                    list.set(at, -next);
                    model[at] = -next++;
                }
                break;
            case 7:
                // 14 becomes 15 and 0 becomes 1, so a changed value no longer matches the
                // condition.
                list.updateWhere([](int v) { return v % 7 == 0; }, [](int& v) { v += 1; });
                for (int& v : model)
                    if (v % 7 == 0)
                        v += 1;
                break;
            case 8:
                // The list reports whether anything went and the vector how many, hence the
                // comparison with 0. Zero and negative multiples of 13 go as well.
                EXPECT_EQ(list.eraseWhere([](int v) { return v % 13 == 0; }),
                          std::erase_if(model, [](int v) { return v % 13 == 0; }) > 0);
                break;
            default:
                if (random() % 40 == 0) {
                    list = model;  // a whole new list now and then
                } else if (random() % 200 == 0) {
                    list.clear();
                    model.clear();
                }
        }
        // Taken after the edit at steps 0, 40 and so on up to 3960, which makes 100 pairs.
        if (step % 40 == 0)
            copies.emplace_back(list, model);
        // Stops at the first mismatch, since later steps would only carry it on.
        ASSERT_EQ(list.size(), model.size()) << "step " << step;
        ASSERT_EQ(list.toVector(), model) << "step " << step;
    }
    // Iteration both ways and indexing read what the vector holds.
    EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
    EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), model.rbegin(), model.rend()));
    for (size_t i = 0; i < model.size(); i += 17)
        EXPECT_EQ(list[i], model[i]);
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(list.front(), model.front());
    EXPECT_EQ(list.back(), model.back());
    // Checked only now, so an edit at a later step that wrote into a shared chunk would show in an
    // older copy.
    for (const auto& [copy, then] : copies)
        EXPECT_EQ(copy.toVector(), then);
}

// Equality and the common prefix skip the chunks two lists share and compare the rest.
TEST(ChunkedList, EqualityAndCommonPrefixOfCopiesAndRebuiltLists) {
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i)
        values[size_t(i)] = i;
    const ChunkedList<int> list(values);
    struct Case {
        const char* name;
        size_t edited;  // where the copy first differs; 1000 for nowhere
        std::function<void(ChunkedList<int>&)> edit;
    };
    // Each value equals its index. Adding at the end keeps the prefix at 1000, the whole of the
    // shorter list, while erasing 321 puts 322 in its place and ends the prefix there.
    const Case cases[] = {
        {"an unedited copy", 1000, [](ChunkedList<int>&) {}},
        {"one value changed in the middle", 500, [](ChunkedList<int>& l) { l.set(500, -1); }},
        {"a value added at the end", 1000, [](ChunkedList<int>& l) { l.push_back(1000); }},
        {"a value put in at the front", 0, [](ChunkedList<int>& l) { l.insert(0, -1); }},
        {"a value taken out", 321, [](ChunkedList<int>& l) { l.erase(321); }},
        {"the same values set again", 1000, [](ChunkedList<int>& l) { l.set(7, 7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedList<int> copy = list;
        c.edit(copy);
        EXPECT_EQ(copy.commonPrefix(list), c.edited);
        EXPECT_EQ(list.commonPrefix(copy), c.edited);
        // The vectors decide what is expected: equal for the unedited copy and the value set
        // again, unequal for the other four.
        EXPECT_EQ(copy == list, copy.toVector() == values);
        EXPECT_TRUE(copy == ChunkedList<int>(copy.toVector())) << "against rebuilt chunks";
        EXPECT_EQ(list.toVector(), values) << "the original stays";
    }
}

}  // namespace
}  // namespace vennari
