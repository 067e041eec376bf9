// CallRatingRecord: the quality rating of one finished call (stars, issue tags, comment) with
// the call's ids and facts, and the texts it leaves the application as: its JSON form, the
// analytics properties of a submitted rating, and the shorter rating properties of the network
// assessment's events. A plain value; every field may be absent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vennari::notes {

struct CallRatingRecord {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    std::optional<std::string> callId;
    std::optional<std::string> userDataCallId;
    std::optional<int> rating;
    std::optional<std::vector<std::string>> issueTags;
    std::optional<std::string> feedback;
    std::optional<Time> createdAt;
    std::optional<std::string> userId;
    std::optional<std::string> platform;
    std::optional<std::string> appVersion;
    std::optional<int> callDurationSec;
    std::optional<bool> networkTestRun;
    std::optional<double> packetLossPct, jitterMs, latencyMs;
    std::optional<bool> fromCallDetails;

    bool operator==(const CallRatingRecord&) const = default;

    // The call layer's record as its JSON text: the fields it has, the rest absent. An
    // unreadable text gives an empty record.
    static CallRatingRecord fromJsonText(const std::string& text);
    // Fourteen keys in a fixed order, absent ones null; createdAt in local time without zone.
    nlohmann::ordered_json toJson() const;
    // The body of "call_quality_feedback_submitted"; `now` stands in for a missing createdAt.
    nlohmann::ordered_json toSegmentProperties(Time now) const;
    // The nine keys the network assessment's events carry, straight from the record.
    nlohmann::ordered_json ratingProperties() const;
};

}  // namespace vennari::notes
