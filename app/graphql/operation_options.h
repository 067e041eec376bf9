// Options of one query or mutation request: document, normalised variables, the three cache and
// error policies and the request context. Immutable values, made for one request; an unset policy
// leaves the client's own default in force (for queries cache first, for mutations network only;
// error policy none; re-read merge optimistic for queries, ignore all for mutations).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/graphql/json.h"

namespace vennari::graphql {

enum class FetchPolicy { cacheFirst, cacheAndNetwork, cacheOnly, noCache, networkOnly };
enum class ErrorPolicy { none, ignore, all };
enum class CacheRereadPolicy { mergeOptimistic, ignoreOptimistic, ignoreAll };

// A document as the client's parser receives it. The empty document holds no operation.
struct GraphQLDocument {
    std::string text;
    friend bool operator==(const GraphQLDocument&, const GraphQLDocument&) = default;
};

// Handed down the client's link chain; the application puts nothing in it yet.
struct RequestContext {
    Json entries = Json::object();
};

namespace detail {
// One constant each, shared by every options object of both classes and never modified.
inline const std::shared_ptr<const Json>& emptyVariables() {
    static const auto empty = std::make_shared<const Json>(Json::object());
    return empty;
}
inline const std::shared_ptr<const RequestContext>& emptyContext() {
    static const auto empty = std::make_shared<const RequestContext>();
    return empty;
}
}  // namespace detail

template <class Derived>
class OperationOptions {
public:
    struct Values {
        std::optional<GraphQLDocument> document;
        std::optional<Json> variables;
        std::optional<FetchPolicy> fetchPolicy;
        std::optional<ErrorPolicy> errorPolicy;
        std::optional<CacheRereadPolicy> cacheRereadPolicy;
        std::shared_ptr<const RequestContext> context;
    };

    // CustomQueryOptions({.fetchPolicy = FetchPolicy::networkOnly}).
    explicit OperationOptions(Values values = {})
        : _document(values.document ? std::move(*values.document) : GraphQLDocument{}),
          _variables(values.variables ? std::make_shared<const Json>(std::move(*values.variables))
                                      : detail::emptyVariables()),
          _fetchPolicy(values.fetchPolicy),
          _errorPolicy(values.errorPolicy),
          _cacheRereadPolicy(values.cacheRereadPolicy),
          _context(values.context ? std::move(values.context) : detail::emptyContext()) {}

    // A new object of the same class with this document and these variables, exactly as given,
    // and this object's policies and context.
    Derived copyWith(GraphQLDocument document, Json variables) const {
        return Derived(Values{std::move(document), std::move(variables), _fetchPolicy, _errorPolicy,
                              _cacheRereadPolicy, _context});
    }

    const GraphQLDocument& document() const { return _document; }
    const Json& variables() const { return *_variables; }
    std::optional<FetchPolicy> fetchPolicy() const { return _fetchPolicy; }
    std::optional<ErrorPolicy> errorPolicy() const { return _errorPolicy; }
    std::optional<CacheRereadPolicy> cacheRereadPolicy() const { return _cacheRereadPolicy; }
    const RequestContext& context() const { return *_context; }
    const std::shared_ptr<const RequestContext>& sharedContext() const { return _context; }

private:
    GraphQLDocument _document;
    std::shared_ptr<const Json> _variables;  // shared, never modified
    std::optional<FetchPolicy> _fetchPolicy;
    std::optional<ErrorPolicy> _errorPolicy;
    std::optional<CacheRereadPolicy> _cacheRereadPolicy;
    std::shared_ptr<const RequestContext> _context;
};

class CustomQueryOptions : public OperationOptions<CustomQueryOptions> {
public:
    using OperationOptions::OperationOptions;
};

class CustomMutationOptions : public OperationOptions<CustomMutationOptions> {
public:
    using OperationOptions::OperationOptions;
};

// The client's own subscription options: document, variables and, for the live-call feed only,
// a fetch policy and a re-read policy.
struct SubscriptionOptions {
    GraphQLDocument document;
    Json variables = Json::object();
    std::optional<FetchPolicy> fetchPolicy;
    std::optional<CacheRereadPolicy> cacheRereadPolicy;
};

}  // namespace vennari::graphql
