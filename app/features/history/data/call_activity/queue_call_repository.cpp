/*
 * Fetches queue calls, saves them as rows and hands them on, with a check of sign-in, connection
 * and closing before each request. The service already delivers entities, so conversion happens
 * only at the store, in both directions. Failures are logged and become an empty list or none. A
 * request reads the source's members only before it waits and its own copy of the shared flags
 * afterwards.
 */
#include "app/features/history/data/call_activity/queue_call_repository.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/core/state/convert_each.h"
#include "app/features/history/data/call_activity/saved_on_arrival.h"
#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

// Saves into `local`, each call as its stored row; a request holds it until its answer is saved.
auto savingIn(std::shared_ptr<QueueLocalDataSourceImpl> local) {
    // Shares ownership of the local source with the request, so saving does not need the
    // repository to be alive when the answer comes.
    return [local = std::move(local)](const std::vector<QueueCall>& calls) {
        local->saveQueueCalls(convertEach(calls, toRQueueCall));
    };
}

}  // namespace

bool QueueRemoteDataSourceImpl::mayRequest() const {
    // Both context functions must be bound, since calling an empty std::function throws, and this
    // check runs outside the callers' try blocks.
    return _context.isLoggedIn() && _context.hasInternet() && !_life->closed;
}

QCoro::Task<std::optional<std::vector<QueueCall>>> QueueRemoteDataSourceImpl::syncQueueCalls(
    int page) {
    // Signed out, offline or already closed gives an empty list without a request; none is left to
    // mean closed during the wait.
    if (!mayRequest())
        co_return std::vector<QueueCall>{};
    auto life = _life;
    try {
        auto pending = _service->syncQueueCalls(page);
        const std::optional<QueueCallListResult> result = co_await std::move(pending);
        // Checked again because the source can be closed while the request is suspended. The catch
        // block repeats the check, so a request that fails after closing also gives none rather
        // than an empty list.
        if (life->closed)
            co_return std::nullopt;
        if (result)
            co_return result->items;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error in syncQueueCalls: ") + e.what());
        if (life->closed)
            co_return std::nullopt;
    }
    co_return std::vector<QueueCall>{};
}

QCoro::Task<std::vector<QueueCall>> QueueRemoteDataSourceImpl::searchQueueCalls(
    QueueCallFilterType filter, int, int page, std::string query) {
    auto life = _life;
    if (!mayRequest()) {
        // A refused search also ends the loading state, so the flag cannot stay on from here.
        life->loadingMore = false;
        co_return std::vector<QueueCall>{};
    }
    life->loadingMore = true;
    std::vector<QueueCall> calls;
    try {
        // The query is passed on but not moved, because the log line after the wait still needs
        // it.
        auto pending = _service->searchQueueCalls(filter, page, query);
        const std::optional<QueueCallListResult> result = co_await std::move(pending);
        Log::printWrapped("RemoteDataSource: QueueCalls query: " + query +
                          ", count: " + std::to_string(result ? result->items.size() : 0) +
                          ", isLoadingMore: true");
        // An answer for a closed source is discarded, yet the code runs on to clear the flag. The
        // caller gets an empty list for no match, a failure and closing alike.
        if (result && !life->closed)
            calls = result->items;
    } catch (const std::exception& e) {
        Log::printWrapped(e.what());
    }
    life->loadingMore = false;
    co_return calls;
}

QCoro::Task<std::optional<QueueCall>> QueueRemoteDataSourceImpl::fetchQueueCall(
    std::string interactionId) {
    if (!mayRequest())
        co_return std::nullopt;
    auto life = _life;
    try {
        auto pending = _service->fetchQueueCall(std::move(interactionId));
        std::optional<QueueCall> call = co_await std::move(pending);
        // None covers a refused request, an unknown call, a failure and a closed source; callers
        // cannot tell them apart.
        if (call && !life->closed)
            co_return std::move(*call);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error fetching queue call: ") + e.what());
    }
    co_return std::nullopt;
}

void QueueLocalDataSourceImpl::saveQueueCalls(const std::vector<RQueueCall>& rows) {
    // An answer without calls reaches this point as an empty list and leaves the store untouched.
    if (rows.empty())
        return;
    try {
        AppStorage::instance().saveQueueCalls(rows);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("QueueLocalDataSource: Error saving queue calls: ") +
                          e.what());
    }
}

Subscription QueueLocalDataSourceImpl::getQueueCalls(
    std::function<void(const std::vector<QueueCall>&)> onCalls) {
    return AppStorage::instance().getQueueCalls().listen(
        [onCalls = std::move(onCalls)](const std::vector<RQueueCall>& rows) {
            // Every delivery converts the whole list of stored rows, so the callback gets a full
            // replacement and not a difference.
            onCalls(convertEach(rows, &RQueueCall::toEntity));
        });
}

std::shared_ptr<QueueCallRepositoryImpl> QueueCallRepositoryImpl::create(
    const HistoryContext& context) {
    return std::make_shared<QueueCallRepositoryImpl>(
        std::make_shared<QueueRemoteDataSourceImpl>(std::make_shared<QueueCallService>(context),
                                                    context),
        std::make_shared<QueueLocalDataSourceImpl>());
}

QCoro::Task<std::optional<std::vector<QueueCall>>> QueueCallRepositoryImpl::syncQueueCalls(
    int page) {
    return savedOnArrival(_remote->syncQueueCalls(page), savingIn(_local));
}

QCoro::Task<std::vector<QueueCall>> QueueCallRepositoryImpl::searchQueueCalls(
    QueueCallFilterType filter, int limit, int page, std::string query) {
    // The limit goes no further than the remote source, which leaves that parameter unnamed and
    // does not use it.
    return savedOnArrival(_remote->searchQueueCalls(filter, limit, page, std::move(query)),
                          savingIn(_local));
}

void QueueCallRepositoryImpl::saveQueueCalls(const std::vector<QueueCall>& calls) {
    savingIn(_local)(calls);
}

QCoro::Task<std::optional<QueueCall>> QueueCallRepositoryImpl::fetchQueueCall(
    std::string interactionId) {
    return savedOnArrival(_remote->fetchQueueCall(std::move(interactionId)), savingIn(_local));
}

}  // namespace vennari
