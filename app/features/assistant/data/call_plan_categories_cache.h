// CallPlanCategoriesCache: the company's call category names per CRM entity, for the call-plan
// form's call-type picker. The call state holder warms it when a call is dialled and when it is
// confirmed, so the form opened during the call finds the names at once. Process-wide, never
// emptied (sign-out included). UI thread; a slot's pending fetch is stored before any wait, so
// concurrent readers of one entity share one request.
#pragma once

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/shared_result.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

namespace vennari {

class CallPlanCategoriesCache {
public:
    static constexpr std::chrono::minutes kFreshFor{10};
    using Fetch = std::function<QCoro::Task<std::vector<graphql::Category>>(
        std::optional<std::string> entity)>;

    static CallPlanCategoriesCache& instance();
    // Tests give their own fetch and clock; nullptr fetch restores the product's.
    static void resetForTesting(Fetch fetch, Clock* clock);

    // Fresh names at once, else those of a refresh (joining one in flight).
    QCoro::Task<std::vector<std::string>> getNames(std::optional<std::string> entity);
    // Starts a refresh unless the slot is fresh or already refreshing; never waits or fails.
    void prefetch(std::optional<std::string> entity);

private:
    // A refresh's outcome, awaited by every reader that joined it.
    using Pending = SharedResult<std::vector<std::string>>;
    struct Slot {
        std::vector<std::string> names;
        WallTime fetchedAt{};
        std::shared_ptr<Pending> inFlight;
    };

    CallPlanCategoriesCache(Fetch fetch, Clock& clock);
    bool isFresh(const Slot& slot) const;
    std::shared_ptr<Pending> refresh(const std::string& key, std::optional<std::string> entity);
    static QCoro::Task<> run(CallPlanCategoriesCache* self, std::string key,
                             std::optional<std::string> entity, std::shared_ptr<Pending> pending);
    static QCoro::Task<std::vector<std::string>> await(std::shared_ptr<Pending> pending);

    Fetch _fetch;
    Clock* _clock;
    std::map<std::string, Slot> _slots;
};

}  // namespace vennari
