// The local side of a contact's call plan. The local cache is switched off: the service keeps
// the only lasting copy of a plan, so every operation completes at once without touching the
// local store and only logs what it skips. The interface stays so that its callers read as if a
// store were there: a read finds nothing, a write succeeds. Each user creates its own pair.
// UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/features/assistant/domain/entities/call_plan_form_data.h"
#include "platform/clock/clock.h"

namespace vennari {

class CallPlanLocalDataSource {
public:
    explicit CallPlanLocalDataSource(Clock& clock);
    std::optional<CallPlanFormData> getByKey(const std::string& key);
    // The plan stamped with the current time in UTC; nothing is stored.
    CallPlanFormData upsert(const CallPlanFormData& plan);
    void deleteByKey(const std::string& key);
    // Nothing to move while the cache is off.
    void migrate();

private:
    Clock* _clock;
};

class CallPlanRepository {
public:
    virtual ~CallPlanRepository() = default;
    virtual QCoro::Task<std::optional<CallPlanFormData>> getByKey(std::string key) = 0;
    virtual QCoro::Task<CallPlanFormData> upsert(CallPlanFormData plan) = 0;
    virtual QCoro::Task<> deleteByKey(std::string key) = 0;
    virtual QCoro::Task<> migrate() = 0;
};

class CallPlanRepositoryImpl final : public CallPlanRepository {
public:
    explicit CallPlanRepositoryImpl(Clock& clock);
    QCoro::Task<std::optional<CallPlanFormData>> getByKey(std::string key) override;
    QCoro::Task<CallPlanFormData> upsert(CallPlanFormData plan) override;
    QCoro::Task<> deleteByKey(std::string key) override;
    QCoro::Task<> migrate() override;

private:
    CallPlanLocalDataSource _local;
};

}  // namespace vennari
