#pragma once
// Formatter: the short date, time and duration texts of lists, details, bubbles and players.
// Month names and AM/PM markers are always English (United States), whatever the locale.
// Stateless; UI thread.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/utils/date_time_text.h"

namespace vennari {

struct FormatError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

class Formatter {
public:
    static std::string dateTimeFormat(std::string_view text, bool fullMonth = false);
    // Throws FormatError for a non-empty text that is not a date-time.
    static std::string timeFormat12h(std::string_view text);
    static std::string timeJMFormat(DateTime value);
    static std::string dateFormatInDayNMonths(std::string_view text);
    static std::string getDayYearMonthDayFromDate(std::string_view text);
    static std::string getDayYearMonthDayAndTimeFromDate(std::string_view text);
    static std::string dateFormatWithMonthDayYear(std::optional<DateTime> value);
    // "Mar 05" and "5:08 PM" in local time.
    static std::string monthDay(DateTime value);
    static std::string shortTime(DateTime value);
    static std::string dateFormatWithDateMonthYear(std::string_view text);
    static std::string dateFormatWithYear(std::string_view text);

    static std::string formatDuration(std::chrono::microseconds d);
    static std::string timeLimitFormat(std::chrono::microseconds d);
    static std::string formatCallDurationShort(std::chrono::microseconds d);
    static std::string convertToMinutesSeconds(double seconds, bool withoutMinuteUnit = false);
};

}  // namespace vennari
