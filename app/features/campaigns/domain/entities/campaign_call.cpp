/*
 * Converts campaign calls and upcoming contacts between JSON and their value types. A campaign
 * call goes both ways through one shared table, so reading and writing use the same keys; fields
 * with special rules bring their own functions. An upcoming contact is read field by field and
 * written by the JSON function it shares with the campaign's upcoming contact. Required integers
 * are checked by one helper that throws when there is none.
 */
#include "app/features/campaigns/domain/entities/campaign_call.h"

#include "app/entities/models/campaign.h"
#include "app/entities/models/json_table.h"

namespace vennari {

namespace {

// A missing key and a value that gives no integer end alike, in an exception that names the key,
// for example "busyRetries": expected an integer. No default such as 0 is put in, which would look
// like a real count.
std::int64_t requiredInt(const Json& m, const char* key) {
    const auto value = json_fields::optInt(m, key);
    if (!value)
        throw JsonConversionError(std::string("\"") + key + "\": expected an integer");
    return *value;
}

// The date-time's standard text: date, a blank, the time with milliseconds, "Z" in UTC.
std::string standardText(DateTime t) {
    // Only the first T is replaced. The date before it is all digits and dashes, so that T is the
    // separator: "T09:30:00.000Z" becomes " 09:30:00.000Z".
    std::string text = toIso8601String(t);
    const auto at = text.find('T');
    if (at != std::string::npos)
        text[at] = ' ';
    return text;
}

// The call's keys in the order of its JSON form; an absent optional text leaves its key out.
const JsonTable<CampaignCall>& campaignCallTable() {
    using C = CampaignCall;
    using namespace field;
    // Built once, on the first use, and then shared by all reads and writes. The duration has no
    // required flag but is still required, because its reader calls requiredInt, which throws when
    // the key gives no integer.
    static const JsonTable<C> t =
        JsonTable<C>()
            .add("callId", &C::callId, required)
            .add("contactId", &C::contactId, required)
            .add("contactName", &C::contactName, required)
            .add("contactPrimaryNumber", &C::contactPrimaryNumber, required)
            .add("contactGroupId", &C::contactGroupId, required)
            .add("userId", &C::userId, required)
            .add("userName", &C::userName, omitAbsent)
            .add("userDefaultOutboundCallerId", &C::userDefaultOutboundCallerId, omitAbsent)
            .add("dialledAt", &C::dialledAt, required)
            .add("outcome", &C::outcome, required)
            .add("duration", &C::duration, 0,
                 [](const Json& m, const char* key, C& c) { c.duration = requiredInt(m, key); })
            .add("campaignDDI", &C::campaignDDI, omitAbsent)
            .add("phoneType", &C::phoneType, omitAbsent)
            .add(
                "eventDateTime", &C::eventDateTime, 0,
                [](const Json& m, const char* key, C& c) {
                    // An absent key or a value that is not text leaves the time empty instead of
                    // failing the whole call.
                    const Json* when = json_fields::find(m, key);
                    if (when && when->is_string())
                        c.eventDateTime = parseDateTime(when->get<std::string>());
                },
                [](Json& m, const char* key, const C& c) {
                    // Without a time the key is left out, not written as null, so reading the
                    // result gives an empty time again.
                    if (c.eventDateTime)
                        m[key] = standardText(*c.eventDateTime);
                });
    return t;
}

}  // namespace

CampaignCall CampaignCall::fromJson(const Json& m) {
    return campaignCallTable().read(m);
}

Json CampaignCall::toJson() const {
    return campaignCallTable().write(*this);
}

CampaignCall CampaignCall::copyWith(OptText newPhoneType) const {
    CampaignCall copy = *this;
    // An absent argument means "keep", so this method cannot clear a phone type: a call with
    // "mobile" copied with nothing still has "mobile".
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
    // The three retry counters must be present; a contact without one of them is rejected and not
    // taken as having 0 retries.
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
