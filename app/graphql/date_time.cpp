/*
 * Parses date-time text into a microsecond instant, formats instants back to text, and supplies
 * the current time. parseDateTimeText tries several year widths; each try runs a fresh Cursor over
 * the date, then hands it to parseTimeAndZone, and the fields are combined by day arithmetic that
 * lets them roll over. Formatting reverses this with floor division, so instants before 1970 work
 * too. The replaceable clock is a plain global without synchronisation, so set it before other
 * threads read the time.
 */
#include "app/graphql/date_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vennari::graphql {
namespace {

NowFunction gNow = nullptr;

// Days since 1970-01-01 of a proleptic Gregorian date; month 1..12 (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day at the end of the year. For
    // 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down where C++ division rounds towards zero: -1 / 12 is 0, but floorDiv(-1, 12) is -1.
// For a positive b the remainder is therefore never negative.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A reading position in the text. accept and digits move it only on success, so a failed attempt
// needs no undoing. current and advance do not check for the end: call them only after peek or
// digitAt has confirmed a character.
class Cursor {
public:
    explicit Cursor(std::string_view text) : _text(text) {}
    bool atEnd() const { return _pos == _text.size(); }
    bool peek(char c) const { return _pos < _text.size() && _text[_pos] == c; }
    bool accept(char c) {
        if (!peek(c))
            return false;
        ++_pos;
        return true;
    }
    bool digitAt(size_t offset) const {
        return _pos + offset < _text.size() && _text[_pos + offset] >= '0' &&
               _text[_pos + offset] <= '9';
    }
    // Exactly n digits.
    bool digits(size_t n, int64_t& out) {
        // All n places are checked before out or the position changes.
        for (size_t i = 0; i < n; ++i)
            if (!digitAt(i))
                return false;
        out = 0;
        for (size_t i = 0; i < n; ++i)
            out = out * 10 + (_text[_pos + i] - '0');
        _pos += n;
        return true;
    }
    size_t position() const { return _pos; }
    void reset(size_t pos) { _pos = pos; }
    char current() const { return _text[_pos]; }
    void advance() { ++_pos; }

private:
    std::string_view _text;
    size_t _pos = 0;
};

// The part after the date; false when it does not match.
bool parseTimeAndZone(Cursor& c, int64_t& h, int64_t& mi, int64_t& s, int64_t& micros,
                      int64_t& offsetMinutes, bool& hasZone) {
    // A date alone is a complete match; the caller's zeros then stand for midnight.
    if (c.atEnd())
        return true;
    if (!c.accept('T') && !c.accept(' '))
        return false;
    if (!c.digits(2, h))
        return false;
    {
        // Minutes and seconds are optional, but a colon is consumed before its digits are known to
        // follow. Going back to the saved position leaves a stray colon unread, so "10:" is
        // refused by the zone step below.
        const size_t save = c.position();
        c.accept(':');
        if (c.digits(2, mi)) {
            const size_t save2 = c.position();
            c.accept(':');
            if (c.digits(2, s)) {
                if ((c.peek('.') || c.peek(',')) && c.digitAt(1)) {
                    c.advance();
                    // The first digit is worth 100000 microseconds, so "123" adds 123000. From the
                    // seventh digit on scale is 0: the digits are consumed but add nothing.
                    int64_t scale = 100000;
                    while (c.digitAt(0)) {
                        if (scale > 0)
                            micros += (c.current() - '0') * scale;
                        scale /= 10;
                        c.advance();
                    }
                }
            } else {
                c.reset(save2);
            }
        } else {
            c.reset(save);
        }
    }
    if (c.atEnd())
        return true;
    const size_t zoneStart = c.position();
    c.accept(' ');
    if (c.accept('Z') || c.accept('z')) {
        hasZone = true;
    } else if (c.peek('+') || c.peek('-')) {
        const int64_t sign = c.current() == '-' ? -1 : 1;
        c.advance();
        int64_t oh = 0;
        int64_t om = 0;
        if (!c.digits(2, oh))
            return false;
        // Offset minutes may be missing and the colon is optional: "+02", "+0230" and "+02:30" all
        // match. "-05:30" gives -330 minutes.
        const size_t save = c.position();
        c.accept(':');
        if (!c.digits(2, om))
            c.reset(save);
        offsetMinutes = sign * (oh * 60 + om);
        hasZone = true;
    } else {
        c.reset(zoneStart);
        return false;
    }
    return c.atEnd();
}

std::optional<ParsedDateTime> parseWithYearDigits(std::string_view text, size_t yearDigits) {
    Cursor c(text);
    int64_t sign = 1;
    if (c.accept('-'))
        sign = -1;
    else
        c.accept('+');
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    if (!c.digits(yearDigits, year))
        return std::nullopt;
    c.accept('-');
    if (!c.digits(2, month))
        return std::nullopt;
    c.accept('-');
    if (!c.digits(2, day))
        return std::nullopt;
    int64_t h = 0, mi = 0, s = 0, micros = 0, offsetMinutes = 0;
    bool hasZone = false;
    if (!parseTimeAndZone(c, h, mi, s, micros, offsetMinutes, hasZone))
        return std::nullopt;
    year *= sign;
    // Month 13 is January of the next year, month 0 December of the previous one.
    const int64_t monthIndex = month - 1;
    const int64_t y = year + floorDiv(monthIndex, 12);
    const int64_t m = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    // Counting from the first of the month lets the day roll over: 2024-02-30 becomes 2024-03-01.
    const int64_t days = daysFromCivil(y, m, 1) + (day - 1);
    // The representable range: 100,000,000 days either side of the epoch.
    constexpr int64_t maxDays = 100'000'000;
    // This coarse check must come before the multiplications, because a six-digit year in
    // microseconds can overflow 64 bits. The spare day lets a time or offset bring a date just
    // outside back into range; the exact limit is checked on the total.
    if (days > maxDays + 1 || days < -maxDays - 1)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 10:20 at +02:00 is 08:20.
    const int64_t seconds = days * 86400 + h * 3600 + mi * 60 + s - offsetMinutes * 60;
    const int64_t total = seconds * 1'000'000 + micros;
    constexpr int64_t maxMicros = maxDays * 86400 * 1'000'000;
    if (total > maxMicros || total < -maxMicros)
        return std::nullopt;
    return ParsedDateTime{Instant(std::chrono::microseconds(total)), hasZone};
}

}  // namespace

void setNowFunction(NowFunction now) {
    gNow = now;
}

Instant currentInstant() {
    if (gNow)
        return gNow();
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

DateTime nowLocal() {
    return DateTime{currentInstant(), false};
}

std::optional<ParsedDateTime> parseDateTimeText(std::string_view text) {
    // Four to six year digits followed by optional separators: the longest year that lets the
    // rest match wins, as a backtracking pattern would choose.
    for (size_t digits = 6; digits >= 4; --digits)
        if (auto parsed = parseWithYearDigits(text, digits))
            return parsed;
    return std::nullopt;
}

std::string formatDateTime(const DateTime& value) {
    using namespace std::chrono;
    auto micros = value.instant.time_since_epoch().count();
    if (!value.isUtc) {
        // The local wall time of that instant, by the zone rules of this machine.
        const std::time_t secs = std::time_t(floorDiv(micros, 1'000'000));
        std::tm local{};
        localtime_r(&secs, &local);
        // tm_gmtoff is the number of seconds east of UTC, daylight saving included. Once it is
        // added, the arithmetic below yields local fields without knowing about zones.
        micros += int64_t(local.tm_gmtoff) * 1'000'000;
    }
    // One microsecond before the epoch gives day -1 and 86399999999 within the day, printed as
    // 1969-12-31T23:59:59.999999.
    const int64_t days = floorDiv(micros, 86'400'000'000LL);
    const int64_t inDay = micros - days * 86'400'000'000LL;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    const int64_t hour = inDay / 3'600'000'000LL;
    const int64_t minute = inDay / 60'000'000 % 60;
    const int64_t second = inDay / 1'000'000 % 60;
    const int64_t fraction = inDay % 1'000'000;
    char buf[64];
    int n =
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld",
                      int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), (long long)hour,
                      (long long)minute, (long long)second, (long long)(fraction / 1000));
    std::string out(buf, size_t(n));
    // A fraction of 123456 prints "123" above and "456" here; 123000 stops at "123".
    if (fraction % 1000 != 0) {
        std::snprintf(buf, sizeof buf, "%03lld", (long long)(fraction % 1000));
        out += buf;
    }
    if (value.isUtc)
        out += 'Z';
    return out;
}

}  // namespace vennari::graphql
