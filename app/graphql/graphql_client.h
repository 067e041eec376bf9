// The one GraphQL client, as the generated operations see it, and their lazy binding to it. The
// client itself (links, cache, transport) belongs to the back-end connection, which registers the
// initialiser; the operation classes own nothing. Lives on the UI event loop.
#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/graphql/answer_data.h"
#include "app/graphql/json.h"
#include "app/graphql/operation_options.h"

namespace vennari::graphql {

// One answer: the data under the response's root, or the client's operation exception (transport
// failures and errors reported inside a response alike). The service client hands the data over
// as the answer's bytes, which the generated operations decode from directly.
struct OperationResult {
    ResultData data;
    std::exception_ptr exception;
};

class GraphQLClient {
public:
    virtual ~GraphQLClient() = default;
    virtual QCoro::Task<OperationResult> query(CustomQueryOptions options) = 0;
    virtual QCoro::Task<OperationResult> mutate(CustomMutationOptions options) = 0;
    virtual QCoro::AsyncGenerator<OperationResult> subscribe(SubscriptionOptions options) = 0;
};

// The shared initialiser: returns the back-end connection's client, creating it on first use.
using ClientInitialiser = std::function<GraphQLClient&()>;
void setClientInitialiser(ClientInitialiser initialiser);

// Each is bound on its first read and then stays bound for the process; all three end up
// referring to the one client.
struct QueryClient {
    static GraphQLClient& client();
};
struct MutationClient {
    static GraphQLClient& client();
};
struct SubscriptionClient {
    static GraphQLClient& client();
};

// For tests only: unbinds the three so that the next read runs the initialiser again.
void resetClientBindingsForTesting();

}  // namespace vennari::graphql
