#include "app/features/notes/domain/call_rating_record.h"

#include "app/entities/models/json_fields.h"
#include "app/utils/date_time_text.h"

namespace vennari::notes {

namespace {

using Json = nlohmann::ordered_json;

using json_fields::orNull;

std::optional<std::string> textAt(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

CallRatingRecord CallRatingRecord::fromJsonText(const std::string& text) {
    CallRatingRecord record;
    const auto map = Json::parse(text, nullptr, false);
    if (!map.is_object())
        return record;
    record.callId = textAt(map, "callId");
    record.userDataCallId = textAt(map, "userDataCallId");
    record.userId = textAt(map, "userId");
    record.platform = textAt(map, "platform");
    record.appVersion = textAt(map, "appVersion");
    if (auto created = textAt(map, "createdAt"))
        if (auto when = parseDateTime(*created))
            record.createdAt = *when;
    auto duration = map.find("callDurationSec");
    if (duration != map.end() && duration->is_number_integer())
        record.callDurationSec = duration->get<int>();
    return record;
}

Json CallRatingRecord::toJson() const {
    return {
        {"callId", orNull(callId)},
        {"userDataCallId", orNull(userDataCallId)},
        {"rating", orNull(rating)},
        {"issueTags", orNull(issueTags)},
        {"feedback", orNull(feedback)},
        {"createdAt", createdAt ? Json(toLocalIso8601String(*createdAt)) : Json(nullptr)},
        {"userId", orNull(userId)},
        {"platform", orNull(platform)},
        {"appVersion", orNull(appVersion)},
        {"callDurationSec", orNull(callDurationSec)},
        {"networkTestRun", orNull(networkTestRun)},
        {"packetLossPct", orNull(packetLossPct)},
        {"jitterMs", orNull(jitterMs)},
        {"latencyMs", orNull(latencyMs)},
    };
}

Json CallRatingRecord::toSegmentProperties(Time now) const {
    Json out = ratingProperties();
    // The analytics' event wants a list and a text where the record has none.
    out["issue_tags"] = issueTags ? Json(*issueTags) : Json::array();
    out["comment"] = feedback.value_or("");
    // No network test is run before the rating is sent.
    out["network_test_run"] = false;
    out["from_call_details"] = fromCallDetails.value_or(false);
    out["timestamp"] = toIso8601String(createdAt.value_or(now));
    return out;
}

Json CallRatingRecord::ratingProperties() const {
    return {
        {"user_id", orNull(userId)},
        {"call_id", orNull(callId)},
        {"user_data_call_id", orNull(userDataCallId)},
        {"platform", orNull(platform)},
        {"app_version", orNull(appVersion)},
        {"call_duration_sec", orNull(callDurationSec)},
        {"feedback_score", orNull(rating)},
        {"issue_tags", orNull(issueTags)},
        {"comment", orNull(feedback)},
    };
}

}  // namespace vennari::notes
