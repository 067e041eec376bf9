/*
 * Binds each of the three operation kinds to a client on first use, through one registered
 * initialiser that must be set before the first read.
 */
#include "app/graphql/graphql_client.h"

#include <stdexcept>

namespace vennari::graphql {
namespace {

ClientInitialiser& initialiser() {
    static ClientInitialiser value;
    return value;
}

GraphQLClient* gQuery = nullptr;
GraphQLClient* gMutation = nullptr;
GraphQLClient* gSubscription = nullptr;

// The slot is filled only once the initialiser returns, so after a throw the next read tries
// again.
GraphQLClient& bind(GraphQLClient*& slot) {
    if (!slot) {
        if (!initialiser())
            throw std::logic_error("GraphQLClient: no client initialiser registered");
        slot = &initialiser()();
    }
    return *slot;
}

}  // namespace

// Slots already bound keep their client; a new initialiser serves only unbound ones.
void setClientInitialiser(ClientInitialiser value) {
    initialiser() = std::move(value);
}

GraphQLClient& QueryClient::client() {
    return bind(gQuery);
}
GraphQLClient& MutationClient::client() {
    return bind(gMutation);
}
GraphQLClient& SubscriptionClient::client() {
    return bind(gSubscription);
}

void resetClientBindingsForTesting() {
    gQuery = gMutation = gSubscription = nullptr;
}

}  // namespace vennari::graphql
