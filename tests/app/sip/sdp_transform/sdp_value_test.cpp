/*
 * Checks the value that holds null, an integer, a text, a list or a map: member order, key
 * storage, JSON conversion, copies and moves, list growth, and the exception on access as the
 * wrong kind. Each test builds its own values, so none depends on another having run. Several
 * compare through toJson().dump(), because the JSON type keeps insertion order and one string then
 * covers contents and key order together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/sip/sdp_transform/sdp_value.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

using Json = nlohmann::ordered_json;

TEST(SdpValue, MapKeepsOrderAndReplacesInPlace) {
    Value map = Value::map();
    map.set("b", 1);
    map.set("a", "x");
    // A second set may change the kind of a member but not its place: "b" stays ahead of "a".
    map.set("b", Value::list());
    // "c" is absent here, so indexing has to add it at the end, and push has to turn the new value
    // into a list.
    map["c"].push(2);
    EXPECT_EQ(map.toJson().dump(), R"({"b":[],"a":"x","c":[2]})");
    EXPECT_TRUE(map.erase("a"));
    EXPECT_FALSE(map.erase("a"));
    EXPECT_EQ(map.toJson().dump(), R"({"b":[],"c":[2]})");
    EXPECT_TRUE(map.get("missing").isNull());
    EXPECT_EQ(map.find("missing"), nullptr);
    EXPECT_EQ(Value("text").find("x"), nullptr);
}

TEST(SdpValue, KeysOutliveTheTextTheyWereMadeFrom) {
    Value map = Value::map();
    {
        std::string key = "a-key-longer-than-any-small-string-buffer";
        map.set(key, 7);
        // Same length, so the bytes are overwritten in place: a map that had only kept a view of
        // key would now hold z's.
        key.assign(key.size(), 'z');
    }
    EXPECT_EQ(map.get("a-key-longer-than-any-small-string-buffer"), 7);
    const Key first("pooled"), second(std::string("pooled"));
    // Equal keys share one stored text, whichever kind of string they were made from.
    EXPECT_EQ(first.view().data(), second.view().data());
}

TEST(SdpValue, JsonConversionKeepsKindsAndOrder) {
    const Json json =
        Json::parse(R"({"z":null,"i":-5,"t":"01","l":[1,"a",{"k":[]}],"m":{"y":1,"x":2}})");
    const Value v = Value::fromJson(json);
    EXPECT_EQ(v.toJson(), json);
    EXPECT_EQ(v.get("t"), "01");
    EXPECT_EQ(v.get("i"), -5);
    EXPECT_EQ(v.get("i").toText(), "-5");
    EXPECT_EQ(Value().toText(), "null");
    EXPECT_EQ(Value::fromJson(Json::parse("true")).toText(), "true");
    EXPECT_EQ(Value::fromJson(json), v);
}

// Texts of up to 15 bytes live in the value, longer ones in a block of their own: both sides of
// the boundary, and bytes a C string would cut, survive copies, moves and reassignment.
TEST(SdpValue, TextsKeepTheirBytesThroughCopiesAndMoves) {
    const std::string texts[] = {"", "fifteen-bytes!!", "sixteen-bytes!!!",
                                 std::string("nul\0inside", 10), std::string(200, 'x') + "end"};
    for (const std::string& text : texts) {
        Value original(text);
        EXPECT_TRUE(original.isText()) << text;
        EXPECT_EQ(original.text(), text);
        Value copy = original;
        EXPECT_EQ(copy, original) << text;
        // A copy owns its bytes; sharing them would let a change to one value reach the other.
        EXPECT_NE(copy.text().data(), original.text().data());
        Value moved = std::move(copy);
        EXPECT_TRUE(copy.isNull());  // NOLINT(bugprone-use-after-move): the moved-from state
        EXPECT_EQ(moved.text(), text);
        // Over each other kind, and from the value's own text.
        Value target = Value::list();
        target.push(Value(std::string(40, 'y')));
        target = original;
        EXPECT_EQ(target.text(), text);
        // The source is the target's own storage, so it must not be released or overwritten before
        // it has been read.
        target.assignText(target.text());
        EXPECT_EQ(target.text(), text);
        // The second half of itself: the 16-byte text starts at offset 8 and leaves 8 bytes, so it
        // also goes from a separate block to inline storage.
        target.assignText(target.text().substr(target.text().size() / 2));
        EXPECT_EQ(target.text(), std::string_view(text).substr(text.size() / 2));
        target.assignInteger(3);
        EXPECT_EQ(target, 3);
        const Value& alias = original;
        original = alias;
        EXPECT_EQ(original.text(), text);
    }
    EXPECT_NE(Value("sixteen-bytes!!!"), Value("sixteen-bytes!!?"));
    EXPECT_NE(Value("1"), Value(1));
}

TEST(SdpValue, ListsGrowEraseAndCompareLikeVectors) {
    Value list = Value::list();
    list.push(Value("a text long enough to live on the heap"));
    // Each push copies an item of the list itself, also when the push makes it grow.
    for (int i = 0; i < 40; ++i)
        list.push(list.items().back());
    ASSERT_EQ(list.size(), 41u);
    for (const Value& item : list.items())
        EXPECT_EQ(item, "a text long enough to live on the heap");
    // Each item now holds its old index, so the survivors of the erasures show where they came
    // from.
    for (std::size_t i = 0; i < list.size(); ++i)
        list.items()[i] = Value(static_cast<std::int64_t>(i));
    List& items = list.items();
    // Removes indices 1 to 38 and leaves 0, 39 and 40; the next erase drops 0.
    items.erase(items.begin() + 1, items.begin() + 39);
    items.erase(items.begin());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], 39);
    EXPECT_EQ(items[1], 40);
    items.erase(std::remove_if(items.begin(), items.end(), [](const Value& v) { return v == 39; }),
                items.end());
    EXPECT_EQ(list.toJson().dump(), "[40]");
    const Value copy = list;
    EXPECT_EQ(copy, list);
    list.push(nullptr);
    EXPECT_NE(copy, list);
    EXPECT_EQ(Value::map(), Value::map(8));
    EXPECT_NE(Value::map(), Value::list());
}

TEST(SdpValue, TypedAccessToAnotherKindThrows) {
    const Value text("t"), number(1), list = Value::list();
    EXPECT_THROW((void)text.integer(), std::bad_variant_access);
    EXPECT_THROW((void)number.text(), std::bad_variant_access);
    EXPECT_THROW((void)text.items(), std::bad_variant_access);
    EXPECT_THROW((void)list.members(), std::bad_variant_access);
    // Short texts give their own bytes, while one of 16 bytes gives nullptr, so a caller must be
    // ready for null.
    EXPECT_EQ(text.paddedText(), text.text().data());
    EXPECT_EQ(Value(std::string(16, 'x')).paddedText(), nullptr);
}

}  // namespace
}  // namespace vennari::sdp_transform
