#include "app/app_storage/campaigns/campaign_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/campaigns.h"

namespace vennari {

std::shared_ptr<storage::Database> CampaignStorage::createCampaignDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_campaigns";
    spec.schema = {&RCampaign::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 5242880;
    spec.compactionText = "[CampaignStorage] Compaction failed (non-fatal): ";
    spec.errorText = "[CampaignStorage] Error creating campaign database: ";
    spec.stackText = "[CampaignStorage] Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
