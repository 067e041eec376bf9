#include "app/loggers/log_time.h"

#include <array>
#include <cstring>
#include <ctime>
#include <limits>

#include "app/utils/date_time_text.h"

namespace vennari {
namespace {

struct MinuteCache {
    bool valid = false;
    int64_t minuteStart = 0;  // seconds since the epoch, a multiple of 60
    LocalDateTime base;       // local time at minuteStart
};

thread_local MinuteCache tCache;

int64_t floorDiv(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

// Writes `value` as `width` digits at `at`.
void putDigits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

void appendDigits(std::string& out, int value, int width) {
    char digits[12];
    putDigits(digits, value, width);
    out.append(digits, size_t(width));
}

}  // namespace

LocalDateTime toLocalDateTime(WallTime time) {
    const int64_t micros = time.time_since_epoch().count();
    const int64_t seconds = floorDiv(micros, 1'000'000);
    const int64_t minuteStart = floorDiv(seconds, 60) * 60;
    // Zone offsets change on whole minutes, so one conversion serves the whole minute.
    if (!tCache.valid || tCache.minuteStart != minuteStart) {
        std::time_t whole = std::time_t(minuteStart);
        std::tm parts{};
#if defined(_WIN32)
        localtime_s(&parts, &whole);
#else
        localtime_r(&whole, &parts);
#endif
        tCache.base = {parts.tm_year + 1900,
                       parts.tm_mon + 1,
                       parts.tm_mday,
                       parts.tm_hour,
                       parts.tm_min,
                       parts.tm_sec,
                       0};
        tCache.minuteStart = minuteStart;
        tCache.valid = true;
    }
    LocalDateTime local = tCache.base;
    local.second += int(seconds - minuteStart);
    local.microsecond = int(micros - seconds * 1'000'000);
    return local;
}

WallTime fromLocalDateTime(const LocalDateTime& local) {
    return fromLocalCivil({local.year, local.month, local.day, local.hour, local.minute,
                           local.second, local.microsecond});
}

namespace {

// "00" to "99", two characters each: the stamp's seconds and fraction are written a pair of
// digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = char('0' + i / 10);
        pairs[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

void putPair(char* at, int value) {
    std::memcpy(at, &kDigitPairs[size_t(2 * value)], 2);
}

// "YYYY-MM-DD HH:MM:" of the last minute formatted on this thread.
struct MinuteText {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1;
    char text[17];
};
thread_local MinuteText tMinuteText;

}  // namespace

LogTimestamp formatLogTimestamp(const LocalDateTime& local) {
    MinuteText& minute = tMinuteText;
    if (minute.minute != local.minute || minute.hour != local.hour || minute.day != local.day ||
        minute.month != local.month || minute.year != local.year) {
        putDigits(minute.text, local.year, 4);
        minute.text[4] = '-';
        putDigits(minute.text + 5, local.month, 2);
        minute.text[7] = '-';
        putDigits(minute.text + 8, local.day, 2);
        minute.text[10] = ' ';
        putDigits(minute.text + 11, local.hour, 2);
        minute.text[13] = ':';
        putDigits(minute.text + 14, local.minute, 2);
        minute.text[16] = ':';
        minute.year = local.year;
        minute.month = local.month;
        minute.day = local.day;
        minute.hour = local.hour;
        minute.minute = local.minute;
    }
    LogTimestamp stamp;
    std::memcpy(stamp.text, minute.text, sizeof minute.text);
    putPair(stamp.text + 17, local.second % 100);
    stamp.text[19] = '.';
    // The six digits of the microseconds a pair at a time; the first three are the milliseconds.
    const int micros = local.microsecond % 1'000'000;
    putPair(stamp.text + 20, micros / 10'000);
    putPair(stamp.text + 22, micros / 100 % 100);
    putPair(stamp.text + 24, micros % 100);
    stamp.size = micros % 1000 != 0 ? 26 : 23;
    return stamp;
}

namespace {

// "000" to "999", four bytes each (the fourth unused): the fraction is written as two triples.
constexpr auto kDigitTriples = [] {
    std::array<char, 4000> triples{};
    for (int i = 0; i < 1000; ++i) {
        triples[size_t(4 * i)] = char('0' + i / 100);
        triples[size_t(4 * i + 1)] = char('0' + i / 10 % 10);
        triples[size_t(4 * i + 2)] = char('0' + i % 10);
    }
    return triples;
}();

// The second of the last stamp made on this thread.
struct SecondStamp {
    // Microseconds since the epoch at the second's start. The first call's distance to it is
    // never below a second, so the first call fills the cache.
    int64_t start = std::numeric_limits<int64_t>::min();
    LocalDateTime local;  // at `start`
    char text[20] = {};   // "YYYY-MM-DD HH:MM:SS."
};
// Constant-initialised: no first-use check on every call.
constinit thread_local SecondStamp tSecond;

}  // namespace

LogInstant logInstant(WallTime time) {
    SecondStamp& second = tSecond;
    const int64_t micros = time.time_since_epoch().count();
    // Unsigned, so that an earlier instant (the clock set back) is far away too.
    uint64_t into = uint64_t(micros) - uint64_t(second.start);
    if (into >= 1'000'000) {
        second.local = toLocalDateTime(time);
        into = uint64_t(second.local.microsecond);
        second.local.microsecond = 0;
        second.start = micros - int64_t(into);
        std::memcpy(second.text, formatLogTimestamp(second.local).text, sizeof second.text);
    }
    LogInstant instant;
    instant.local = second.local;
    instant.local.microsecond = int(into);
    std::memcpy(instant.stamp.text, second.text, sizeof second.text);
    const auto milliseconds = uint32_t(into) / 1000;
    const auto rest = uint32_t(into) - milliseconds * 1000;
    std::memcpy(instant.stamp.text + 20, &kDigitTriples[4 * milliseconds], 4);
    std::memcpy(instant.stamp.text + 23, &kDigitTriples[4 * rest], 4);
    instant.stamp.size = rest != 0 ? 26 : 23;
    return instant;
}

void appendLogTimestamp(std::string& out, const LocalDateTime& local) {
    out.append(formatLogTimestamp(local).view());
}

std::string logTimestamp(const LocalDateTime& local) {
    std::string out;
    appendLogTimestamp(out, local);
    return out;
}

std::string hourSuffix(const LocalDateTime& local) {
    std::string out = "_" + std::to_string(local.year) + "_";
    appendDigits(out, local.month, 2);
    out.push_back('_');
    appendDigits(out, local.day, 2);
    out.push_back('_');
    appendDigits(out, local.hour, 2);
    return out;
}

}  // namespace vennari
