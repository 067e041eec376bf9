// What the direct and the queue call histories' repositories share: whatever a request of the
// remote source brings (a page, a search's result, one fetched call) is saved in the local store
// before the caller sees it. Nothing brought, nothing saved.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vennari {

// `save` takes the calls as a list.
template <class Entity, class Save>
void saveArrived(const std::vector<Entity>& calls, const Save& save) {
    if (!calls.empty())
        save(calls);
}

template <class Entity, class Save>
void saveArrived(const std::optional<std::vector<Entity>>& calls, const Save& save) {
    if (calls)
        saveArrived(*calls, save);
}

template <class Entity, class Save>
void saveArrived(const std::optional<Entity>& call, const Save& save) {
    if (call)
        save(std::vector<Entity>{*call});
}

// The request's answer, once saved. `save` holds the store it saves into for as long as the
// request runs.
template <class Result, class Save>
QCoro::Task<Result> savedOnArrival(QCoro::Task<Result> pending, Save save) {
    Result arrived = co_await std::move(pending);
    saveArrived(arrived, save);
    co_return arrived;
}

}  // namespace vennari
