/*
 * Opens the campaigns database for RCampaign records at schema version 0, with a 5 MB compaction
 * threshold and its own error wording.
 */
#include "app/app_storage/campaigns/campaign_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/campaigns.h"

namespace vennari {

std::shared_ptr<storage::Database> CampaignStorage::createCampaignDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec = storeFileSpec("venn_campaigns", {&RCampaign::schema().info()}, 0, 5242880,
                              "[CampaignStorage] ");
    // Must be set before the open, because openDatabaseFile puts this text in front of the
    // exception's message when it fails.
    spec.errorText = "[CampaignStorage] Error creating campaign database: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
