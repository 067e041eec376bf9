// Readers and writer of the AWS AppSync scalars AWSDateTime, AWSDate, AWSTime and AWSJSON. The
// readers never throw on text they cannot read: they give none and leave it to the record what
// none means. A {"value": x} object whose x is neither text nor null is the one failure (a
// TypeError), as a value of the wrong kind is anywhere in result decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/graphql/date_time.h"
#include "app/graphql/decode_error.h"
#include "app/graphql/json.h"
#include "app/graphql/json_view.h"

namespace vennari::graphql {

// AWSDateTime. A text is read with millisecond precision; a text without a zone is UTC, and a
// zone offset (also one written after the fraction) shifts the clock time to UTC.
std::optional<DateTime> awsDateTimeFromText(std::string_view text);
// AWSDate: midnight UTC of the date.
std::optional<DateTime> awsDateFromText(std::string_view text);
// AWSTime: that time of day on the UTC date of `now`.
std::optional<DateTime> awsTimeFromText(std::string_view text, Instant now);

std::optional<DateTime> awsDateTimeFromJson(const Json& value);
std::optional<DateTime> awsDateTimeFromJson(const DateTime& value);
std::optional<DateTime> awsDateFromJson(const Json& value);
std::optional<DateTime> awsDateFromJson(const DateTime& value);
// Takes the field's value in its text form (none for an absent or null field).
std::optional<DateTime> awsTimeFromJson(const std::optional<std::string>& text);
std::optional<DateTime> awsTimeFromJson(const std::optional<std::string>& text, Instant now);

// AWSJSON: an object is taken as it is; a text is decoded, a decoded object taken, any other
// decoded value wrapped as {"value": v}; empty or malformed text and other kinds give none.
std::optional<Json> awsJsonFromJson(const Json& value);
// Compact JSON text of the object; none for none.
std::optional<std::string> awsJsonToJson(const std::optional<Json>& object);

// The same readers over any JSON view, for generated decoders.
// A date scalar's text, as it is or as {"value": text}, read by `fromText`; `scalar` names the
// scalar in the failure.
template <class View, class FromText>
std::optional<DateTime> dateScalarFromView(const View& v, const char* scalar, FromText fromText) {
    switch (v.kind()) {
        case JsonKind::String:
            return fromText(v.getString());
        case JsonKind::Object: {
            auto inner = v.find("value");
            if (!inner || inner->kind() == JsonKind::Null)
                return std::nullopt;
            if (inner->kind() != JsonKind::String)
                throw TypeError(std::string(scalar) + ": \"value\" is not a text");
            return fromText(inner->getString());
        }
        default:
            return std::nullopt;
    }
}

template <class View>
std::optional<DateTime> awsDateTimeFromView(const View& v) {
    return dateScalarFromView(v, "AWSDateTime",
                              [](std::string_view text) { return awsDateTimeFromText(text); });
}

template <class View>
std::optional<DateTime> awsDateFromView(const View& v) {
    return dateScalarFromView(v, "AWSDate",
                              [](std::string_view text) { return awsDateFromText(text); });
}

template <class View>
std::optional<DateTime> awsTimeFromView(const View& v) {
    if (v.kind() == JsonKind::Null)
        return std::nullopt;
    if (v.kind() == JsonKind::String)
        return awsTimeFromText(v.getString(), currentInstant());
    return awsTimeFromText(v.text(), currentInstant());
}

template <class View>
std::optional<Json> awsJsonFromView(const View& v) {
    if (v.kind() == JsonKind::Object || v.kind() == JsonKind::String)
        return awsJsonFromJson(v.toJson());
    return std::nullopt;
}

}  // namespace vennari::graphql
