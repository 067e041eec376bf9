#include "app/entities/models/campaign.h"

namespace vennari {

using namespace json_fields;

namespace {

std::optional<DateTime> optParsed(const Json& m, const char* key) {
    if (!find(m, key))
        return std::nullopt;
    return reqDateTime(m, key);
}

}  // namespace

Campaign Campaign::fromJson(const Json& m) {
    Campaign c;
    c.campaignName = reqText(m, "campaignName");
    c.createdAt = reqDateTime(m, "createdAt");
    c.campaignId = optText(m, "campaignId");
    c.groupId = optText(m, "groupId");
    c.active = optFlag(m, "active");
    c.wrapUpTime = optReal(m, "wrapUpTime");
    c.maxBusyRetries = optInt(m, "maxBusyRetries");
    c.maxNoAnswerRetries = optInt(m, "maxNoAnswerRetries");
    c.maxVoicemailRetries = optInt(m, "maxVoicemailRetries");
    c.maxRingingTime = optReal(m, "maxRingingTime");
    c.busyRetryInterval = optReal(m, "busyRetryInterval");
    c.voicemailRetryInterval = optReal(m, "voicemailRetryInterval");
    c.noAnswerRetryInterval = optReal(m, "noAnswerRetryInterval");
    c.ddi = optText(m, "ddi");
    c.prioritizeUncalled = optFlag(m, "prioritizeUncalled");
    c.startDate = optText(m, "startDate");
    c.endDate = optText(m, "endDate");
    c.description = optText(m, "description");
    c.isDeleted = optFlag(m, "isDeleted");
    c.isDraft = optFlag(m, "isDraft");
    c.agentCount = optInt(m, "agentCount");
    c.contactCount = optInt(m, "contactCount");
    c.priority = optInt(m, "priority");
    c.updatedAt = optParsed(m, "updatedAt");
    c.deletedAt = optParsed(m, "deletedAt");
    return c;
}

Json Campaign::toJson() const {
    Json m = Json::object();
    m["campaignId"] = orNull(campaignId);
    m["campaignName"] = campaignName;
    m["groupId"] = orNull(groupId);
    m["active"] = orNull(active);
    m["wrapUpTime"] = orNull(wrapUpTime);
    m["maxBusyRetries"] = orNull(maxBusyRetries);
    m["maxNoAnswerRetries"] = orNull(maxNoAnswerRetries);
    m["maxVoicemailRetries"] = orNull(maxVoicemailRetries);
    m["maxRingingTime"] = orNull(maxRingingTime);
    m["busyRetryInterval"] = orNull(busyRetryInterval);
    m["voicemailRetryInterval"] = orNull(voicemailRetryInterval);
    m["noAnswerRetryInterval"] = orNull(noAnswerRetryInterval);
    m["ddi"] = orNull(ddi);
    m["prioritizeUncalled"] = orNull(prioritizeUncalled);
    m["startDate"] = orNull(startDate);
    m["endDate"] = orNull(endDate);
    m["description"] = orNull(description);
    m["isDeleted"] = orNull(isDeleted);
    m["isDraft"] = orNull(isDraft);
    m["agentCount"] = orNull(agentCount);
    m["contactCount"] = orNull(contactCount);
    m["priority"] = orNull(priority);
    m["createdAt"] = toIso8601String(createdAt);
    m["updatedAt"] = orNull(updatedAt);
    m["deletedAt"] = orNull(deletedAt);
    return m;
}

}  // namespace vennari

namespace vennari {

Json upcomingContactJson(const UpcomingContactFields& f) {
    using namespace json_fields;
    Json m = Json::object();
    m["contactId"] = f.contactId;
    m["primaryNumber"] = f.primaryNumber;
    m["groupId"] = f.groupId;
    m["busyRetries"] = f.busyRetries;
    m["noAnswerRetries"] = f.noAnswerRetries;
    m["voicemailRetries"] = f.voicemailRetries;
    putIfSet(m, "lastAssignedAgentId", f.lastAssignedAgentId);
    putIfSet(m, "lastDialled", f.lastDialled);
    m["outcome"] = f.outcome;
    putIfSet(m, "contactName", f.contactName);
    return m;
}

}  // namespace vennari
