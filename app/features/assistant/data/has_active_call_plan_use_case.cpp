/*
 * Decides whether a contact has a call plan with content still open, weighing a local plan against
 * the service's. The local lookup runs first over the contact and number keys, then the executed
 * registry can end the matter before any request. The service's answer comes last, and if that
 * request throws, the local result stands.
 */
#include "app/features/assistant/data/has_active_call_plan_use_case.h"

#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

bool filled(const CallPlanFormData::Text& text) {
    return text && !ascii::trim(*text).empty();
}

// Any one of these fields is enough; text of spaces alone does not count, nor does a plan filled
// only elsewhere.
bool hasContent(const CallPlanFormData& plan) {
    return filled(plan.callType) || filled(plan.teach) || filled(plan.learn) ||
           filled(plan.desiredOutcome);
}

}  // namespace

HasActiveCallPlanUseCase::HasActiveCallPlanUseCase(CallPlanRepository& repository,
                                                   AiInsightsGraphqlDataSource& dataSource)
    : _repository(repository), _dataSource(dataSource) {}

QCoro::Task<bool> HasActiveCallPlanUseCase::call(std::string contactId, std::string phoneNumber) {
    const auto keys = callPlanLookupKeys(contactId, phoneNumber);
    if (keys.empty())
        co_return false;
    std::optional<CallPlanFormData> local;
    for (const auto& key : keys) {
        try {
            auto reading = _repository.getByKey(key);
            auto found = co_await std::move(reading);
            // A plan without content does not end the search, and neither does a key whose lookup
            // throws: the next key is still tried.
            if (found && hasContent(*found)) {
                local = std::move(found);
                break;
            }
        } catch (...) {
            Log::d("[HasActiveCallPlan] local lookup failed key=" + key +
                   " error=" + errorText(std::current_exception()));
        }
    }
    const auto contact = ascii::trim(contactId);
    // The plan belongs to a contact: a number alone has none that the service keeps.
    if (contact.empty())
        co_return false;
    // Checked before the request and regardless of a local plan, so a plan registered as executed
    // here is not reported active.
    if (ExecutedCallPlanRegistry::instance().wasExecuted(contact))
        co_return false;
    CallContactPlanFetch fetch;
    try {
        auto fetching = _dataSource.fetchCallContactAiInsights(contact);
        fetch = co_await std::move(fetching);
    } catch (...) {
        Log::d("[HasActiveCallPlan] backend fetch threw contactId=" + contact +
               " error=" + errorText(std::current_exception()) + " — using local answer");
        co_return local.has_value();
    }
    if (fetch.executed || fetch.deleted) {
        // A local plan equal to the finished one is that same plan. One that differs, or has no
        // fetched plan to compare with, still counts as active.
        if (local && fetch.plan && callPlanContentEqual(*local, *fetch.plan))
            co_return false;
        co_return local.has_value();
    }
    if (local)
        co_return true;
    auto effective = fetch.effectivePlan();
    co_return effective&& hasContent(*effective);
}

}  // namespace vennari
