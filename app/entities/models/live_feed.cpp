#include "app/entities/models/live_feed.h"

namespace vennari {

using namespace json_fields;

namespace {

Json listOrNull(const std::optional<std::vector<std::string>>& v) {
    return v ? textArray(*v) : Json(nullptr);
}

}  // namespace

Json LiveFeed::toJson() const {
    Json m = Json::object();
    m["callId"] = callId;
    m["callIdDirection"] = callIdDirection;
    m["status"] = status;
    m["userId"] = orNull(userId);
    m["userRole"] = orNull(userRole);
    m["direction"] = direction;
    m["duration"] = orNull(duration);
    m["createdAt"] = toIso8601String(createdAt);
    m["answeredAt"] = toIso8601String(answeredAt);
    m["callerPhoneNumber"] = orNull(callerPhoneNumber);
    m["callerName"] = orNull(callerName);
    m["calleePhoneNumber"] = orNull(calleePhoneNumber);
    m["calleeName"] = orNull(calleeName);
    m["queueName"] = orNull(queueName);
    m["queueNumber"] = orNull(queueNumber);
    m["interactionId"] = orNull(interactionId);
    m["deviceType"] = orNull(deviceType);
    m["phoneType"] = orNull(phoneType);
    m["contactId"] = orNull(contactId);
    m["campaignName"] = orNull(campaignName);
    m["campaignId"] = orNull(campaignId);
    m["campaignCallOutcome"] = orNull(campaignCallOutcome);
    m["callType"] = orNull(callType);
    m["callScope"] = orNull(callScope);
    m["queueCallExtension"] = orNull(queueCallExtension);
    m["accessType"] = orNull(accessType);
    m["selectedUsers"] = listOrNull(selectedUsers);
    m["teamSupervisor"] = orNull(teamSupervisor);
    m["teamSupervisors"] = listOrNull(teamSupervisors);
    m["cdrCallId"] = orNull(cdrCallId);
    m["transfered"] = orNull(transfered);
    m["action"] = orNull(action);
    m["destCallId"] = orNull(destCallId);
    m["managerId"] = orNull(managerId);
    m["mode"] = orNull(mode);
    m["isMissed"] = orNull(isMissed);
    m["response"] = orNull(response);
    m["userDDI"] = orNull(userDDI);
    return m;
}

}  // namespace vennari
