#include "app/loggers/log_time.h"

#include <ctime>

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

void appendDigits(std::string& out, int value, int width) {
    char digits[12];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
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
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    std::time_t seconds = std::mktime(&parts);
    return WallTime(Microseconds(int64_t(seconds) * 1'000'000 + local.microsecond));
}

void appendLogTimestamp(std::string& out, const LocalDateTime& local) {
    // Written into place and appended once: this runs on every log call.
    char text[26];
    const auto put = [&text](size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[at + size_t(i)] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, local.year, 4);
    text[4] = '-';
    put(5, local.month, 2);
    text[7] = '-';
    put(8, local.day, 2);
    text[10] = ' ';
    put(11, local.hour, 2);
    text[13] = ':';
    put(14, local.minute, 2);
    text[16] = ':';
    put(17, local.second, 2);
    text[19] = '.';
    put(20, local.microsecond / 1000, 3);
    size_t length = 23;
    if (local.microsecond % 1000 != 0) {
        put(23, local.microsecond % 1000, 3);
        length = 26;
    }
    out.append(text, length);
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
