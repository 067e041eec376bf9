/*
 * Maps the per-call assistant record to and from its row in the local store, field by field in
 * both directions, so a new field has to be added to both mappings. Writes let a store error
 * through, while lookups turn it into an empty result.
 */
#include "app/features/assistant/data/kestra_ai_insight_repository.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"

namespace vennari {

KestraAiInsightRecord KestraAiInsightRepository::save(const KestraAiInsightRecord& record) {
    _storage->upsertKestraAiInsight(RKestraAiInsight{.cdrCallId = record.cdrCallId,
                                                     .aiSessionId = record.aiSessionId,
                                                     .contactId = record.contactId,
                                                     .phoneNumber = record.phoneNumber,
                                                     .savedAt = record.savedAt});
    return record;
}

std::optional<KestraAiInsightRecord> KestraAiInsightRepository::getByCdrCallIdSync(
    const std::string& cdrCallId) {
    if (cdrCallId.empty())
        return std::nullopt;
    try {
        const auto stored = _storage->getKestraAiInsightByCdrCallId(cdrCallId);
        if (!stored)
            return std::nullopt;
        // Positional: the order must follow the member order of KestraAiInsightRecord. Three
        // neighbours share one optional text type, so a swap would still compile.
        return KestraAiInsightRecord{stored->cdrCallId, stored->aiSessionId, stored->contactId,
                                     stored->phoneNumber, stored->savedAt};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vennari
