#include <gtest/gtest.h>

#include <string>

#include "app/sip/sdp_transform/sdp_value.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

using Json = nlohmann::ordered_json;

TEST(SdpValue, MapKeepsOrderAndReplacesInPlace) {
    Value map = Value::map();
    map.set("b", 1);
    map.set("a", "x");
    map.set("b", Value::list());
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
        key.assign(key.size(), 'z');
    }
    EXPECT_EQ(map.get("a-key-longer-than-any-small-string-buffer"), 7);
    const Key first("pooled"), second(std::string("pooled"));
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

}  // namespace
}  // namespace vennari::sdp_transform
