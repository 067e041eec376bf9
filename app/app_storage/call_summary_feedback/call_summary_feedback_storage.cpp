#include "app/app_storage/call_summary_feedback/call_summary_feedback_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"

namespace vennari {

std::shared_ptr<storage::Database> CallSummaryFeedbackStorage::createCallSummaryFeedbackDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_call_summary_feedback";
    spec.schema = {&RCallSummaryFeedback::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 5242880;
    spec.compactionText = "CallSummaryFeedbackStorage: Compaction failed (non-fatal): ";
    spec.errorText = "CallSummaryFeedbackStorage: Error creating database: ";
    spec.stackText = "CallSummaryFeedbackStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
