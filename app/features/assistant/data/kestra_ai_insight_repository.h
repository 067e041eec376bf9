// KestraAiInsightRepository: per call, the local record that the call has assistant results
// (the prompt conversation to restore, the contact, the number). Read by the panel, the
// call-details header and the hang-up saver. Each user creates its own over the AppStorage it is
// given. UI thread.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

class AppStorage;

struct KestraAiInsightRecord {
    std::string cdrCallId;
    std::optional<std::string> aiSessionId;
    std::optional<std::string> contactId;
    std::optional<std::string> phoneNumber;
    storage::Timestamp savedAt{};
    friend bool operator==(const KestraAiInsightRecord&, const KestraAiInsightRecord&) = default;
};

class KestraAiInsightRepository {
public:
    explicit KestraAiInsightRepository(AppStorage& storage) : _storage(&storage) {}
    virtual ~KestraAiInsightRepository() = default;
    // Replaces a stored record of the same call; a store failure throws to the caller.
    virtual KestraAiInsightRecord save(const KestraAiInsightRecord& record);
    // None for an empty id, for no record and on any storage failure.
    virtual std::optional<KestraAiInsightRecord> getByCdrCallIdSync(const std::string& cdrCallId);

protected:
    // For test doubles that keep their records elsewhere.
    KestraAiInsightRepository() = default;

private:
    AppStorage* _storage = nullptr;
};

}  // namespace vennari
