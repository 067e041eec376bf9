// Local wall-clock time for log entries and log file names. The loggers call this for every
// entry, so the conversion to local time is done once per minute and per thread.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace vennari {

struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    bool sameHour(const LocalDateTime& other) const {
        return year == other.year && month == other.month && day == other.day && hour == other.hour;
    }
    bool operator==(const LocalDateTime&) const = default;
};

LocalDateTime toLocalDateTime(WallTime time);
// The instant of a local date and time (day and hour may overflow; they carry over as in
// mktime). Microseconds are kept.
WallTime fromLocalDateTime(const LocalDateTime& local);

// "2025-03-04 09:15:02.118", with three more digits when the microseconds are not a whole
// millisecond ("2025-03-04 09:15:02.118403"); no zone.
void appendLogTimestamp(std::string& out, const LocalDateTime& local);
// The same text in place, for the loggers' calls: the date, hour and minute are formatted once
// a minute per thread.
struct LogTimestamp {
    char text[28];  // 26 used; the fraction's digits are written four bytes at a time
    size_t size = 0;
    std::string_view view() const { return {text, size}; }
};
LogTimestamp formatLogTimestamp(const LocalDateTime& local);

// An instant's local time and its stamp, for the loggers' calls: the local time of the current
// second and its stamp up to the fraction are kept per thread, so that a call within the same
// second only writes the fraction's six digits (two table look-ups).
struct LogInstant {
    LocalDateTime local;
    LogTimestamp stamp;
};
LogInstant logInstant(WallTime time);

// `before`, the stamp and `after` in one piece (`before` at most 20 bytes, the two at most 22
// together), which the loggers copy into their buffers as one part of the entry. Inline, so
// that the copies of the literals and of the stamp's fixed-size text are a few moves, not calls.
struct StampedHead {
    char text[48];
    size_t size = 0;
    std::string_view view() const { return {text, size}; }
};
inline StampedHead stampedHead(std::string_view before, const LogTimestamp& stamp,
                               std::string_view after) {
    StampedHead head;
    std::memcpy(head.text, before.data(), before.size());
    std::memcpy(head.text + before.size(), stamp.text, sizeof stamp.text);
    std::memcpy(head.text + before.size() + stamp.size, after.data(), after.size());
    head.size = before.size() + stamp.size + after.size();
    return head;
}
std::string logTimestamp(const LocalDateTime& local);

// "_2025_03_04_09": the hour suffix of log file names.
std::string hourSuffix(const LocalDateTime& local);

}  // namespace vennari
