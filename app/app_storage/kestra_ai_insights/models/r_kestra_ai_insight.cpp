#include "app/app_storage/kestra_ai_insights/models/r_kestra_ai_insight.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

const storage::Schema<RKestraAiInsight>& RKestraAiInsight::schema() {
    using R = RKestraAiInsight;
    static const storage::Schema<R> s = storage::Schema<R>("RKestraAiInsight")
                                            .add("cdrCallId", &R::cdrCallId, storage::Key::primary)
                                            .add("aiSessionId", &R::aiSessionId)
                                            .add("contactId", &R::contactId)
                                            .add("phoneNumber", &R::phoneNumber)
                                            .add("savedAt", &R::savedAt);
    return s;
}

}  // namespace vennari
