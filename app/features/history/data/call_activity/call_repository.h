// The direct call history's data chain: the remote data source over CallService (closable, with
// a searching flag), the local data source over the calls store, the repository that saves every
// page it fetches, and the use cases over it. Whoever builds a use case builds its own chain, so
// the flags and the closing are per chain. UI thread; the owner keeps the chain alive, and a
// task of a closed chain delivers nothing.
//
// Named Call... (not the bare RemoteDataSourceImpl and LocalDataSourceImpl): the user's data
// layer already has a LocalDataSourceImpl in the same namespace.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/core/state/subscription.h"
#include "app/core/state/use_case.h"
#include "app/features/history/data/call_activity/call_service.h"

namespace vennari {

class CallRemoteDataSourceImpl {
public:
    explicit CallRemoteDataSourceImpl(std::shared_ptr<CallService> service)
        : _service(std::move(service)) {}

    // One page; none when the source was closed while the page was on its way (nothing is
    // delivered then). Signed out or failed: an empty list.
    QCoro::Task<std::optional<std::vector<Call>>> syncCalls(int page);
    // `limit` is not sent: the service always asks for 500 rows.
    QCoro::Task<std::vector<Call>> searchCalls(CallFilterType filter, int limit, int page);
    QCoro::Task<std::optional<Call>> fetchCall(std::string callId);
    void markAsClosed() { _life->closed = true; }
    bool isClosed() const { return _life->closed; }
    bool isLoadingMore() const { return _life->loadingMore; }

private:
    struct Life {
        bool closed = false;
        bool loadingMore = false;
    };
    std::shared_ptr<CallService> _service;
    std::shared_ptr<Life> _life = std::make_shared<Life>();
};

class CallLocalDataSourceImpl {
public:
    // An empty list does nothing; a failure is logged and not passed on.
    void saveCalls(const std::vector<RCall>& rows);
    // Every stored call, newest first, at once (on a later loop turn) and after every change.
    Subscription getCalls(std::function<void(const std::vector<Call>&)> onCalls);
};

class CallRepository {
public:
    virtual ~CallRepository() = default;
    virtual QCoro::Task<std::optional<std::vector<Call>>> syncCalls(int page) = 0;
    virtual QCoro::Task<std::vector<Call>> searchCalls(CallFilterType filter, int limit,
                                                       int page) = 0;
    virtual void saveCalls(const std::vector<Call>& calls) = 0;
    virtual QCoro::Task<std::optional<Call>> fetchCall(std::string callId) = 0;
    virtual Subscription getCalls(std::function<void(const std::vector<Call>&)> onCalls) = 0;
    virtual bool isCallsLoadingMore() const = 0;
    virtual void dispose() = 0;
};

class CallRepositoryImpl final : public CallRepository {
public:
    CallRepositoryImpl(std::shared_ptr<CallRemoteDataSourceImpl> remote,
                       std::shared_ptr<CallLocalDataSourceImpl> local)
        : _remote(std::move(remote)), _local(std::move(local)) {}
    // A chain of its own over a new service.
    static std::shared_ptr<CallRepositoryImpl> create(const HistoryContext& context);

    // A page that brought calls is saved before the caller sees it.
    QCoro::Task<std::optional<std::vector<Call>>> syncCalls(int page) override;
    QCoro::Task<std::vector<Call>> searchCalls(CallFilterType filter, int limit, int page) override;
    void saveCalls(const std::vector<Call>& calls) override;
    QCoro::Task<std::optional<Call>> fetchCall(std::string callId) override;
    Subscription getCalls(std::function<void(const std::vector<Call>&)> onCalls) override {
        return _local->getCalls(std::move(onCalls));
    }
    bool isCallsLoadingMore() const override { return _remote->isLoadingMore(); }
    void dispose() override { _remote->markAsClosed(); }

private:
    std::shared_ptr<CallRemoteDataSourceImpl> _remote;
    std::shared_ptr<CallLocalDataSourceImpl> _local;
};

class CallGetUseCase : public UseCaseOf<CallRepository> {
public:
    using UseCaseOf::UseCaseOf;
    Subscription execute(std::function<void(const std::vector<Call>&)> onCalls) {
        return _repository->getCalls(std::move(onCalls));
    }
    // A call the list learnt of itself (a finished live call), kept in the store.
    void save(const Call& call) { _repository->saveCalls({call}); }
    void dispose() { _repository->dispose(); }
};

class CallSyncUseCase : public UseCaseOf<CallRepository> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::optional<std::vector<Call>>> syncCalls(int offset = 1) {
        return _repository->syncCalls(offset);
    }
    QCoro::Task<std::vector<Call>> searchCalls(CallFilterType filter, int page) {
        return _repository->searchCalls(filter, CallService::kPageRows, page);
    }
    bool isCallLoadingMore() const { return _repository->isCallsLoadingMore(); }
    void dispose() { _repository->dispose(); }
};

class CallFetchUseCase : public UseCaseOf<CallRepository> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::optional<Call>> fetchCall(std::string callId) {
        return _repository->fetchCall(std::move(callId));
    }
    void dispose() { _repository->dispose(); }
};

}  // namespace vennari
