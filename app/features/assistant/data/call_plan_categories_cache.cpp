/*
 * Serves call category names per entity from in-memory slots, fetching them on demand. Both
 * getNames and prefetch find a slot by normalised key and, when it cannot serve, go through
 * refresh, which puts a shared pending result in the slot and launches run detached. The run
 * coroutine makes the request, updates the slot and settles that result, which resumes the readers
 * waiting in await. A failed request settles it with the names the slot already held, so readers
 * get old names or an empty list, not an error.
 */
#include "app/features/assistant/data/call_plan_categories_cache.h"

#include <QTimer>
#include <algorithm>
#include <cctype>
#include <set>

#include "app/core/state/liveness.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/small_services.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

using Names = std::vector<std::string>;

// Spellings that differ only in case or outer spaces share a slot: " Deal " and "deal" both give
// "deal". No entity and a blank one share the empty key.
std::string slotKey(const std::optional<std::string>& entity) {
    return entity ? ascii::lower(ascii::trim(*entity)) : std::string();
}

// The service is a local of the coroutine, so it lives until the answer arrives.
CallPlanCategoriesCache::Fetch productFetch() {
    return [](std::optional<std::string> entity) -> QCoro::Task<std::vector<graphql::Category>> {
        CategoryService service;
        co_return co_await service.fetchCategories(std::move(entity));
    };
}

}  // namespace

CallPlanCategoriesCache::CallPlanCategoriesCache(Fetch fetch, Clock& clock)
    : _fetch(std::move(fetch)), _clock(&clock) {}

CallPlanCategoriesCache& CallPlanCategoriesCache::instance() {
    return lazyInstance<CallPlanCategoriesCache>([] {
        return std::unique_ptr<CallPlanCategoriesCache>(
            new CallPlanCategoriesCache(productFetch(), QtClock::instance()));
    });
}

// The clock is dereferenced only when a fetch is given, so it may be null when the fetch is.
void CallPlanCategoriesCache::resetForTesting(Fetch fetch, Clock* clock) {
    instanceSlot<CallPlanCategoriesCache>().reset(
        fetch ? new CallPlanCategoriesCache(std::move(fetch), *clock) : nullptr);
}

// An empty list is never fresh, so an entity without names is requested again on the next read.
// Names fetched at 10:00 serve until just before 10:10.
bool CallPlanCategoriesCache::isFresh(const Slot& slot) const {
    return !slot.names.empty() && _clock->now() - slot.fetchedAt < kFreshFor;
}

QCoro::Task<std::vector<std::string>> CallPlanCategoriesCache::getNames(
    std::optional<std::string> entity) {
    const auto key = slotKey(entity);
    const auto found = _slots.find(key);
    if (found != _slots.end() && isFresh(found->second))
        co_return Names(found->second.names);  // a copy: QCoro moves from an lvalue
    co_return co_await await(refresh(key, std::move(entity)));
}

void CallPlanCategoriesCache::prefetch(std::optional<std::string> entity) {
    const auto key = slotKey(entity);
    const auto found = _slots.find(key);
    if (found != _slots.end() && (found->second.inFlight || isFresh(found->second)))
        return;
    refresh(key, std::move(entity));
}

std::shared_ptr<CallPlanCategoriesCache::Pending> CallPlanCategoriesCache::refresh(
    const std::string& key, std::optional<std::string> entity) {
    auto& current = _slots[key];
    if (current.inFlight)
        return current.inFlight;
    auto pending = std::make_shared<Pending>();
    // Stored before the request starts, so a reader arriving meanwhile joins it.
    current.inFlight = pending;
    runDetached(run(this, key, std::move(entity), pending));
    // Returned from the local, not the slot: QCoro tasks start eagerly, so a fetch that never
    // suspends has already cleared inFlight here.
    return pending;
}

QCoro::Task<> CallPlanCategoriesCache::run(CallPlanCategoriesCache* self, std::string key,
                                           std::optional<std::string> entity,
                                           std::shared_ptr<Pending> pending) {
    const std::string shown = entity ? *entity : std::string("<none>");
    const auto sent = entity && !entity->empty() ? entity : std::nullopt;
    std::optional<std::vector<graphql::Category>> answer;
    std::string error;
    try {
        answer = co_await self->_fetch(sent);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // A cache replaced by a test meanwhile is not this one any more.
    if (instanceSlot<CallPlanCategoriesCache>().get() != self) {
        // Only the address of self was compared, as the object may be gone. Its readers still need
        // an answer, so they get an empty list.
        pending->set({});
        co_return;
    }
    auto& current = self->_slots[key];
    // Cleared before the result is set, on failure too; otherwise later refreshes would keep
    // joining a finished request.
    current.inFlight.reset();
    if (!answer) {
        Log::d("[CallPlanCategoriesCache] refresh error entity=" + shown + " error=" + error +
               "\n");
        // fetchedAt stays as it was, so the slot remains stale and the next reader tries again.
        pending->set(current.names);
        co_return;
    }
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& category : *answer) {
        auto name = ascii::trim(category.name);
        // The first spelling and the service's order are kept: "Demo", " demo ", "" gives just
        // "Demo".
        if (!name.empty() && seen.insert(ascii::lower(name)).second)
            names.push_back(std::move(name));
    }
    current.names = names;
    current.fetchedAt = self->_clock->now();
    Log::d("[CallPlanCategoriesCache] refreshed entity=" + shown +
           " count=" + std::to_string(names.size()));
    pending->set(std::move(names));
}

QCoro::Task<std::vector<std::string>> CallPlanCategoriesCache::await(
    std::shared_ptr<Pending> pending) {
    // The by-value pointer keeps the result alive during the wait, after run has dropped the
    // slot's reference.
    auto joined = pending->wait();
    co_await joined;
    co_return Names(pending->value());  // a copy: every joined reader reads it
}

}  // namespace vennari
