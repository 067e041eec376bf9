// Date-times of the service's records: an instant with microsecond resolution, marked UTC or
// local. Values read from the service are UTC; the "now" that stands in for a missing required
// date-time is local, and is written without a zone designator.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vennari::graphql {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

struct DateTime {
    Instant instant{};
    bool isUtc = true;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Where the decoders read the current time. Tests replace it; nullptr restores the system clock.
using NowFunction = Instant (*)();
void setNowFunction(NowFunction now);
Instant currentInstant();
DateTime nowLocal();

// Extended ISO 8601 with milliseconds ("2024-05-01T10:20:30.123"), three more digits when the
// microseconds are not zero, and "Z" for UTC. A local value is written in this machine's zone.
std::string formatDateTime(const DateTime& value);

// The date-time text grammar shared by the AWS scalar readers: date, optional time with optional
// fraction, optional zone (only after a time). Fields beyond their range roll over into the next
// unit. Gives the instant (UTC when a zone is present, else the wall time read as UTC) and whether
// a zone was present; none when the text does not match or lies beyond the representable range.
struct ParsedDateTime {
    Instant instant;
    bool hasZone = false;
};
std::optional<ParsedDateTime> parseDateTimeText(std::string_view text);

}  // namespace vennari::graphql
