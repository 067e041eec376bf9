/*
 * Answers the repository's calls by forwarding each coroutine to a synchronous local source that
 * holds a clock and no plans. None of the coroutines awaits anything, so they finish without
 * suspending.
 */
#include "app/features/assistant/data/call_plan_repository.h"

#include "app/loggers/app_logger.h"

namespace vennari {

CallPlanLocalDataSource::CallPlanLocalDataSource(Clock& clock) : _clock(&clock) {}

std::optional<CallPlanFormData> CallPlanLocalDataSource::getByKey(const std::string& key) {
    // An empty key is left out of the log; the answer is the same either way.
    if (!key.empty())
        Log::d("[CallPlanLocalDataSource] cache disabled — skipping call_plans read key=" + key);
    return std::nullopt;
}

CallPlanFormData CallPlanLocalDataSource::upsert(const CallPlanFormData& plan) {
    Log::d("[CallPlanLocalDataSource] cache disabled — skipping call_plans write key=" + plan.key);
    // The stamp is only on the returned copy. The argument is unchanged, so a caller that needs
    // the time must go on with the result.
    return plan.copyWith(std::nullopt, std::nullopt,
                         std::optional<CallPlanFormData::Time>(_clock->now()));
}

void CallPlanLocalDataSource::deleteByKey(const std::string&) {}

void CallPlanLocalDataSource::migrate() {}

CallPlanRepositoryImpl::CallPlanRepositoryImpl(Clock& clock) : _local(clock) {}

QCoro::Task<std::optional<CallPlanFormData>> CallPlanRepositoryImpl::getByKey(std::string key) {
    co_return _local.getByKey(key);
}

QCoro::Task<CallPlanFormData> CallPlanRepositoryImpl::upsert(CallPlanFormData plan) {
    co_return _local.upsert(plan);
}

QCoro::Task<> CallPlanRepositoryImpl::deleteByKey(std::string key) {
    _local.deleteByKey(key);
    co_return;
}

QCoro::Task<> CallPlanRepositoryImpl::migrate() {
    _local.migrate();
    co_return;
}

}  // namespace vennari
