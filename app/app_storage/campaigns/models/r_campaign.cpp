/*
 * Describes RCampaign to the object store by pairing each stored name with the member of the same
 * name. The schema is a function-local static: the first call builds it, the language makes that
 * initialisation thread-safe, and later calls return the same object.
 */
#include "app/app_storage/campaigns/models/r_campaign.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

const storage::Schema<RCampaign>& RCampaign::schema() {
    using R = RCampaign;
    // campaignId is the primary key. A member added to RCampaign has to be added to this list too,
    // or the schema doesn't know it, although the defaulted operator== would already compare it.
    static const storage::Schema<R> s =
        storage::Schema<R>("RCampaign")
            .add("campaignId", &R::campaignId, storage::Key::primary)
            .add("campaignName", &R::campaignName)
            .add("groupId", &R::groupId)
            .add("active", &R::active)
            .add("wrapUpTime", &R::wrapUpTime)
            .add("maxBusyRetries", &R::maxBusyRetries)
            .add("maxNoAnswerRetries", &R::maxNoAnswerRetries)
            .add("maxVoicemailRetries", &R::maxVoicemailRetries)
            .add("maxRingingTime", &R::maxRingingTime)
            .add("busyRetryInterval", &R::busyRetryInterval)
            .add("voicemailRetryInterval", &R::voicemailRetryInterval)
            .add("noAnswerRetryInterval", &R::noAnswerRetryInterval)
            .add("ddi", &R::ddi)
            .add("prioritizeUncalled", &R::prioritizeUncalled)
            .add("startDate", &R::startDate)
            .add("endDate", &R::endDate)
            .add("description", &R::description)
            .add("isDeleted", &R::isDeleted)
            .add("isDraft", &R::isDraft)
            .add("agentCount", &R::agentCount)
            .add("contactCount", &R::contactCount)
            .add("priority", &R::priority)
            .add("createdAt", &R::createdAt)
            .add("updatedAt", &R::updatedAt)
            .add("deletedAt", &R::deletedAt);
    return s;
}

}  // namespace vennari
