/*
 * Checks how the schema's enums turn into numbers, names and JSON, and back. Writing gives an
 * object with the name under "value"; reading takes that object or a bare string and matches the
 * name exactly. A string that matches nothing becomes Unknown, while JSON of the wrong kind
 * throws. Since only the name travels, the numeric position in one enum has no bearing on another.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/graphql/generated/schema_enums.h"

namespace vennari::graphql {
namespace {

TEST(SchemaEnums, ValuesInSchemaOrderThenUnknown) {
    // The name list leaves out Unknown, whose number is therefore the list's size: five names take
    // 0 to 4 and Unknown is 5.
    EXPECT_EQ(EnumInfo<UserRole>::names.size(), 5u);
    EXPECT_EQ(static_cast<int>(UserRole::ADMIN), 0);
    EXPECT_EQ(static_cast<int>(UserRole::Unknown), 5);
    EXPECT_EQ(static_cast<int>(CallSummaryStatus::PENDING), 1);
    EXPECT_EQ(static_cast<int>(UserStatus::PENDING), 3);
    EXPECT_EQ(enumName(CallStatusV2::in_progress), "in_progress");
    EXPECT_EQ(enumName(SoundFile::musicOnHold), "musicOnHold");
    EXPECT_EQ(enumName(DeviceType::Unknown), "Unknown");
}

TEST(SchemaEnums, ReadingNamesIsExactAndCaseSensitive) {
    struct Case {
        Json input;
        UserRole expected;
    };
    // Keys beside "value" are ignored. Names are neither trimmed nor case-folded, so " ADMIN" and
    // "admin" both read as Unknown.
    const Case cases[] = {
        {"ADMIN", UserRole::ADMIN},
        {Json{{"value", "ADMIN"}}, UserRole::ADMIN},
        {Json{{"value", "AGENT"}, {"other", 1}}, UserRole::AGENT},
        {"admin", UserRole::Unknown},
        {"Admin", UserRole::Unknown},
        {" ADMIN", UserRole::Unknown},
        {"", UserRole::Unknown},
        {"Unknown", UserRole::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        EXPECT_EQ(enumFromJson<UserRole>(c.input), c.expected);
    }
    // Case follows the schema for each enum, so here the lower-case form is the valid one.
    EXPECT_EQ(enumFromJson<UserPresenceStatusEnum>("AVAILABLE"), UserPresenceStatusEnum::Unknown);
    EXPECT_EQ(enumFromJson<UserPresenceStatusEnum>("available"), UserPresenceStatusEnum::available);
    EXPECT_EQ(enumFromJson<DeviceType>("other"), DeviceType::other);
    EXPECT_EQ(enumFromJson<LocationType>("ACCOUNT_AND_USER"), LocationType::ACCOUNT_AND_USER);
    EXPECT_EQ(enumFromJson<LocationType>("account"), LocationType::Unknown);
    EXPECT_EQ(enumFromJson<MonitorWhisperBargeMode>(Json{{"value", "BARGE"}, {"other", 1}}),
              MonitorWhisperBargeMode::BARGE);
    EXPECT_EQ(fromJsonWeekDay("SUNDAY"), WeekDay::SUNDAY);
    EXPECT_EQ(fromJsonWeekDay("sunday"), WeekDay::Unknown);
}

TEST(SchemaEnums, WrongKindsFailWithTheFixedMessageOrATypeError) {
    // Anything that is neither a string nor an object is a format error whose message ends with
    // the compact dump of the input.
    const std::pair<Json, std::string> formatErrors[] = {
        {Json(5), "Invalid JSON for enum: 5"},
        {Json(), "Invalid JSON for enum: null"},
        {Json(true), "Invalid JSON for enum: true"},
        {Json::array({1, "a"}), "Invalid JSON for enum: [1,\"a\"]"},
    };
    for (const auto& [input, message] : formatErrors) {
        try {
            enumFromJson<CompanySettingForwardType>(input);
            ADD_FAILURE() << input.dump();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Here the kind is right but "value" is a number, null or missing, which gives a TypeError
    // instead of Unknown or a FormatError.
    EXPECT_THROW(enumFromJson<UserRole>(Json{{"value", 3}}), TypeError);
    EXPECT_THROW(enumFromJson<UserRole>(Json{{"value", nullptr}}), TypeError);
    EXPECT_THROW(enumFromJson<UserRole>(Json::object()), TypeError);
}

TEST(SchemaEnums, WritingGivesTheValueObjectThatReadsBack) {
    EXPECT_EQ(toJson(UserRole::Unknown), (Json{{"value", "Unknown"}}));
    EXPECT_EQ(enumFromJson<UserRole>(toJson(UserRole::Unknown)), UserRole::Unknown);
    EXPECT_EQ(toJson(DeviceType::other), (Json{{"value", "other"}}));
    EXPECT_EQ(toJson(FileType::USER), (Json{{"value", "USER"}}));
    EXPECT_EQ(toJson(LogsType::sms), toJson(ReportType::sms));
    // Same name, different enums: each reads back only into its own.
    EXPECT_EQ(enumFromJson<CallSummaryStatus>(toJson(UserStatus::PENDING)),
              CallSummaryStatus::PENDING);
    // PENDING is 1 in CallSummaryStatus and 3 in UserStatus. Getting 3 proves that the conversion
    // goes by name and not by number.
    EXPECT_EQ(static_cast<int>(enumFromJson<UserStatus>(toJson(CallSummaryStatus::PENDING))), 3);
    // Every value of a read enum survives the round trip.
    for (size_t i = 0; i <= EnumInfo<PhoneNumberRoutingType>::names.size(); ++i) {
        // The loop runs up to and including the size, so the last value tested is Unknown.
        const auto v = static_cast<PhoneNumberRoutingType>(i);
        EXPECT_EQ(enumFromJson<PhoneNumberRoutingType>(toJson(v)), v);
    }
    Json variables = Json::object();
    variables["sort"] = Sort::ASC;  // through to_json
    EXPECT_EQ(variables["sort"], (Json{{"value", "ASC"}}));
}

TEST(SchemaEnums, TextForm) {
    EXPECT_EQ(toString(UserRole::Unknown), "UserRole.Unknown");
    const std::string text = toString(UserPresenceStatusEnum::away);
    // Only the part after the dot is compared here; the line above already covers the type prefix.
    EXPECT_EQ(text.substr(text.find('.') + 1), "away");
}

}  // namespace
}  // namespace vennari::graphql
