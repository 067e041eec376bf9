#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/channels/standard_codec.h"

namespace vennari::channels {
namespace {

Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

struct ValueCase {
    const char* name;
    EncodableValue value;
    Bytes bytes;
};

// Byte vectors of the wire format: tag, size, alignment padding relative to the message start,
// little-endian payload.
std::vector<ValueCase> valueCases() {
    return {
        {"null", EncodableValue(), hex({0x00})},
        {"true", true, hex({0x01})},
        {"false", false, hex({0x02})},
        {"int32", int32_t(-2), hex({0x03, 0xfe, 0xff, 0xff, 0xff})},
        {"int64", int64_t(1) << 40, hex({0x04, 0, 0, 0, 0, 0, 0x01, 0, 0})},
        {"double aligned to 8", 1.0,
         hex({0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {"string", "hello", hex({0x07, 0x05, 'h', 'e', 'l', 'l', 'o'})},
        {"empty string", "", hex({0x07, 0x00})},
        {"utf-8 string", "\xc3\xa9", hex({0x07, 0x02, 0xc3, 0xa9})},
        {"byte list", std::vector<uint8_t>{1, 2}, hex({0x08, 0x02, 0x01, 0x02})},
        {"int32 list aligned to 4", std::vector<int32_t>{1},
         hex({0x09, 0x01, 0, 0, 0x01, 0, 0, 0})},
        {"int64 list aligned to 8", std::vector<int64_t>{-1},
         hex({0x0a, 0x01, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
        {"double list", std::vector<double>{2.0},
         hex({0x0b, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40})},
        {"float list", std::vector<float>{1.0f}, hex({0x0e, 0x01, 0, 0, 0, 0, 0x80, 0x3f})},
        {"list", EncodableList{EncodableValue(), int32_t(1)},
         hex({0x0c, 0x02, 0x00, 0x03, 0x01, 0, 0, 0})},
        {"map", EncodableMap{{"a", true}}, hex({0x0d, 0x01, 0x07, 0x01, 'a', 0x01})},
        {"nested", EncodableMap{{"k", EncodableList{"x"}}},
         hex({0x0d, 0x01, 0x07, 0x01, 'k', 0x0c, 0x01, 0x07, 0x01, 'x'})},
    };
}

TEST(StandardMessageCodec, EncodesAndDecodesEveryValueKind) {
    for (const auto& c : valueCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StandardMessageCodec::encode(c.value), c.bytes);
        auto decoded = StandardMessageCodec::decode(c.bytes);
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, c.value);
    }
}

TEST(StandardMessageCodec, SizesUseOneThreeOrFiveBytes) {
    struct Case {
        size_t length;
        Bytes prefix;
    };
    for (const auto& c : std::vector<Case>{{253, hex({0x07, 0xfd})},
                                           {254, hex({0x07, 0xfe, 0xfe, 0x00})},
                                           {0xffff, hex({0x07, 0xfe, 0xff, 0xff})},
                                           {0x10000, hex({0x07, 0xff, 0x00, 0x00, 0x01, 0x00})}}) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        Bytes bytes = StandardMessageCodec::encode(text);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
        auto decoded = StandardMessageCodec::decode(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded.value->get<std::string>().size(), c.length);
    }
}

TEST(StandardMessageCodec, KeepsSpecialDoublesAndIntegerKinds) {
    EncodableList values{std::numeric_limits<double>::infinity(), -0.0, int32_t(7), int64_t(7)};
    auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(values));
    ASSERT_TRUE(decoded);
    const auto& list = decoded.value->get<EncodableList>();
    EXPECT_TRUE(std::isinf(list[0].get<double>()));
    EXPECT_TRUE(std::signbit(list[1].get<double>()));
    EXPECT_TRUE(list[2].is<int32_t>());
    EXPECT_TRUE(list[3].is<int64_t>());
    EXPECT_EQ(list[2].longValue(), list[3].longValue());
}

TEST(StandardMessageCodec, RejectsMalformedBytesWithAReason) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"empty", {}, "unexpected end"},
        {"unknown tag", hex({0x63}), "unknown type tag 99"},
        {"large integer", hex({0x05, 0x01, '1'}), "large integer"},
        {"truncated int32", hex({0x03, 0x01, 0x00}), "unexpected end"},
        {"string longer than message", hex({0x07, 0x09, 'a'}), "longer than message"},
        {"huge list count", hex({0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f}), "longer than message"},
        {"huge map count", hex({0x0d, 0xfe, 0xff, 0xff, 0x00}), "longer than message"},
        {"int64 list past end", hex({0x0a, 0x02, 0, 0, 0, 0, 0, 0, 1}), "longer than message"},
        {"trailing bytes", hex({0x00, 0x00}), "trailing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = StandardMessageCodec::decode(c.bytes);
        EXPECT_FALSE(decoded);
        EXPECT_NE(decoded.error.find(c.reason), std::string::npos) << decoded.error;
    }
}

TEST(StandardMessageCodec, EveryTruncationOfAValidMessageFailsCleanly) {
    EncodableValue value = EncodableMap{
        {"list", EncodableList{1.5, "text", std::vector<int64_t>{1, 2}}}, {"n", int64_t(9)}};
    Bytes bytes = StandardMessageCodec::encode(value);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        auto decoded = StandardMessageCodec::decode(ByteView(bytes.data(), cut));
        EXPECT_FALSE(decoded) << "cut at " << cut;
    }
}

TEST(StandardMessageCodec, RefusesNestingDeeperThanTheLimit) {
    Bytes bytes;  // a list of one list of one list ...
    for (int i = 0; i < 10'000; ++i) {
        bytes.push_back(0x0c);
        bytes.push_back(0x01);
    }
    bytes.push_back(0x00);
    auto decoded = StandardMessageCodec::decode(bytes);
    EXPECT_FALSE(decoded);
    EXPECT_NE(decoded.error.find("nesting too deep"), std::string::npos);
}

// Map keys that are themselves maps: ordering them must cost one pass per level. A pairwise
// less-than that looks both ways at each level doubles the work per level, so a few dozen levels
// of equal keys (one small message) would never finish.
EncodableValue nestedKey(int depth, int32_t leaf) {
    EncodableValue key = leaf;
    for (int i = 0; i < depth; ++i)
        key = EncodableMap{{key, EncodableValue()}};
    return key;
}

TEST(EncodableValue, OrdersNestedKeysConsistently) {
    struct Case {
        const char* name;
        EncodableValue a, b;
        bool aBeforeB, bBeforeA;
    };
    const Case cases[] = {
        {"kinds order before values", int32_t(5), "a", true, false},
        {"equal scalars", "x", "x", false, false},
        {"list prefix first", EncodableList{1}, EncodableList{1, 2}, true, false},
        {"list decided by first difference", EncodableList{1, 3}, EncodableList{2}, true, false},
        {"map by key then value", EncodableMap{{"k", 1}}, EncodableMap{{"k", 2}}, true, false},
        {"map keys before values", EncodableMap{{"a", 9}}, EncodableMap{{"b", 1}}, true, false},
        {"equal deep keys", nestedKey(40, 1), nestedKey(40, 1), false, false},
        {"deep keys differing at the leaf", nestedKey(40, 1), nestedKey(40, 2), true, false},
        {"shallower key first at depth", nestedKey(39, 1), nestedKey(40, 1), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a < c.b, c.aBeforeB);
        EXPECT_EQ(c.b < c.a, c.bBeforeA);
        EXPECT_EQ(c.a == c.b, !c.aBeforeB && !c.bBeforeA);
    }
}

// NaN keys (outside bytes may hold any double) must not make the map's order depend on the
// order the keys came in: decoded, encoded and decoded again, a message keeps its bytes.
TEST(EncodableValue, NanKeysKeepOneOrderWhateverTheyCameIn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double otherNan = std::bit_cast<double>(uint64_t{0xffffffffffffffff});
    const std::vector<EncodableValue> keys{1.0,      nan,  2.0,
                                           otherNan, -1.0, std::vector<float>{1.0f, std::nanf("")}};
    EncodableMap forward, backward;
    for (size_t i = 0; i < keys.size(); ++i) {
        forward.emplace(keys[i], int32_t(i));
        backward.emplace(keys[keys.size() - 1 - i], int32_t(keys.size() - 1 - i));
    }
    EXPECT_EQ(forward.size(), keys.size()) << "every key is its own";
    const Bytes bytes = StandardMessageCodec::encode(forward);
    EXPECT_EQ(StandardMessageCodec::encode(backward), bytes);
    auto decoded = StandardMessageCodec::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(StandardMessageCodec::encode(*decoded.value), bytes);
}

TEST(StandardMessageCodec, DecodesMapsWithDeeplyNestedEqualKeys) {
    // Two entries whose keys are equal maps nested 40 deep; the later entry wins.
    EncodableMap outer{{nestedKey(40, 7), "v"}};
    Bytes one = StandardMessageCodec::encode(outer);
    Bytes twice = one;
    twice[1] = 0x02;  // two entries ...
    Bytes entry(one.begin() + 2, one.end());
    twice.insert(twice.end(), entry.begin(), entry.end());  // ... the same key twice
    auto decoded = StandardMessageCodec::decode(twice);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.value->get<EncodableMap>().size(), 1u);
    auto single = StandardMessageCodec::decode(one);
    ASSERT_TRUE(single) << single.error;
    EXPECT_EQ(*single.value, EncodableValue(outer));
}

TEST(StandardMethodCodec, MethodCallEnvelope) {
    MethodCall call{"startRing", EncodableMap{{"locale", "RingLocale.US"}}};
    Bytes bytes = StandardMethodCodec::encodeMethodCall(call);
    Bytes expectedStart =
        hex({0x07, 0x09, 's', 't', 'a', 'r', 't', 'R', 'i', 'n', 'g', 0x0d, 0x01});
    EXPECT_TRUE(std::equal(expectedStart.begin(), expectedStart.end(), bytes.begin()));
    auto decoded = StandardMethodCodec::decodeMethodCall(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded.value, call);

    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({"stopRing", {}}),
              hex({0x07, 0x08, 's', 't', 'o', 'p', 'R', 'i', 'n', 'g', 0x00}));
    EXPECT_FALSE(
        StandardMethodCodec::decodeMethodCall(hex({0x03, 1, 0, 0, 0, 0x00})));  // name not a string
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(hex({0x07, 0x01, 'm'})));  // no argument
}

TEST(StandardMethodCodec, ReplyEnvelopes) {
    struct Case {
        const char* name;
        MethodReply reply;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"success without value", MethodReply::success(), hex({0x00, 0x00})},
        {"success with value", MethodReply::success(true), hex({0x00, 0x01})},
        {"error with message", MethodReply::error("E", std::string("m")),
         hex({0x01, 0x07, 0x01, 'E', 0x07, 0x01, 'm', 0x00})},
        {"error without message, with details", MethodReply::error("E", std::nullopt, int32_t(5)),
         hex({0x01, 0x07, 0x01, 'E', 0x00, 0x03, 0x05, 0, 0, 0})},
        {"not implemented", MethodReply::notImplemented(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StandardMethodCodec::encodeReply(c.reply), c.bytes);
        auto decoded = StandardMethodCodec::decodeReply(c.bytes);
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, c.reply);
    }
}

TEST(StandardMethodCodec, RejectsMalformedReplies) {
    for (const auto& bytes :
         std::vector<Bytes>{hex({0x02}), hex({0x00}), hex({0x01, 0x00, 0x00, 0x00}),
                            hex({0x01, 0x07, 0x01, 'E', 0x01, 0x00}), hex({0x00, 0x00, 0x00})}) {
        EXPECT_FALSE(StandardMethodCodec::decodeReply(bytes));
    }
}

}  // namespace
}  // namespace vennari::channels
