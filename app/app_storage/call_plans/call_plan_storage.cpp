#include "app/app_storage/call_plans/call_plan_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/call_plans.h"

namespace vennari {

std::shared_ptr<storage::Database> CallPlanStorage::createCallPlanDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_call_plans";
    spec.schema = {&RCallPlan::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 5242880;
    spec.compactionText = "CallPlanStorage: Compaction failed (non-fatal): ";
    spec.errorText = "CallPlanStorage: Error creating database: ";
    spec.stackText = "CallPlanStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
