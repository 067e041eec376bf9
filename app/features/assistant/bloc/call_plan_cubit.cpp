#include "app/features/assistant/bloc/call_plan_cubit.h"

#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using PlanKind = CallPlanState::Kind;

CallPlanState stateOf(PlanKind kind, std::optional<CallPlanFormData> plan = std::nullopt,
                      std::string message = {}) {
    return CallPlanState{kind, std::move(plan), std::move(message)};
}

}  // namespace

CallPlanCubit::CallPlanCubit(std::string contactId,
                             std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                             std::string phoneNumber,
                             std::unique_ptr<CallPlanRepository> repository, Track track)
    : Cubit("CallPlanCubit", CallPlanState{}),
      _contactId(std::move(contactId)),
      _phoneNumber(std::move(phoneNumber)),
      _key(resolveCallPlanKey(_contactId, _phoneNumber)),
      _dataSource(std::move(dataSource)),
      _repository(std::move(repository)),
      _track(std::move(track)) {
    for (auto& key : callPlanLookupKeys(_contactId, _phoneNumber))
        if (key != _key)
            _legacyKeys.push_back(std::move(key));
}

QCoro::Task<> CallPlanCubit::load() {
    const auto life = lifeToken();
    if (_key.empty()) {
        emit(stateOf(PlanKind::loaded));
        co_return;
    }
    emit(stateOf(PlanKind::loading));
    const auto contact = ascii::trim(_contactId);
    const auto key = _key;
    auto dataSource = _dataSource;  // kept alive across the waits
    try {
        auto local = co_await _repository->getByKey(key);
        if (!life.alive())
            co_return;
        if (!local) {
            for (const auto& legacy : _legacyKeys) {
                auto hit = co_await _repository->getByKey(legacy);
                if (!life.alive())
                    co_return;
                if (!hit)
                    continue;
                Log::d("[CallPlanCubit] migrating legacy plan key=" + legacy +
                       " → canonicalKey=" + key + " contactId=" + _contactId);
                try {
                    co_await _repository->migrate();
                    if (!life.alive())
                        co_return;
                    local = co_await _repository->getByKey(key);
                    if (!life.alive())
                        co_return;
                    if (!local)
                        local = hit->copyWith(key);
                } catch (...) {
                    Log::d("[CallPlanCubit] legacy migration failed key=" + legacy + " error=" +
                           errorText(std::current_exception()) + " — surfacing legacy row as-is");
                    local = hit;
                }
                break;
            }
        }
        if (!contact.empty() && ExecutedCallPlanRegistry::instance().wasExecuted(contact)) {
            Log::d(
                "[CallPlanCubit] backend hydration skipped — plan already executed this "
                "session contactId=" +
                contact);
            emit(stateOf(PlanKind::loaded));
            co_return;
        }
        if (contact.empty()) {
            emit(stateOf(PlanKind::loaded, local));
            co_return;
        }
        const auto fetch = co_await dataSource->fetchCallContactAiInsights(contact);
        if (!life.alive())
            co_return;
        if (fetch.executed || fetch.deleted) {
            const std::string word = fetch.deleted ? "Deleted" : "Executed";
            if (local && fetch.plan && callPlanContentEqual(*local, *fetch.plan)) {
                Log::d("[CallPlanCubit] backend status=" + word +
                       " — clearing stale local copy contactId=" + contact + " key=" + key);
                try {
                    co_await _repository->deleteByKey(key);
                } catch (...) {
                    Log::d("[CallPlanCubit] consumed-plan local clear failed key=" + key +
                           " error=" + errorText(std::current_exception()));
                }
                if (!life.alive())
                    co_return;
                local.reset();
            }
            Log::d("[CallPlanCubit] backend plan already consumed (status=" + word +
                   ") contactId=" + contact + " — " +
                   (local ? "keeping newer local draft" : "showing blank create-new form"));
            emit(stateOf(PlanKind::loaded, local));
            co_return;
        }
        if (!fetch.plan) {
            emit(stateOf(PlanKind::loaded, local));
            co_return;
        }
        auto pick = pickAuthoritativeCallPlan(local, fetch.plan->copyWith(key));
        if (local && !callPlanContentEqual(*pick, *local))
            Log::d("[CallPlanCubit] backend plan supersedes stale local copy contactId=" + contact +
                   " key=" + key);
        else if (!local)
            Log::d("[CallPlanCubit] hydrated plan from backend contactId=" + contact +
                   " key=" + key);
        if (!local || !callPlanContentEqual(*local, *pick) ||
            local->templateId != pick->templateId) {
            try {
                pick = co_await _repository->upsert(*pick);
            } catch (...) {
                Log::d("[CallPlanCubit] backend-reconcile upsert failed key=" + key + " error=" +
                       errorText(std::current_exception()) + " — surfacing remote row as-is");
            }
            if (!life.alive())
                co_return;
        }
        emit(stateOf(PlanKind::loaded, pick));
    } catch (...) {
        if (life.alive())
            emit(stateOf(PlanKind::error, std::nullopt, errorText(std::current_exception())));
    }
}

QCoro::Task<> CallPlanCubit::save(std::optional<std::string> callType,
                                  std::optional<std::string> teach,
                                  std::optional<std::string> learn,
                                  std::optional<std::string> desiredOutcome,
                                  std::optional<std::string> templateId) {
    const auto life = lifeToken();
    if (_key.empty()) {
        emit(stateOf(PlanKind::error, std::nullopt, kNoKeyMessage));
        co_return;
    }
    if (state().kind == PlanKind::saving)
        co_return;
    const bool existed =
        (state().kind == PlanKind::loaded && state().plan) || state().kind == PlanKind::saved;
    const CallPlanFormData plan{.key = _key,
                                .callType = std::move(callType),
                                .teach = std::move(teach),
                                .learn = std::move(learn),
                                .desiredOutcome = std::move(desiredOutcome),
                                .templateId = std::move(templateId)};
    const auto contact = ascii::trim(_contactId);
    if (contact.empty()) {
        // Said plainly instead of showing "saved" for a plan kept nowhere.
        Log::d(
            "[CallPlanCubit] backend save skipped — no contactId (raw dial); the plan is not "
            "saved");
        emit(stateOf(PlanKind::error, plan, kNoContactMessage));
        co_return;
    }
    emit(stateOf(PlanKind::saving, plan));
    auto dataSource = _dataSource;
    try {
        const auto saved = co_await _repository->upsert(plan);
        if (!life.alive())
            co_return;
        // The service holds the only lasting copy, so its answer decides "saved".
        const auto result = co_await dataSource->saveCallContactAiInsights(saved, contact);
        if (!life.alive())
            co_return;
        if (const auto* ok = std::get_if<SaveCallAiInsightsOk>(&result)) {
            Log::d("[CallPlanCubit] backend save ok contactId=" + contact +
                   " message=" + ok->message.value_or("<none>"));
        } else {
            if (const auto* failed = std::get_if<SaveCallAiInsightsFailed>(&result))
                Log::d("[CallPlanCubit] backend save failed contactId=" + contact +
                       " message=" + failed->message);
            else
                Log::d("[CallPlanCubit] backend save error contactId=" + contact +
                       " error=" + std::get<SaveCallAiInsightsError>(result).error);
            emit(stateOf(PlanKind::error, plan, kSaveFailedMessage));
            co_return;
        }
        ExecutedCallPlanRegistry::instance().clearFor(contact);
        for (const auto& legacy : _legacyKeys) {
            try {
                co_await _repository->deleteByKey(legacy);
            } catch (...) {
            }
            if (!life.alive())
                co_return;
        }
        KestraAnalytics::Fields fields;
        fields.callCategory = saved.callType;
        _track(_contactId, existed ? "Updated Call Plan" : "Saved Call Plan", fields);
        emit(stateOf(PlanKind::saved, saved));
    } catch (...) {
        if (life.alive())
            emit(stateOf(PlanKind::error, plan, errorText(std::current_exception())));
    }
}

QCoro::Task<std::optional<std::string>> CallPlanCubit::deletePlan() {
    const auto life = lifeToken();
    const auto contact = ascii::trim(_contactId);
    if (contact.empty()) {
        Log::d("[CallPlanCubit] backend delete skipped — no contactId");
        co_return std::string(kDeleteNeedsContactMessage);
    }
    auto dataSource = _dataSource;
    const auto result = co_await dataSource->deleteContactCallAiInsight(contact);
    if (!life.alive())
        co_return std::nullopt;
    if (const auto* failed = std::get_if<DeleteContactCallAiInsightFailed>(&result))
        co_return failed->message;
    if (std::holds_alternative<DeleteContactCallAiInsightError>(result))
        co_return std::string(kDeleteFailedMessage);
    const auto key = _key;
    if (!key.empty()) {
        try {
            co_await _repository->deleteByKey(key);
            if (!life.alive())
                co_return std::nullopt;
            for (const auto& legacy : _legacyKeys) {
                try {
                    co_await _repository->deleteByKey(legacy);
                } catch (...) {
                }
                if (!life.alive())
                    co_return std::nullopt;
            }
        } catch (...) {
            Log::d("[CallPlanCubit] local cleanup failed key=" + key +
                   " error=" + errorText(std::current_exception()));
        }
    }
    ExecutedCallPlanRegistry::instance().markExecuted(contact);
    _track(_contactId, "Deleted Call Plan", KestraAnalytics::Fields{});
    Log::d("[CallPlanCubit] deleted plan key=" + key + " contactId=" + contact);
    emit(stateOf(PlanKind::loaded));
    co_return std::nullopt;
}

}  // namespace vennari
