#include "app/utils/formatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vennari {
namespace {

using namespace std::chrono_literals;

// Local time is New York's (a POSIX rule, so no zone database is needed): 5 March 2024 14:07
// local is 19:07 UTC.
class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        _savedTz = tz ? tz : "";
        _hadTz = tz != nullptr;
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    void TearDown() override {
        if (_hadTz)
            setenv("TZ", _savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static std::string localDay(int dayOffset, bool withTime = false) {
        const auto c = toLocalCivil(nowDateTime() + std::chrono::hours(24 * dayOffset));
        char buf[32];
        std::snprintf(buf, sizeof buf, withTime ? "%04d-%02d-%02d 10:30:00" : "%04d-%02d-%02d",
                      c.year, c.month, c.day);
        return buf;
    }

private:
    std::string _savedTz;
    bool _hadTz = false;
};

TEST_F(FormatterTest, DateAndTimeTextsAreEnglishUs) {
    const char* utc = "2024-03-05T19:07:00.000Z";
    EXPECT_EQ(Formatter::dateTimeFormat(utc), "Mar 05, 02:07 PM");
    EXPECT_EQ(Formatter::dateTimeFormat(utc, true), "March 05, 02:07 PM");
    EXPECT_EQ(Formatter::dateTimeFormat("2024-03-05 14:07:00"),
              "Mar 05, 02:07 PM");  // no zone: local
    EXPECT_EQ(Formatter::timeFormat12h(utc), "2:07 pm");
    EXPECT_EQ(Formatter::getDayYearMonthDayFromDate(utc), "2024-03-05");
    EXPECT_EQ(Formatter::getDayYearMonthDayFromDate("2024-03-06T02:00:00Z"),
              "2024-03-05");  // local day
    EXPECT_EQ(Formatter::dateFormatWithMonthDayYear(parseDateTime(utc)), "Mar 05, 2024");
    EXPECT_EQ(Formatter::dateFormatWithDateMonthYear(utc), "05 March 2024");
    EXPECT_EQ(Formatter::dateFormatWithYear("2024-03-05T23:30:00Z"),
              "March 05, 2024");  // as parsed, not local
    EXPECT_EQ(Formatter::dateFormatWithYear("2024-12-31"), "December 31, 2024");
    EXPECT_EQ(Formatter::timeJMFormat(*parseDateTime("2024-03-05 09:05:00")), "09:05 am");
    EXPECT_EQ(Formatter::timeJMFormat(*parseDateTime("2024-03-05 00:15:00")), "12:15 am");
}

TEST_F(FormatterTest, UtcReadingOfZonelessTexts) {
    EXPECT_EQ(Formatter::getDayYearMonthDayAndTimeFromDate("2024-03-05T14:07:00"),
              "03/05/2024, 9:07 AM");
    EXPECT_EQ(Formatter::getDayYearMonthDayAndTimeFromDate("2024-03-05T14:07:00Z"),
              "03/05/2024, 9:07 AM");
    EXPECT_EQ(Formatter::getDayYearMonthDayAndTimeFromDate("2024-03-05T14:07:00+01:00"), "");
    EXPECT_EQ(Formatter::getDayYearMonthDayAndTimeFromDate(""), "");
}

TEST_F(FormatterTest, EmptyAndUnparsableTexts) {
    for (const char* t : {"", "yesterday", "2024-13-01", "2024-02-30T10:00:00Z"}) {
        EXPECT_EQ(Formatter::dateTimeFormat(t), "") << t;
        EXPECT_EQ(Formatter::getDayYearMonthDayFromDate(t), "") << t;
        EXPECT_EQ(Formatter::dateFormatWithDateMonthYear(t), "") << t;
        EXPECT_EQ(Formatter::dateFormatWithYear(t), "") << t;
        EXPECT_EQ(Formatter::dateFormatInDayNMonths(t), "") << t;
    }
    EXPECT_EQ(Formatter::dateFormatWithMonthDayYear(std::nullopt), "");
    EXPECT_EQ(Formatter::timeFormat12h(""), "");
    EXPECT_THROW(Formatter::timeFormat12h("not a date"), FormatError);
}

TEST_F(FormatterTest, DayHeaders) {
    EXPECT_EQ(Formatter::dateFormatInDayNMonths(localDay(0)), "Today");
    // A time of day other than midnight is never "Today".
    EXPECT_NE(Formatter::dateFormatInDayNMonths(localDay(0, true)), "Today");
    EXPECT_EQ(Formatter::dateFormatInDayNMonths(localDay(0, true)).find(','), std::string::npos);
    const auto lastYear = toLocalCivil(nowDateTime()).year - 1;
    EXPECT_EQ(Formatter::dateFormatInDayNMonths(std::to_string(lastYear) + "-03-05"),
              "March 05, " + std::to_string(lastYear));
}

TEST_F(FormatterTest, Durations) {
    struct Row {
        std::chrono::microseconds d;
        const char* expected;
    };
    for (const Row& r : {Row{400ms, "0s"}, Row{45s, "45s"}, Row{60s, "1m"}, Row{61s, "1m 1s"},
                         Row{3600s, "1h"}, Row{3605s, "1h 5s"}, Row{3725s, "1h 2m 5s"}})
        EXPECT_EQ(Formatter::formatCallDurationShort(r.d), r.expected) << r.d.count();
    for (const Row& r :
         {Row{65s, "01:05"}, Row{3725s, "01:02:05"}, Row{100h, "100:00:00"}, Row{0s, "00:00"}})
        EXPECT_EQ(Formatter::timeLimitFormat(r.d), r.expected) << r.d.count();
    for (const Row& r : {Row{9s, "00:09"}, Row{1h + 5min + 9s, "05:09"}})
        EXPECT_EQ(Formatter::formatDuration(r.d), r.expected) << r.d.count();
    EXPECT_EQ(Formatter::convertToMinutesSeconds(65.0), "01m:05s");
    EXPECT_EQ(Formatter::convertToMinutesSeconds(65.0, true), "01:05s");
    EXPECT_EQ(Formatter::convertToMinutesSeconds(0.0), "00m:00s");
    EXPECT_EQ(Formatter::convertToMinutesSeconds(59.5), "00m:60s");
    EXPECT_EQ(Formatter::convertToMinutesSeconds(6000.0), "100m:00s");
}

TEST_F(FormatterTest, DateTimeTextsRoundTrip) {
    const auto t = parseDateTime("2024-03-05T19:07:00.123456Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(toIso8601String(*t), "2024-03-05T19:07:00.123456Z");
    EXPECT_EQ(toIso8601String(*parseDateTime("2024-03-05T19:07:00Z")), "2024-03-05T19:07:00.000Z");
    EXPECT_EQ(toDefaultText(*t, false), "2024-03-05 14:07:00.123456");
    EXPECT_EQ(toDefaultText(*parseDateTime("2024-03-05 14:07:00.5"), true),
              "2024-03-05 19:07:00.500Z");
    EXPECT_EQ(*parseDateTime("2024-03-05T20:07:00+01:00"), *parseDateTime("2024-03-05T19:07:00Z"));
    EXPECT_EQ(*parseDateTime("2024-03-05"), *parseDateTime("2024-03-05 00:00:00"));
}

}  // namespace
}  // namespace vennari
