// The thread synchronisation's watermark, kept in the thread fields of the stored sync-status
// record: whether a synchronisation ever completed and the service time up to which the stored
// thread list is complete.
//
// UI thread only.
#pragma once

#include <optional>

#include "app/utils/date_time_text.h"

namespace vennari {

class AppStorage;

class ThreadSyncWatermarkStore {
public:
    virtual ~ThreadSyncWatermarkStore() = default;
    // False when the record or the flag is missing or cannot be read.
    virtual bool isSyncedOnce() = 0;
    // None when missing, unreadable or when reading fails.
    virtual std::optional<DateTime> lastSyncedUtc() = 0;
    virtual void save(DateTime utc) = 0;
};

class AppStorageThreadSyncWatermarkStore final : public ThreadSyncWatermarkStore {
public:
    explicit AppStorageThreadSyncWatermarkStore(AppStorage& storage) : _storage(storage) {}
    bool isSyncedOnce() override;
    std::optional<DateTime> lastSyncedUtc() override;
    void save(DateTime utc) override;

private:
    AppStorage& _storage;
};

}  // namespace vennari
