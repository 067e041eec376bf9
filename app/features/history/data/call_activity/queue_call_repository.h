// The queue call history's data chain, built like the direct one: remote data source over
// QueueCallService (requests only while signed in, online and open), local data source over the
// queue-calls store, repository that saves every page, use cases. UI thread; per-chain flags.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/core/state/subscription.h"
#include "app/core/state/use_case.h"
#include "app/features/history/data/call_activity/queue_call_service.h"

namespace vennari {

// Turns service answers into plain lists and optionals, so that callers deal with no exceptions
// from a request. Closing cannot be undone: nothing here sets the flag back, and a new chain is
// needed to request again.
class QueueRemoteDataSourceImpl {
public:
    QueueRemoteDataSourceImpl(std::shared_ptr<QueueCallService> service, HistoryContext context)
        : _service(std::move(service)), _context(std::move(context)) {}

    // Exactly one list, or none when the source was closed while waiting.
    QCoro::Task<std::optional<std::vector<QueueCall>>> syncQueueCalls(int page);
    // `limit` has no effect on the request. An empty list may mean no match, a refused request, a
    // failure or a source closed meanwhile.
    QCoro::Task<std::vector<QueueCall>> searchQueueCalls(QueueCallFilterType filter, int limit,
                                                         int page, std::string query);
    QCoro::Task<std::optional<QueueCall>> fetchQueueCall(std::string interactionId);
    // Does not cancel a request on its way; it makes the request drop its answer when that
    // arrives.
    void markAsClosed() { _life->closed = true; }
    bool isLoadingMore() const { return _life->loadingMore; }

private:
    // True only when signed in, online and not closed. It is asked before a request starts, so a
    // connection lost later shows up as a failed request.
    bool mayRequest() const;
    // Held by shared pointer and apart from the source, so a suspended request can still read and
    // write the flags after the source is destroyed.
    struct Life {
        bool closed = false;
        // On only while a search is running; sync and single fetches leave it alone.
        bool loadingMore = false;
    };
    std::shared_ptr<QueueCallService> _service;
    HistoryContext _context;
    std::shared_ptr<Life> _life = std::make_shared<Life>();
};

// Keeps no state of its own: both methods go straight to the process-wide store, so separate
// chains read and write the same rows.
class QueueLocalDataSourceImpl {
public:
    // An empty list does nothing, and a failure is logged without reaching the caller, who
    // therefore cannot learn that a save was lost.
    void saveQueueCalls(const std::vector<RQueueCall>& rows);
    Subscription getQueueCalls(std::function<void(const std::vector<QueueCall>&)> onCalls);
};

// The seam between the use cases and the data sources; a test can put its own implementation
// behind the use cases.
class QueueCallRepository {
public:
    virtual ~QueueCallRepository() = default;
    virtual QCoro::Task<std::optional<std::vector<QueueCall>>> syncQueueCalls(int page) = 0;
    virtual QCoro::Task<std::vector<QueueCall>> searchQueueCalls(QueueCallFilterType filter,
                                                                 int limit, int page,
                                                                 std::string query) = 0;
    virtual void saveQueueCalls(const std::vector<QueueCall>& calls) = 0;
    virtual QCoro::Task<std::optional<QueueCall>> fetchQueueCall(std::string interactionId) = 0;
    virtual Subscription getQueueCalls(
        std::function<void(const std::vector<QueueCall>&)> onCalls) = 0;
    virtual bool isLoadingMore() const = 0;
    // Ends fetching for every use case that shares this repository, not just for the one that
    // calls it.
    virtual void dispose() = 0;
};

class QueueCallRepositoryImpl final : public QueueCallRepository {
public:
    QueueCallRepositoryImpl(std::shared_ptr<QueueRemoteDataSourceImpl> remote,
                            std::shared_ptr<QueueLocalDataSourceImpl> local)
        : _remote(std::move(remote)), _local(std::move(local)) {}
    // Builds new sources and flags on each call, so two repositories made here can be closed
    // independently.
    static std::shared_ptr<QueueCallRepositoryImpl> create(const HistoryContext& context);

    QCoro::Task<std::optional<std::vector<QueueCall>>> syncQueueCalls(int page) override;
    QCoro::Task<std::vector<QueueCall>> searchQueueCalls(QueueCallFilterType filter, int limit,
                                                         int page, std::string query) override;
    void saveQueueCalls(const std::vector<QueueCall>& calls) override;
    QCoro::Task<std::optional<QueueCall>> fetchQueueCall(std::string interactionId) override;
    // Reads the store alone, so it works while signed out or offline and also after dispose.
    Subscription getQueueCalls(
        std::function<void(const std::vector<QueueCall>&)> onCalls) override {
        return _local->getQueueCalls(std::move(onCalls));
    }
    bool isLoadingMore() const override { return _remote->isLoadingMore(); }
    void dispose() override { _remote->markAsClosed(); }

private:
    std::shared_ptr<QueueRemoteDataSourceImpl> _remote;
    std::shared_ptr<QueueLocalDataSourceImpl> _local;
};

// Watches the stored calls and adds to them; it starts no request, so new pages appear here once a
// sync or search has saved them.
class QueueCallGetUseCase : public UseCaseOf<QueueCallRepository> {
public:
    using UseCaseOf::UseCaseOf;
    Subscription execute(std::function<void(const std::vector<QueueCall>&)> onCalls) {
        return _repository->getQueueCalls(std::move(onCalls));
    }
    // A call the list learnt of itself (a finished live call), kept in the store.
    void save(const QueueCall& call) { _repository->saveQueueCalls({call}); }
    // Closes the remote source only. A subscription from execute goes on until its holder ends it.
    void dispose() { _repository->dispose(); }
};

class QueueCallSyncUseCase : public UseCaseOf<QueueCallRepository> {
public:
    using UseCaseOf::UseCaseOf;
    // `offset` is a page number and not a row count: syncQueueCalls(2) asks for page 2, not for
    // rows from the second on.
    QCoro::Task<std::optional<std::vector<QueueCall>>> syncQueueCalls(int offset = 1) {
        return _repository->syncQueueCalls(offset);
    }
    QCoro::Task<std::vector<QueueCall>> searchQueueCalls(QueueCallFilterType filter, int page,
                                                         std::string query) {
        // The 500 fills the repository's `limit` parameter, which the remote source ignores;
        // changing it here would not change the page size.
        return _repository->searchQueueCalls(filter, 500, page, std::move(query));
    }
    QCoro::Task<std::optional<QueueCall>> fetchQueueCall(std::string interactionId) {
        return _repository->fetchQueueCall(std::move(interactionId));
    }
    bool isQueueCallsLoadingMore() const { return _repository->isLoadingMore(); }
    void dispose() { _repository->dispose(); }
};

}  // namespace vennari
