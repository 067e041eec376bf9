#include "app/utils/date_time_text.h"

#include <cstdio>
#include <ctime>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using namespace std::chrono;

// Reads exactly n digits at pos.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ascii::isDigit(s[pos + i]))
            return false;
        v = v * 10 + (s[pos + i] - '0');
    }
    pos += n;
    out = v;
    return true;
}

CivilTime civilOf(sys_seconds secs, int micro) {
    const auto dp = floor<days>(secs);
    const year_month_day ymd{dp};
    const hh_mm_ss hms{secs - dp};
    return {int(ymd.year()),
            int(unsigned(ymd.month())),
            int(unsigned(ymd.day())),
            int(hms.hours().count()),
            int(hms.minutes().count()),
            int(hms.seconds().count()),
            micro};
}

std::string fraction(int micro) {
    char buf[16];
    if (micro % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%03d", micro / 1000);
    else
        std::snprintf(buf, sizeof buf, "%06d", micro);
    return buf;
}

std::string civilText(const CivilTime& c, char separator) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.", c.year, c.month, c.day,
                  separator, c.hour, c.minute, c.second);
    return std::string(buf) + fraction(c.microsecond);
}

}  // namespace

std::optional<ParsedDateTime> parseDateTimeText(std::string_view s) {
    std::size_t p = 0;
    CivilTime c;
    if (!readDigits(s, p, 4, c.year) || p >= s.size() || s[p++] != '-' ||
        !readDigits(s, p, 2, c.month) || p >= s.size() || s[p++] != '-' ||
        !readDigits(s, p, 2, c.day))
        return std::nullopt;
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31)
        return std::nullopt;
    bool utc = false;
    int offsetMinutes = 0;
    if (p < s.size()) {
        if (s[p] != 'T' && s[p] != 't' && s[p] != ' ')
            return std::nullopt;
        ++p;
        if (!readDigits(s, p, 2, c.hour))
            return std::nullopt;
        if (p < s.size() && s[p] == ':') {
            ++p;
            if (!readDigits(s, p, 2, c.minute))
                return std::nullopt;
            if (p < s.size() && s[p] == ':') {
                ++p;
                if (!readDigits(s, p, 2, c.second))
                    return std::nullopt;
                if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
                    ++p;
                    int micro = 0, n = 0;
                    while (p < s.size() && ascii::isDigit(s[p])) {
                        if (n < 6)
                            micro = micro * 10 + (s[p] - '0');
                        ++n;
                        ++p;
                    }
                    if (n == 0)
                        return std::nullopt;
                    for (int i = n; i < 6; ++i)
                        micro *= 10;
                    c.microsecond = micro;
                }
            }
        }
        if (c.hour > 24 || c.minute > 59 || c.second > 59)
            return std::nullopt;
        if (p < s.size()) {
            if (s[p] == 'Z' || s[p] == 'z') {
                utc = true;
                ++p;
            } else if (s[p] == '+' || s[p] == '-') {
                const int sign = s[p++] == '-' ? -1 : 1;
                int oh = 0, om = 0;
                if (!readDigits(s, p, 2, oh))
                    return std::nullopt;
                if (p < s.size() && s[p] == ':')
                    ++p;
                if (p < s.size() && !readDigits(s, p, 2, om))
                    return std::nullopt;
                utc = true;
                offsetMinutes = sign * (oh * 60 + om);
            }
        }
        if (p != s.size())
            return std::nullopt;
    }
    const year_month_day ymd{year{c.year}, month{unsigned(c.month)}, day{unsigned(c.day)}};
    if (!ymd.ok())
        return std::nullopt;
    if (!utc)
        return ParsedDateTime{fromLocalCivil(c), false};
    const auto t = sys_days{ymd} + hours{c.hour} + minutes{c.minute} + seconds{c.second} +
                   microseconds{c.microsecond} - minutes{offsetMinutes};
    return ParsedDateTime{time_point_cast<microseconds>(t), true};
}

std::optional<DateTime> parseDateTime(std::string_view text) {
    if (auto p = parseDateTimeText(text))
        return p->instant;
    return std::nullopt;
}

CivilTime toUtcCivil(DateTime t) {
    const auto secs = floor<seconds>(t);
    return civilOf(secs, int((t - secs).count()));
}

CivilTime toLocalCivil(DateTime t) {
    const auto secs = floor<seconds>(t);
    const std::time_t tt = secs.time_since_epoch().count();
    std::tm tm{};
    localtime_r(&tt, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1,          tm.tm_mday, tm.tm_hour, tm.tm_min,
            tm.tm_sec,         int((t - secs).count())};
}

DateTime fromLocalCivil(const CivilTime& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = -1;
    const std::time_t tt = std::mktime(&tm);
    return DateTime{seconds{tt}} + microseconds{c.microsecond};
}

std::string toIso8601String(DateTime t) {
    return civilText(toUtcCivil(t), 'T') + "Z";
}

std::string toLocalIso8601String(DateTime t) {
    return civilText(toLocalCivil(t), 'T');
}

std::string toDefaultText(DateTime t, bool utc) {
    return utc ? civilText(toUtcCivil(t), ' ') + "Z" : civilText(toLocalCivil(t), ' ');
}

DateTime nowDateTime() {
    return time_point_cast<microseconds>(system_clock::now());
}

std::string loadDateFormattingData() {
#if defined(_WIN32)
    _tzset();
    return _tzname[0] ? _tzname[0] : "";
#else
    tzset();
    return tzname[0] ? tzname[0] : "";
#endif
}

}  // namespace vennari
