#include "app/app_storage/kestra_ai_insights/kestra_ai_insight_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"

namespace vennari {

std::shared_ptr<storage::Database> KestraAiInsightStorage::createKestraAiInsightDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(
        storeFileSpec("venn_kestra_ai_insights", {&RKestraAiInsight::schema().info()}, 0, 5242880,
                      "KestraAiInsightStorage: "),
        appDocumentDir, out);
}

}  // namespace vennari
