#include "app/utils/formatter.h"

#include <cmath>
#include <cstdio>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string monthName(int month, bool full) {
    std::string name = kMonths[month - 1];
    return full ? name : name.substr(0, 3);
}

// `v` in at least `width` digits, zeros in front.
std::string padded(long long v, int width) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    return buf;
}

std::string two(long long v) {
    return padded(v, 2);
}

int hour12(int h) {
    return h % 12 == 0 ? 12 : h % 12;
}
const char* marker(int h) {
    return h < 12 ? "AM" : "PM";
}

// "MMM dd, hh:mm a" and "MMMM dd, hh:mm a".
std::string monthDayTime(const CivilTime& c, bool fullMonth) {
    return monthName(c.month, fullMonth) + " " + two(c.day) + ", " + two(hour12(c.hour)) + ":" +
           two(c.minute) + " " + marker(c.hour);
}

std::optional<CivilTime> localOf(std::string_view text) {
    if (auto p = parseDateTime(text))
        return toLocalCivil(*p);
    return std::nullopt;
}

// The fields as the text gives them: UTC for a text with a zone, local otherwise.
std::optional<CivilTime> asParsed(std::string_view text) {
    const auto p = parseDateTimeText(text);
    if (!p)
        return std::nullopt;
    return p->utc ? toUtcCivil(p->instant) : toLocalCivil(p->instant);
}

}  // namespace

std::string Formatter::dateTimeFormat(std::string_view text, bool fullMonth) {
    const auto c = localOf(text);
    return c ? monthDayTime(*c, fullMonth) : std::string();
}

std::string Formatter::timeFormat12h(std::string_view text) {
    if (text.empty())
        return {};
    const auto c = localOf(text);
    if (!c)
        throw FormatError("Invalid date format: " + std::string(text));
    return ascii::lower(std::to_string(hour12(c->hour)) + ":" + two(c->minute) + " " +
                        marker(c->hour));
}

std::string Formatter::timeJMFormat(DateTime value) {
    const auto c = toLocalCivil(value);
    return ascii::lower(two(hour12(c.hour)) + ":" + two(c.minute) + " " + marker(c.hour));
}

std::string Formatter::dateFormatInDayNMonths(std::string_view text) {
    if (text.empty())
        return {};
    const auto parsed = parseDateTime(text);
    const auto now = toLocalCivil(nowDateTime());
    const DateTime todayMidnight = fromLocalCivil({now.year, now.month, now.day, 0, 0, 0, 0});
    if (parsed && *parsed == todayMidnight)
        return "Today";
    if (!parsed)
        return {};
    const auto c = toLocalCivil(*parsed);
    std::string out = monthName(c.month, true) + " " + two(c.day);
    if (c.year != now.year)
        out += ", " + std::to_string(c.year);
    return out;
}

std::string Formatter::getDayYearMonthDayFromDate(std::string_view text) {
    const auto c = localOf(text);
    if (!c)
        return {};
    return std::to_string(c->year) + "-" + two(c->month) + "-" + two(c->day);
}

std::string Formatter::getDayYearMonthDayAndTimeFromDate(std::string_view text) {
    if (text.empty())
        return {};
    // A text without zone is a UTC time; one with an offset becomes unparsable.
    std::string utcText(text);
    if (utcText.back() != 'Z')
        utcText.push_back('Z');
    const auto parsed = parseDateTimeText(utcText);
    if (!parsed)
        return {};
    const auto c = toLocalCivil(parsed->instant);
    return two(c.month) + "/" + two(c.day) + "/" + padded(c.year, 4) + ", " +
           std::to_string(hour12(c.hour)) + ":" + two(c.minute) + " " + marker(c.hour);
}

std::string Formatter::dateFormatWithMonthDayYear(std::optional<DateTime> value) {
    if (!value)
        return {};
    const auto c = toLocalCivil(*value);
    return monthName(c.month, false) + " " + two(c.day) + ", " + padded(c.year, 4);
}

std::string Formatter::monthDay(DateTime value) {
    const auto c = toLocalCivil(value);
    return monthName(c.month, false) + " " + two(c.day);
}

std::string Formatter::shortTime(DateTime value) {
    const auto c = toLocalCivil(value);
    return std::to_string(hour12(c.hour)) + ":" + two(c.minute) + " " + marker(c.hour);
}

std::string Formatter::dateFormatWithDateMonthYear(std::string_view text) {
    const auto c = asParsed(text);
    if (!c)
        return {};
    return two(c->day) + " " + monthName(c->month, true) + " " + padded(c->year, 4);
}

std::string Formatter::dateFormatWithYear(std::string_view text) {
    const auto c = asParsed(text);
    if (!c)
        return {};
    return monthName(c->month, true) + " " + two(c->day) + ", " + padded(c->year, 4);
}

std::string Formatter::formatDuration(std::chrono::microseconds d) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count() % 60;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count() % 60;
    return two(minutes) + ":" + two(seconds);
}

std::string Formatter::timeLimitFormat(std::chrono::microseconds d) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    const long long h = s / 3600;
    const long long q = s - h * 3600;
    std::string out = two(q / 60) + ":" + two(q % 60);
    return h >= 1 ? two(h) + ":" + out : out;
}

std::string Formatter::formatCallDurationShort(std::chrono::microseconds d) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (s < 1)
        return "0s";
    const long long h = s / 3600, m = (s % 3600) / 60, r = s % 60;
    std::string out;
    auto add = [&out](long long v, char unit) {
        if (!out.empty())
            out.push_back(' ');
        out += std::to_string(v);
        out.push_back(unit);
    };
    if (h > 0)
        add(h, 'h');
    if (m > 0)
        add(m, 'm');
    if (r > 0 || out.empty())
        add(r, 's');
    return out;
}

std::string Formatter::convertToMinutesSeconds(double seconds, bool withoutMinuteUnit) {
    const long long minutes = static_cast<long long>(std::trunc(seconds / 60));
    const long long rest = static_cast<long long>(std::ceil(seconds - double(minutes) * 60));
    auto pad = [](long long v) {
        std::string t = std::to_string(v);
        return t.size() == 1 ? "0" + t : t;
    };
    return pad(minutes) + (withoutMinuteUnit ? ":" : "m:") + pad(rest) + "s";
}

}  // namespace vennari
