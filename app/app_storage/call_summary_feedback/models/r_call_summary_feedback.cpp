/*
 * Describes RCallSummaryFeedback to the object store through a schema that is built on the first
 * call and shared afterwards.
 */
#include "app/app_storage/call_summary_feedback/models/r_call_summary_feedback.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

const storage::Schema<RCallSummaryFeedback>& RCallSummaryFeedback::schema() {
    using R = RCallSummaryFeedback;
    // The key is cdrCallId; callId is an ordinary optional field, so it can't stand in for the
    // key. feedback and savedAt aren't optional either, so a record carries both.
    static const storage::Schema<R> s = storage::Schema<R>("RCallSummaryFeedback")
                                            .add("cdrCallId", &R::cdrCallId, storage::Key::primary)
                                            .add("feedback", &R::feedback)
                                            .add("callId", &R::callId)
                                            .add("userId", &R::userId)
                                            .add("contactId", &R::contactId)
                                            .add("interactionId", &R::interactionId)
                                            .add("savedAt", &R::savedAt);
    return s;
}

}  // namespace vennari
