/*
 * Carries direct calls from the service through the store to the caller: the remote source turns
 * service models into entities, the repository has them saved as rows, and the caller then gets
 * them. A failed request or save ends here as a log line with an empty or missing answer, not as
 * an exception. The closed and loadingMore flags sit in a shared block that each request copies
 * before it waits, so closing a chain also reaches requests already on their way.
 */
#include "app/features/history/data/call_activity/call_repository.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/core/state/convert_each.h"
#include "app/features/history/data/call_activity/saved_on_arrival.h"
#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

// Saves into `local`, each call as its stored row; a request holds it until its answer is saved.
auto savingIn(std::shared_ptr<CallLocalDataSourceImpl> local) {
    // The lambda owns the local source, so a late answer can still be saved after the repository
    // itself is gone.
    return [local = std::move(local)](const std::vector<Call>& calls) {
        local->saveCalls(convertEach(calls, toRCall));
    };
}

}  // namespace

QCoro::Task<std::optional<std::vector<Call>>> CallRemoteDataSourceImpl::syncCalls(int page) {
    // Kept in the coroutine frame: after the wait only this copy is read, because the source may
    // have been destroyed by then.
    auto life = _life;
    if (life->closed)
        co_return std::vector<Call>{};
    try {
        auto pending = _service->syncCalls(page);
        const std::optional<CallListResult> result = co_await std::move(pending);
        Log::d("RemoteDataSource: Calls PageOffset: " + std::to_string(page) +
               ", count: " + std::to_string(result ? result->items.size() : 0));
        // None is kept for a source closed during the wait. Closed before the start, no result and
        // a failure all give an empty list instead, so callers must not read an empty list as
        // proof of an empty history.
        if (life->closed)
            co_return std::nullopt;
        if (result)
            co_return convertEach(result->items, &CallModel::toEntity);
    } catch (const std::exception& e) {
        Log::printWrapped(e.what());
        if (life->closed)
            co_return std::nullopt;
    }
    co_return std::vector<Call>{};
}

QCoro::Task<std::vector<Call>> CallRemoteDataSourceImpl::searchCalls(CallFilterType filter, int,
                                                                     int page) {
    auto life = _life;
    if (life->closed)
        co_return std::vector<Call>{};
    life->loadingMore = true;
    std::vector<Call> calls;
    try {
        auto pending = _service->searchCalls(filter, page);
        const std::optional<CallListResult> result = co_await std::move(pending);
        if (result && !life->closed)
            calls = convertEach(result->items, &CallModel::toEntity);
    } catch (const std::exception& e) {
        Log::d(std::string("RemoteDataSource: searchCalls error: ") + e.what());
    }
    // Success, failure and closing all pass through here; a return from inside the try block would
    // leave the flag on.
    life->loadingMore = false;
    co_return calls;
}

QCoro::Task<std::optional<Call>> CallRemoteDataSourceImpl::fetchCall(std::string callId) {
    auto life = _life;
    if (life->closed)
        co_return std::nullopt;
    try {
        auto pending = _service->fetchCall(std::move(callId));
        const std::optional<CallModel> model = co_await std::move(pending);
        // A call that arrives after closing is dropped, so it is neither saved nor shown.
        if (model && !life->closed)
            co_return model->toEntity();
    } catch (const std::exception& e) {
        Log::printWrapped(e.what());
    }
    co_return std::nullopt;
}

void CallLocalDataSourceImpl::saveCalls(const std::vector<RCall>& rows) {
    if (rows.empty())
        return;
    try {
        AppStorage::instance().saveCalls(rows);
    } catch (const std::exception& e) {
        // Swallowed so that a store failure does not cost the caller the calls already fetched.
        Log::d(std::string("LocalDataSource: Error saving calls: ") + e.what());
    }
}

Subscription CallLocalDataSourceImpl::getCalls(
    std::function<void(const std::vector<Call>&)> onCalls) {
    return AppStorage::instance().getCalls().listen(
        [onCalls = std::move(onCalls)](const std::vector<RCall>& rows) {
            onCalls(convertEach(rows, &RCall::toEntity));
        });
}

std::shared_ptr<CallRepositoryImpl> CallRepositoryImpl::create(const HistoryContext& context) {
    // The new remote source brings its own flags, so disposing of this chain leaves other chains
    // running.
    return std::make_shared<CallRepositoryImpl>(
        std::make_shared<CallRemoteDataSourceImpl>(std::make_shared<CallService>(context)),
        std::make_shared<CallLocalDataSourceImpl>());
}

QCoro::Task<std::optional<std::vector<Call>>> CallRepositoryImpl::syncCalls(int page) {
    return savedOnArrival(_remote->syncCalls(page), savingIn(_local));
}

QCoro::Task<std::vector<Call>> CallRepositoryImpl::searchCalls(CallFilterType filter, int limit,
                                                               int page) {
    return savedOnArrival(_remote->searchCalls(filter, limit, page), savingIn(_local));
}

void CallRepositoryImpl::saveCalls(const std::vector<Call>& calls) {
    savingIn(_local)(calls);
}

QCoro::Task<std::optional<Call>> CallRepositoryImpl::fetchCall(std::string callId) {
    return savedOnArrival(_remote->fetchCall(std::move(callId)), savingIn(_local));
}

}  // namespace vennari
