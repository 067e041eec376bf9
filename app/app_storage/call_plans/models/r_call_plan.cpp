/*
 * Describes RCallPlan to the object store by pairing each stored name with a member. The schema is
 * built on the first call and shared afterwards.
 */
#include "app/app_storage/call_plans/models/r_call_plan.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

const storage::Schema<RCallPlan>& RCallPlan::schema() {
    using R = RCallPlan;
    // contactId is the primary key, so a plan is identified by its contact alone. It is also the
    // one required field; the others are optional and may be absent.
    static const storage::Schema<R> s = storage::Schema<R>("RCallPlan")
                                            .add("contactId", &R::contactId, storage::Key::primary)
                                            .add("callType", &R::callType)
                                            .add("teach", &R::teach)
                                            .add("learn", &R::learn)
                                            .add("desiredOutcome", &R::desiredOutcome)
                                            .add("templateId", &R::templateId)
                                            .add("updatedAt", &R::updatedAt);
    return s;
}

}  // namespace vennari
