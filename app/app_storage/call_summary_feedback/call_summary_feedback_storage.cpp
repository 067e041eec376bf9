/*
 * Opens the call-summary-feedback database, whose one record type is RCallSummaryFeedback, at
 * schema version 0 and with a 5 MB compaction threshold. A failed open is handled inside
 * openDatabaseFile.
 */
#include "app/app_storage/call_summary_feedback/call_summary_feedback_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"

namespace vennari {

std::shared_ptr<storage::Database> CallSummaryFeedbackStorage::createCallSummaryFeedbackDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(
        storeFileSpec("venn_call_summary_feedback", {&RCallSummaryFeedback::schema().info()}, 0,
                      5242880, "CallSummaryFeedbackStorage: "),
        appDocumentDir, out);
}

}  // namespace vennari
