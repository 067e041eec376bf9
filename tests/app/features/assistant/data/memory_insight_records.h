// The local insight records in memory, for tests that run the assistant's hang-up saver: what
// it saved, in order; nothing is ever found by record id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/assistant/data/kestra_ai_insight_repository.h"

namespace vennari::test {

class MemoryMarkers final : public KestraAiInsightRepository {
public:
    KestraAiInsightRecord save(const KestraAiInsightRecord& record) override {
        saved.push_back(record);
        return record;
    }
    std::optional<KestraAiInsightRecord> getByCdrCallIdSync(const std::string&) override {
        return std::nullopt;
    }
    std::vector<KestraAiInsightRecord> saved;
};

}  // namespace vennari::test
