#include "app/features/campaigns/domain/entities/campaign_call.h"

#include "app/entities/models/campaign.h"

namespace vennari {

namespace {

std::int64_t requiredInt(const Json& m, const char* key) {
    const auto value = json_fields::optInt(m, key);
    if (!value)
        throw JsonConversionError(std::string("\"") + key + "\": expected an integer");
    return *value;
}

// The date-time's standard text: date, a blank, the time with milliseconds, "Z" in UTC.
std::string standardText(DateTime t) {
    std::string text = toIso8601String(t);
    const auto at = text.find('T');
    if (at != std::string::npos)
        text[at] = ' ';
    return text;
}

}  // namespace

CampaignCall CampaignCall::fromJson(const Json& m) {
    using namespace json_fields;
    CampaignCall c;
    c.callId = reqText(m, "callId");
    c.contactId = reqText(m, "contactId");
    c.contactName = reqText(m, "contactName");
    c.contactPrimaryNumber = reqText(m, "contactPrimaryNumber");
    c.contactGroupId = reqText(m, "contactGroupId");
    c.userId = reqText(m, "userId");
    c.userName = optText(m, "userName");
    c.userDefaultOutboundCallerId = optText(m, "userDefaultOutboundCallerId");
    c.dialledAt = reqText(m, "dialledAt");
    c.outcome = reqText(m, "outcome");
    c.duration = requiredInt(m, "duration");
    c.campaignDDI = optText(m, "campaignDDI");
    c.phoneType = optText(m, "phoneType");
    const Json* when = find(m, "eventDateTime");
    if (when && when->is_string())
        c.eventDateTime = parseDateTime(when->get<std::string>());
    return c;
}

Json CampaignCall::toJson() const {
    using json_fields::putIfSet;
    Json m = Json::object();
    m["callId"] = callId;
    m["contactId"] = contactId;
    m["contactName"] = contactName;
    m["contactPrimaryNumber"] = contactPrimaryNumber;
    m["contactGroupId"] = contactGroupId;
    m["userId"] = userId;
    putIfSet(m, "userName", userName);
    putIfSet(m, "userDefaultOutboundCallerId", userDefaultOutboundCallerId);
    m["dialledAt"] = dialledAt;
    m["outcome"] = outcome;
    m["duration"] = duration;
    putIfSet(m, "campaignDDI", campaignDDI);
    putIfSet(m, "phoneType", phoneType);
    if (eventDateTime)
        m["eventDateTime"] = standardText(*eventDateTime);
    return m;
}

CampaignCall CampaignCall::copyWith(OptText newPhoneType) const {
    CampaignCall copy = *this;
    if (newPhoneType)
        copy.phoneType = std::move(newPhoneType);
    return copy;
}

UpcomingCall UpcomingCall::fromJson(const Json& m) {
    using namespace json_fields;
    UpcomingCall u;
    u.contactId = reqText(m, "contactId");
    u.primaryNumber = reqText(m, "primaryNumber");
    u.groupId = reqText(m, "groupId");
    u.busyRetries = requiredInt(m, "busyRetries");
    u.noAnswerRetries = requiredInt(m, "noAnswerRetries");
    u.voicemailRetries = requiredInt(m, "voicemailRetries");
    u.lastAssignedAgentId = optText(m, "lastAssignedAgentId");
    u.lastDialled = optText(m, "lastDialled");
    u.outcome = reqText(m, "outcome");
    u.contactName = optText(m, "contactName");
    return u;
}

Json UpcomingCall::toJson() const {
    return upcomingContactJson(*this);
}

}  // namespace vennari
