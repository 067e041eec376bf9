/*
 * Checks the option objects handed to a GraphQL client and the lookup of that client by operation
 * class. The option tests build an object from designated fields, read it back through its
 * accessors and compare it with what copyWith returns. The binding test answers through a fake
 * client and works on binding state that outlives a single test, so it resets that state before
 * installing its initialiser and again at the end.
 */
#include <gtest/gtest.h>

#include "app/graphql/graphql_client.h"
#include "app/graphql/operation_options.h"

namespace vennari::graphql {
namespace {

TEST(Options, UnsetValuesTakeTheDefaults) {
    const CustomQueryOptions empty;
    EXPECT_EQ(empty.document().text, "");
    EXPECT_EQ(empty.variables(), Json::object());
    EXPECT_FALSE(empty.fetchPolicy());
    EXPECT_FALSE(empty.errorPolicy());
    EXPECT_FALSE(empty.cacheRereadPolicy());
    EXPECT_EQ(empty.context().entries, Json::object());
    // The empty variables map is one shared constant.
    EXPECT_EQ(&CustomQueryOptions().variables(), &CustomMutationOptions().variables());
}

TEST(Options, CopyWithReplacesDocumentAndVariablesAndKeepsThePolicies) {
    const CustomQueryOptions caller(
        {.variables = Json{{"stale", 1}}, .fetchPolicy = FetchPolicy::networkOnly});
    // Variables are replaced as a whole, not merged: a copy of {"stale":1} given {"id":"t"} holds
    // just {"id":"t"}.
    const CustomQueryOptions sent =
        caller.copyWith({"query team($id: ID!) { team(id: $id) { id } }"}, Json{{"id", "t"}});
    EXPECT_EQ(sent.document().text, "query team($id: ID!) { team(id: $id) { id } }");
    EXPECT_EQ(sent.variables(), (Json{{"id", "t"}}));
    EXPECT_EQ(sent.fetchPolicy(), FetchPolicy::networkOnly);
    EXPECT_FALSE(sent.errorPolicy());
    EXPECT_FALSE(sent.cacheRereadPolicy());
    EXPECT_EQ(caller.variables(), (Json{{"stale", 1}}));  // the caller's object is unchanged
    EXPECT_EQ(caller.document().text, "");

    const CustomMutationOptions unset;
    const CustomMutationOptions copy = unset.copyWith({"m"}, Json::object());
    EXPECT_FALSE(copy.fetchPolicy());
    EXPECT_FALSE(copy.errorPolicy());
    EXPECT_FALSE(copy.cacheRereadPolicy());
    EXPECT_EQ(copy.sharedContext(), unset.sharedContext());

    const CustomMutationOptions all(
        {.fetchPolicy = FetchPolicy::noCache,
         .errorPolicy = ErrorPolicy::all,
         .cacheRereadPolicy = CacheRereadPolicy::ignoreAll,
         .context = std::make_shared<const RequestContext>(RequestContext{Json{{"k", 1}}})});
    const CustomMutationOptions allCopy = all.copyWith({"m"}, Json::object());
    EXPECT_EQ(allCopy.errorPolicy(), ErrorPolicy::all);
    EXPECT_EQ(allCopy.cacheRereadPolicy(), CacheRereadPolicy::ignoreAll);
    EXPECT_EQ(allCopy.context().entries, (Json{{"k", 1}}));
}

class FakeClient : public GraphQLClient {
public:
    QCoro::Task<OperationResult> query(CustomQueryOptions) override { co_return OperationResult{}; }
    QCoro::Task<OperationResult> mutate(CustomMutationOptions) override {
        co_return OperationResult{};
    }
    // With no co_yield before the co_return, the stream ends without delivering a result.
    QCoro::AsyncGenerator<OperationResult> subscribe(SubscriptionOptions) override { co_return; }
};

TEST(ClientBinding, ThreeReadsAtDifferentTimesGiveTheOneClient) {
    resetClientBindingsForTesting();
    FakeClient client;
    int created = 0;
    // The lambda holds references to two locals, so it must not stay installed after this test
    // returns.
    setClientInitialiser([&]() -> GraphQLClient& {
        ++created;
        return client;
    });
    GraphQLClient& q = QueryClient::client();
    EXPECT_EQ(&QueryClient::client(), &q);
    GraphQLClient& m = MutationClient::client();
    GraphQLClient& s = SubscriptionClient::client();
    EXPECT_EQ(&q, &client);
    EXPECT_EQ(&m, &client);
    EXPECT_EQ(&s, &client);
    // The first read of each class runs the initialiser, giving 1, 2, then 3; the repeated read of
    // QueryClient in between adds nothing.
    EXPECT_EQ(created, 3);  // one shared initialiser, read once per class
    EXPECT_EQ(&QueryClient::client(), &client);
    EXPECT_EQ(created, 3);
    // Drops the references to the local client; with a null initialiser the next read must then
    // throw instead of returning the earlier client.
    resetClientBindingsForTesting();
    setClientInitialiser(nullptr);
    EXPECT_THROW(QueryClient::client(), std::logic_error);
}

}  // namespace
}  // namespace vennari::graphql
