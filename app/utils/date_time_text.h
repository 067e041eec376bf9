#pragma once
// Date-time values and their texts. A value is an instant with microseconds; a text with "Z" or
// an offset is read as UTC, one without as local time (the machine's zone). Written forms follow
// the service's ISO-8601 texts and the platform's default text ("2024-03-05 14:07:00.000").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vennari {

using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

struct ParsedDateTime {
    DateTime instant;
    bool utc = false;  // the text carried "Z" or an offset
};

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
};

// Date, optionally "T" or a blank and a time with optional fraction, optionally "Z" or an offset.
std::optional<ParsedDateTime> parseDateTimeText(std::string_view text);
std::optional<DateTime> parseDateTime(std::string_view text);

CivilTime toUtcCivil(DateTime t);
CivilTime toLocalCivil(DateTime t);
// The local instant of the given wall-clock fields.
DateTime fromLocalCivil(const CivilTime& c);

// "2024-03-05T14:07:00.000Z" (six fraction digits when there are microseconds).
std::string toIso8601String(DateTime t);
// "2024-03-05T14:07:00.000" in local time, without a zone (six fraction digits when there are
// microseconds).
std::string toLocalIso8601String(DateTime t);
// "2024-03-05 14:07:00.000" in local time, or with "Z" in UTC.
std::string toDefaultText(DateTime t, bool utc);

DateTime nowDateTime();

// Reads the local time zone's rules once, at start, before the first local date is written
// (month names and AM/PM markers are built in, English (United States) whatever the locale).
// Answers the zone's standard abbreviation ("UTC", "CET").
std::string loadDateFormattingData();

}  // namespace vennari
