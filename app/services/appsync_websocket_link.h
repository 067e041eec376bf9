// AppSyncWebSocketLink: the last link of the subscription chain. Each subscription request gets
// one real-time connection (AppSyncSubscriptionClient) and a stream of its responses; a registry
// keeps at most one running operation per operation name, so a new request for a name stops the
// running one first and the old subscriber's stream ends normally. Whatever ends a stream (the
// socket's end, the subscriber cancelling, an error), its connection is stopped and its entry
// removed.
//
// UI thread only. One instance for the process, held by ServiceClient's chains.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/services/appsync_ws_client.h"
#include "app/services/client.h"

namespace vennari {

template <class T>
class AsyncQueue;

class AppSyncWebSocketLink final : public link::SubscriptionLink,
                                   public std::enable_shared_from_this<AppSyncWebSocketLink> {
public:
    explicit AppSyncWebSocketLink(std::shared_ptr<AppSyncSubscriptionClient> client);
    ~AppSyncWebSocketLink() override;

    link::Stream request(link::Request request, link::Forward forward) override;
    std::vector<std::string> activeOperationNames() const override;
    int activeOperationCount() const { return int(_active.size()); }
    QCoro::Task<> dispose() override;

    // One request's registry entry; a new object per request, so identity tells generations apart.
    struct ActiveOperation {
        std::shared_ptr<AsyncQueue<link::Event>> controller;
        std::shared_ptr<AppSyncSubscriptionConnection> connection;
        bool tornDown = false;  // its stream has ended or was cancelled
    };

    // Removes the name's entry (or, with an owner that is no longer registered, works on the
    // owner alone), stops the connection and closes the entry's stream. Never fails.
    QCoro::Task<> stopOperation(std::string name, std::string reason,
                                std::shared_ptr<AppSyncSubscriptionConnection> connection = {},
                                std::shared_ptr<ActiveOperation> owner = {});

    // The name of the document's first operation; "" for an unnamed one.
    static std::string operationName(const std::string& document);

    AppSyncSubscriptionClient& client() { return *_client; }

private:
    QCoro::Task<> open(std::string name, std::string document, graphql::Json variables,
                       std::shared_ptr<ActiveOperation> entry);
    std::shared_ptr<ActiveOperation> find(const std::string& name) const;
    void remove(const std::string& name);
    std::string namesText() const;

    std::shared_ptr<AppSyncSubscriptionClient> _client;
    std::vector<std::pair<std::string, std::shared_ptr<ActiveOperation>>> _active;
};

}  // namespace vennari
