/*
 * Plays the same scripts of operations on a plain map and on one that stores its first entry
 * inline, and requires the same entries, order, size and lookups from both. The plain map serves
 * as the reference, so no expected contents are written out by hand. Since the two are different
 * types, their entries are copied into vectors before comparing. A separate test compares inline
 * maps whose single entry sits in different storage.
 */
#include "app/sip/syntax/ordered_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vennari::sip {
namespace {

using Value = std::optional<std::string>;
using HeapMap = OrderedMap<Value>;
using InlineMap = OrderedMap<Value, true>;

// Copies the entries in iteration order, so a comparison of two results also catches entries that
// are equal but ordered differently.
template <typename Map>
std::vector<std::pair<std::string, Value>> entriesOf(const Map& map) {
    return {map.begin(), map.end()};
}

// One step applied to a map: set, erase, reserve, clear, or a copy or move of the whole map
// (into a new map, or over one that holds entries of its own).
struct Step {
    enum Kind { Set, Erase, Reserve, Clear, CopyNew, MoveNew, CopyOver, MoveOver } kind;
    // Reserve uses only the length of this text: "abc" asks for room for 3 entries.
    std::string key;
    // An empty optional is a stored entry without a value, not a missing one.
    Value value;
};

// Starts from an empty map and returns its state after the last step.
template <typename Map>
Map apply(const std::vector<Step>& steps) {
    Map map;
    for (const Step& s : steps) {
        Map other;
        // Gives the target an entry of its own, so CopyOver and MoveOver must replace existing
        // contents. If "other" survived an assignment, it would show up in the final entries.
        other.set("other", "o");
        switch (s.kind) {
            case Step::Set:
                map.set(s.key, s.value);
                break;
            case Step::Erase:
                map.erase(s.key);
                break;
            case Step::Reserve:
                map.reserve(s.key.size());
                break;
            case Step::Clear:
                map.clear();
                break;
            case Step::CopyNew:
                map = Map(std::as_const(map));
                break;
            case Step::MoveNew:
                // The map is assigned to right after being moved from, so a moved-from map must
                // still accept new contents.
                map = Map(std::move(map));
                break;
            case Step::CopyOver:
                other = map;
                map = other;
                break;
            case Step::MoveOver:
                other = std::move(map);
                map = std::move(other);
                break;
        }
    }
    return map;
}

// The map that keeps its first entry inline must behave as the plain one through every path
// between its one-entry and heap forms.
TEST(OrderedMap, KeepingTheFirstEntryInlineChangesNothingSeen) {
    const std::string tag = std::string(40, 't');  // longer than a short string's own room
    // The scripts cross the change from one entry to several in both directions. For example,
    // setting a and b, erasing both, then setting c and d must leave c, d in that order.
    const std::vector<std::vector<Step>> cases = {
        {},
        {{Step::Set, "tag", tag}},
        {{Step::Set, "tag", tag}, {Step::Set, "tag", "second"}},
        {{Step::Set, "tag", tag}, {Step::Set, "lr", std::nullopt}, {Step::Set, "x", "1"}},
        {{Step::Set, "tag", tag}, {Step::Set, "lr", std::nullopt}, {Step::Erase, "tag"}},
        {{Step::Set, "tag", tag}, {Step::Erase, "tag"}, {Step::Set, "lr", std::nullopt}},
        {{Step::Set, "a", "1"},
         {Step::Set, "b", "2"},
         {Step::Erase, "a"},
         {Step::Erase, "b"},
         {Step::Set, "c", tag},
         {Step::Set, "d", "4"}},
        {{Step::Set, "tag", tag}, {Step::Reserve, "abc"}, {Step::Set, "x", "1"}},
        {{Step::Reserve, "ab"}, {Step::Set, "tag", tag}},
        {{Step::Set, "tag", tag}, {Step::Erase, "none"}, {Step::Clear}, {Step::Set, "y", "2"}},
        {{Step::Set, "tag", tag}, {Step::CopyNew}, {Step::MoveNew}, {Step::Set, "x", "1"}},
        {{Step::Set, "tag", tag}, {Step::CopyOver}, {Step::MoveOver}},
        {{Step::Set, "tag", tag},
         {Step::Set, "x", "1"},
         {Step::CopyOver},
         {Step::MoveNew},
         {Step::Erase, "tag"},
         {Step::MoveOver}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const HeapMap expected = apply<HeapMap>(cases[i]);
        const InlineMap got = apply<InlineMap>(cases[i]);
        EXPECT_EQ(entriesOf(got), entriesOf(expected));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(got.empty(), expected.empty());
        // The empty script has no first entry, so begin() must not be dereferenced for it.
        if (!expected.empty()) {
            const auto& first = *expected.begin();
            ASSERT_NE(got.find(first.first), nullptr);
            EXPECT_EQ(*got.find(first.first), first.second);
        }
        // Replays the script to get a second map with the same history, which must compare equal
        // to the first.
        EXPECT_TRUE(got == apply<InlineMap>(cases[i]));
    }
}

TEST(OrderedMap, InlineMapsCompareByEntriesWhateverTheirStorage) {
    InlineMap inlineOne;
    inlineOne.set("tag", "1");
    InlineMap onHeap;
    onHeap.set("tag", "1");
    onHeap.set("x", "2");
    onHeap.erase("x");  // one entry left, in the heap storage
    EXPECT_TRUE(inlineOne == onHeap);
    // Both maps still hold one entry under the same key, so only the differing value can make them
    // unequal.
    onHeap.set("tag", "2");
    EXPECT_FALSE(inlineOne == onHeap);
}

}  // namespace
}  // namespace vennari::sip
