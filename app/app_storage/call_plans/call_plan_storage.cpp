/*
 * Opens the call-plans database, whose one record type is RCallPlan, at schema version 0.
 * Compaction is tried once the file is larger than 5242880 bytes (5 MB).
 */
#include "app/app_storage/call_plans/call_plan_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/call_plans.h"

namespace vennari {

std::shared_ptr<storage::Database> CallPlanStorage::createCallPlanDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(storeFileSpec("venn_call_plans", {&RCallPlan::schema().info()}, 0,
                                          5242880, "CallPlanStorage: "),
                            appDocumentDir, out);
}

}  // namespace vennari
