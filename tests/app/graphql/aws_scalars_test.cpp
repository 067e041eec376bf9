/*
 * Pins down how date, time and JSON scalars are read from GraphQL answers and how they are written
 * back. The readers fail in two ways: absent, unreadable or wrongly shaped input gives an empty
 * optional, while a {"value": x} wrapper whose x is neither text nor null throws a TypeError.
 * Expected instants come from calendar fields through `utc`, independently of the readers being
 * tested. The tests share no state, and the time reader is handed its current instant, so its
 * results don't depend on the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/graphql/aws_scalars.h"

namespace vennari::graphql {
namespace {

using namespace std::chrono;

// The fraction is given whole in microseconds, so 123 ms is 123000. The month has to be 1 to 12,
// because converting another one to `sys_days` is unspecified; rows that test a rollover therefore
// state the date already rolled over.
Instant utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int64_t us = 0) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
           microseconds{us};
}

// An empty `expected` means the text has to be refused.
struct DateTimeCase {
    const char* text;
    std::optional<Instant> expected;
};

// The readers' table. Two rows differ from the behaviour first described for this converter and
// are deliberate: an offset after a fraction shifts the clock time (it used to be dropped), and a
// fraction shorter than three digits followed by "Z" reads (it used to give none).
TEST(AwsDateTime, TextTable) {
    // Offsets are subtracted from the clock time: 10:20:30 at +02:00 is 08:20:30 UTC, and at -0130
    // it is 11:50:30. Fractions are cut to three digits or scaled up, so .123456 gives 123 ms and
    // .5 gives 500 ms. February 2023 has 28 days, so its day 30 lands on March 2.
    const DateTimeCase cases[] = {
        {"2024-03-05T10:20:30.123Z", utc(2024, 3, 5, 10, 20, 30, 123000)},
        {"2024-03-05T10:20:30.123456Z", utc(2024, 3, 5, 10, 20, 30, 123000)},  // milliseconds kept
        {"2024-03-05T10:20:30Z", utc(2024, 3, 5, 10, 20, 30)},
        {"2024-03-05T10:20:30", utc(2024, 3, 5, 10, 20, 30)},  // no zone: UTC
        {"2024-03-05T10:20:30.123+02:00", utc(2024, 3, 5, 8, 20, 30, 123000)},
        {"2024-03-05T10:20:30.123-0130", utc(2024, 3, 5, 11, 50, 30, 123000)},
        {"2024-03-05T10:20:30+02:00", utc(2024, 3, 5, 8, 20, 30)},
        {"2024-03-05T10:20:30.5", utc(2024, 3, 5, 10, 20, 30, 500000)},
        {"2024-03-05T10:20:30.5Z", utc(2024, 3, 5, 10, 20, 30, 500000)},
        {"2024-03-05T10:20:30.12Z", utc(2024, 3, 5, 10, 20, 30, 120000)},
        {"2024-03-05 10:20:30Z", utc(2024, 3, 5, 10, 20, 30)},
        {"2024-03-05T10:20:30.123.999Z",
         utc(2024, 3, 5, 10, 20, 30, 123000)},  // after a second "." dropped
        {"20240305T102030Z", utc(2024, 3, 5, 10, 20, 30)},
        {"2024-13-01T00:00:00Z", utc(2025, 1, 1)},  // month 13 rolls over
        {"2023-02-30T00:00:00Z", utc(2023, 3, 2)},
        {"+002024-03-05T10:20:30Z", utc(2024, 3, 5, 10, 20, 30)},
        {"2024-03-05", std::nullopt},  // a zone without a time
        {"2024-03-05T10:20:30.Z", std::nullopt},
        {"2024-03-05T10:20:30.12abc", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"999999-01-01T00:00:00Z", std::nullopt},  // beyond the representable range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = awsDateTimeFromText(c.text);
        // Stops the test at the first row that disagrees, before an empty optional could be
        // dereferenced; the trace names the row's text.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->instant, *c.expected);
            // The flag is set for every row that reads, even where the text has an offset or no
            // zone.
            EXPECT_TRUE(got->isUtc);
        }
    }
}

TEST(AwsDateTime, JsonForms) {
    const auto expected = utc(2024, 3, 5, 10, 20, 30, 123000);
    EXPECT_EQ(awsDateTimeFromJson(Json("2024-03-05T10:20:30.123Z"))->instant, expected);
    EXPECT_EQ(awsDateTimeFromJson(Json{{"value", "2024-03-05T10:20:30.123Z"}})->instant, expected);
    // A null inside the wrapper counts as no date, whereas the number 5 in the same place throws
    // below.
    EXPECT_FALSE(awsDateTimeFromJson(Json{{"value", nullptr}}));
    EXPECT_FALSE(awsDateTimeFromJson(Json::object()));
    EXPECT_FALSE(awsDateTimeFromJson(Json()));
    EXPECT_FALSE(awsDateTimeFromJson(Json(5)));
    EXPECT_FALSE(awsDateTimeFromJson(Json::array({"2024-03-05T10:20:30Z"})));
    EXPECT_THROW(awsDateTimeFromJson(Json{{"value", 5}}), TypeError);
    // A date that is already decoded keeps its instant, and only its flag changes to UTC.
    const DateTime local{expected, false};
    EXPECT_EQ(*awsDateTimeFromJson(local), (DateTime{expected, true}));
}

TEST(AwsDate, Table) {
    EXPECT_EQ(awsDateFromJson(Json("2024-03-05"))->instant, utc(2024, 3, 5));
    EXPECT_EQ(awsDateFromJson(Json{{"value", "2024-03-05"}})->instant, utc(2024, 3, 5));
    // A text with a time part is refused, not cut down to its date.
    EXPECT_FALSE(awsDateFromJson(Json("2024-03-05T10:00:00Z")));
    EXPECT_FALSE(awsDateFromJson(Json("")));
    EXPECT_FALSE(awsDateFromJson(Json(true)));
    EXPECT_THROW(awsDateFromJson(Json{{"value", false}}), TypeError);
}

// A {"value": x} whose x is not a text fails naming the scalar that was being read.
TEST(AwsDateScalars, AValueOfTheWrongKindNamesTheScalar) {
    // Gives the TypeError's message, or a marker that matches no expected message when nothing was
    // thrown. Any other exception escapes and fails the test.
    auto failure = [](auto read) {
        try {
            read();
        } catch (const TypeError& e) {
            return std::string(e.what());
        }
        return std::string("(no failure)");
    };
    EXPECT_EQ(failure([] {
                  awsDateTimeFromJson(Json{{"value", 5}});
              }),
              "AWSDateTime: \"value\" is not a text");
    EXPECT_EQ(failure([] {
                  awsDateFromJson(Json{{"value", false}});
              }),
              "AWSDate: \"value\" is not a text");
}

TEST(AwsTime, ReadsOnTheCurrentUtcDate) {
    const Instant now = utc(2024, 3, 5, 12);
    EXPECT_EQ(awsTimeFromJson(std::string("14:30"), now)->instant, utc(2024, 3, 5, 14, 30));
    EXPECT_EQ(awsTimeFromJson(std::string("14:30:00.250"), now)->instant,
              utc(2024, 3, 5, 14, 30, 0, 250000));
    // A zone is refused in either form, even "Z", although the time is read as UTC.
    EXPECT_FALSE(awsTimeFromJson(std::string("14:30:00Z"), now));
    EXPECT_FALSE(awsTimeFromJson(std::string("14:30:00+01:00"), now));
    EXPECT_FALSE(awsTimeFromJson(std::string(""), now));
    EXPECT_FALSE(awsTimeFromJson(std::nullopt, now));
    // Just before and just after midnight UTC the same time gives instants a day apart.
    const auto before = awsTimeFromJson(std::string("08:00"), utc(2024, 3, 5, 23, 59, 59));
    const auto after = awsTimeFromJson(std::string("08:00"), utc(2024, 3, 6, 0, 0, 1));
    // The two current instants are only two seconds apart, but 08:00 falls on March 5 for one and
    // on March 6 for the other.
    EXPECT_EQ(after->instant - before->instant, hours(24));
}

TEST(AwsJson, ReadTable) {
    const Json object = Json::parse(R"({"b":1,"a":[true]})");
    EXPECT_EQ(*awsJsonFromJson(object), object);
    EXPECT_EQ(awsJsonFromJson(Json(R"({"b":1,"a":2})"))->dump(),
              R"({"b":1,"a":2})");  // key order kept
    // JSON text that holds something other than an object is wrapped under "value", so the caller
    // still gets an object.
    EXPECT_EQ(*awsJsonFromJson(Json("[1,2]")), (Json{{"value", Json::array({1, 2})}}));
    // The text "null" is a valid document and gets wrapped, unlike a real JSON null, which gives
    // none below.
    EXPECT_EQ(*awsJsonFromJson(Json("null")), (Json{{"value", nullptr}}));
    EXPECT_EQ(*awsJsonFromJson(Json("\"text\"")), (Json{{"value", "text"}}));
    EXPECT_FALSE(awsJsonFromJson(Json("")));
    EXPECT_FALSE(awsJsonFromJson(Json("{not json")));
    // Only text is parsed and wrapped; an array that arrives already decoded gives none.
    EXPECT_FALSE(awsJsonFromJson(Json::array({1})));
    EXPECT_FALSE(awsJsonFromJson(Json(3)));
    EXPECT_FALSE(awsJsonFromJson(Json()));
}

TEST(AwsJson, WriteAndReadBack) {
    EXPECT_FALSE(awsJsonToJson(std::nullopt));
    const Json object = Json::parse(R"({"z":{"y":[1,2.5,"x"]},"a":null})");
    // The writer gives a text, so the read back below goes through parsing and not through the
    // branch that takes an object as it is.
    const auto text = awsJsonToJson(object);
    EXPECT_EQ(*text, R"({"z":{"y":[1,2.5,"x"]},"a":null})");
    EXPECT_EQ(*awsJsonFromJson(Json(*text)), object);
}

TEST(DateTimeText, WritesMillisecondsMicrosecondsAndZone) {
    EXPECT_EQ(formatDateTime({utc(2024, 5, 1, 10, 20, 30, 123000), true}),
              "2024-05-01T10:20:30.123Z");
    // Six digits appear only when the microseconds are not whole milliseconds; otherwise three are
    // written.
    EXPECT_EQ(formatDateTime({utc(2024, 5, 1, 10, 20, 30, 123456), true}),
              "2024-05-01T10:20:30.123456Z");
    // This instant is 999 ms before the epoch. The seconds have to be rounded down to -1, leaving
    // .001, because rounding towards zero would give a negative fraction.
    EXPECT_EQ(formatDateTime({utc(1969, 12, 31, 23, 59, 59, 1000), true}),
              "1969-12-31T23:59:59.001Z");
    const std::string local = formatDateTime({utc(2024, 5, 1, 10, 20, 30), false});
    // The digits depend on the machine's zone, so only the shape is checked: 10 characters of
    // date, the "T" and 12 of time with milliseconds make 23.
    EXPECT_EQ(local.size(), 23u);
    EXPECT_NE(local.back(), 'Z');
}

}  // namespace
}  // namespace vennari::graphql
