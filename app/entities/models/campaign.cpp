/*
 * Converts a dialler campaign to and from JSON, and writes the JSON of an upcoming contact. Both
 * directions of Campaign run through the same key table, which is what keeps the round trip whole:
 * a key changed there changes for reading and writing together. The upcoming contact has its own
 * table, used here for writing alone. Each table is a function-local static, built on first use
 * and shared by later calls.
 */
#include "app/entities/models/campaign.h"

#include "app/entities/models/json_table.h"

namespace vennari {

namespace {

using namespace field;

// There is one key for each of the 25 members, so a member added to Campaign needs a line here or
// it is lost in the hand-over. The two required keys are the members that are not optional. No key
// has omitAbsent, so an absent optional is written as null, not dropped.
const JsonTable<Campaign>& campaignTable() {
    using C = Campaign;
    static const JsonTable<C> t = JsonTable<C>()
                                      .requiredFirst()
                                      .add("campaignId", &C::campaignId)
                                      .add("campaignName", &C::campaignName, required)
                                      .add("groupId", &C::groupId)
                                      .add("active", &C::active)
                                      .add("wrapUpTime", &C::wrapUpTime)
                                      .add("maxBusyRetries", &C::maxBusyRetries)
                                      .add("maxNoAnswerRetries", &C::maxNoAnswerRetries)
                                      .add("maxVoicemailRetries", &C::maxVoicemailRetries)
                                      .add("maxRingingTime", &C::maxRingingTime)
                                      .add("busyRetryInterval", &C::busyRetryInterval)
                                      .add("voicemailRetryInterval", &C::voicemailRetryInterval)
                                      .add("noAnswerRetryInterval", &C::noAnswerRetryInterval)
                                      .add("ddi", &C::ddi)
                                      .add("prioritizeUncalled", &C::prioritizeUncalled)
                                      .add("startDate", &C::startDate)
                                      .add("endDate", &C::endDate)
                                      .add("description", &C::description)
                                      .add("isDeleted", &C::isDeleted)
                                      .add("isDraft", &C::isDraft)
                                      .add("agentCount", &C::agentCount)
                                      .add("contactCount", &C::contactCount)
                                      .add("priority", &C::priority)
                                      .add("createdAt", &C::createdAt, required)
                                      .add("updatedAt", &C::updatedAt, strictDate)
                                      .add("deletedAt", &C::deletedAt, strictDate);
    return t;
}

}  // namespace

Campaign Campaign::fromJson(const Json& m) {
    return campaignTable().read(m);
}

Json Campaign::toJson() const {
    return campaignTable().write(*this);
}

namespace {

// The three omitAbsent keys are the optional members, and the other seven are written every time.
// With contactName set but no last agent and no last dial, the result has eight keys.
const JsonTable<UpcomingContactFields>& upcomingContactTable() {
    using U = UpcomingContactFields;
    static const JsonTable<U> t =
        JsonTable<U>()
            .add("contactId", &U::contactId)
            .add("primaryNumber", &U::primaryNumber)
            .add("groupId", &U::groupId)
            .add("busyRetries", &U::busyRetries)
            .add("noAnswerRetries", &U::noAnswerRetries)
            .add("voicemailRetries", &U::voicemailRetries)
            .add("lastAssignedAgentId", &U::lastAssignedAgentId, field::omitAbsent)
            .add("lastDialled", &U::lastDialled, field::omitAbsent)
            .add("outcome", &U::outcome)
            .add("contactName", &U::contactName, field::omitAbsent);
    return t;
}

}  // namespace

Json upcomingContactJson(const UpcomingContactFields& f) {
    return upcomingContactTable().write(f);
}

}  // namespace vennari
