#include "app/app_storage/kestra_ai_insights/kestra_ai_insight_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"

namespace vennari {

std::shared_ptr<storage::Database> KestraAiInsightStorage::createKestraAiInsightDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_kestra_ai_insights";
    spec.schema = {&RKestraAiInsight::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 5242880;
    spec.compactionText = "KestraAiInsightStorage: Compaction failed (non-fatal): ";
    spec.errorText = "KestraAiInsightStorage: Error creating database: ";
    spec.stackText = "KestraAiInsightStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
