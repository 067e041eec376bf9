/*
 * Reads AWS date, time and JSON scalars by rewriting each text into the one grammar
 * parseDateTimeText accepts. Dates gain a midnight time, times gain a date, and both gain a "Z".
 * The Json overloads go through the view templates of the header, which call back into the text
 * readers here, so generated decoders and general values follow the same rules.
 */
#include "app/graphql/aws_scalars.h"

#include <chrono>
#include <cstdio>

namespace vennari::graphql {
namespace {

// The parser has already applied any offset to the instant, so marking it UTC changes no clock
// time.
std::optional<DateTime> utcOf(const std::optional<ParsedDateTime>& parsed) {
    if (!parsed)
        return std::nullopt;
    return DateTime{parsed->instant, true};
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<DateTime> awsDateTimeFromText(std::string_view s) {
    const size_t dot = s.find('.');
    if (dot == std::string_view::npos) {
        // A text without a zone is the service's UTC clock time; one with an offset is shifted.
        auto parsed = parseDateTimeText(s);
        if (parsed && parsed->hasZone)
            return DateTime{parsed->instant, true};
        // Parsed again with a "Z" only when the first reading found no zone. A text that did not
        // match at all normally fails here again and gives none.
        std::string withZone(s);
        withZone += 'Z';
        return utcOf(parseDateTimeText(withZone));
    }
    // Keep three digits of fraction (the service sends milliseconds; further digits are noise)
    // and whatever zone follows the digits; anything after a second "." is dropped.
    const size_t nextDot = s.find('.', dot + 1);
    const std::string_view part =
        s.substr(dot + 1, nextDot == std::string_view::npos ? s.npos : nextDot - dot - 1);
    size_t digitCount = 0;
    while (digitCount < part.size() && isDigit(part[digitCount]))
        ++digitCount;
    const std::string_view zone = part.substr(digitCount);
    // "2024-05-01T10:20:30.123456+02:00" becomes "2024-05-01T10:20:30.123+02:00", which is
    // 08:20:30.123 UTC. With no digit after the dot, the rebuilt text does not match and the
    // result is none.
    std::string text(s.substr(0, dot));
    text += '.';
    text += part.substr(0, std::min<size_t>(digitCount, 3));
    text += zone.empty() ? std::string_view("Z") : zone;
    return utcOf(parseDateTimeText(text));
}

std::optional<DateTime> awsDateFromText(std::string_view text) {
    std::string full(text);
    full += "T00:00:00Z";
    return utcOf(parseDateTimeText(full));
}

std::optional<DateTime> awsTimeFromText(std::string_view text, Instant now) {
    using namespace std::chrono;
    // The date is taken in UTC to agree with the "Z" added below: "10:20:30" read on 2024-05-01
    // UTC becomes "2024-05-01T10:20:30Z".
    const year_month_day ymd{floor<days>(now)};
    char date[32];
    std::snprintf(date, sizeof date, "%d-%02u-%02uT", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    std::string full(date);
    full += text;
    full += 'Z';
    return utcOf(parseDateTimeText(full));
}

std::optional<DateTime> awsDateTimeFromJson(const Json& value) {
    return awsDateTimeFromView(NlohmannView(value));
}
// For a value that is already decoded: the instant stays and only the mark becomes UTC.
std::optional<DateTime> awsDateTimeFromJson(const DateTime& value) {
    return DateTime{value.instant, true};
}
std::optional<DateTime> awsDateFromJson(const Json& value) {
    return awsDateFromView(NlohmannView(value));
}
std::optional<DateTime> awsDateFromJson(const DateTime& value) {
    return DateTime{value.instant, true};
}

std::optional<DateTime> awsTimeFromJson(const std::optional<std::string>& text) {
    return awsTimeFromJson(text, currentInstant());
}
std::optional<DateTime> awsTimeFromJson(const std::optional<std::string>& text, Instant now) {
    if (!text)
        return std::nullopt;
    return awsTimeFromText(*text, now);
}

std::optional<Json> awsJsonFromJson(const Json& value) {
    if (value.is_object())
        return value;
    if (!value.is_string())
        return std::nullopt;
    // get_ref borrows the string without a copy; it throws on another kind, hence the check above.
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty())
        return std::nullopt;
    auto decoded = parseJson(text);
    if (!decoded)
        return std::nullopt;
    if (decoded->is_object())
        return decoded;
    // The wrapping guarantees callers an object: the text "[1,2]" gives {"value":[1,2]}.
    Json wrapped = Json::object();
    wrapped["value"] = std::move(*decoded);
    return wrapped;
}

std::optional<std::string> awsJsonToJson(const std::optional<Json>& object) {
    if (!object)
        return std::nullopt;
    // Indent -1 writes one line. The replace handler puts U+FFFD in place of invalid UTF-8, where
    // the default handler would throw.
    return object->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vennari::graphql
