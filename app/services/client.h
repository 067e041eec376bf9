// ServiceClient: the application's one GraphQL client and the facts every service needs about
// the signed-in user. Requests pass a chain of links: LoggedInCheckLink (nothing is sent while
// signed out: a query or mutation fails, a subscription gets one empty response), ErrorHandlingLink
// (classifies failures; an authorisation failure forces a token refresh), LoggingLink (operations
// to the log by level), then, split by operation kind, the authentication link and the HTTP link
// for queries and mutations, or the real-time link for subscriptions. The client and its chains are
// created on first use and live for the process.
//
// Static members only; UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/graphql/graphql_client.h"
#include "app/graphql/json.h"

namespace vennari {

// The developer logging levels of GraphQL requests, in their declared order.
enum class LoggingLevelEnum { INFO, WARN, ERROR, NONE };

// What the links need of the token holder, which sits above this layer and registers itself.
class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // The raw access token; the empty text when signed out.
    virtual std::string accessToken() const = 0;
    // Starts a refresh (or joins the one in flight) without waiting for it.
    virtual void forceRefreshTokenInBackground() = 0;
    // The service refused `refused`: true once another token is held, from a refresh this call
    // runs or joins, or from one that ended after that token went out. A source that cannot
    // wait for its refresh only starts one and answers false, so nothing is sent again.
    virtual QCoro::Task<bool> renewRefusedToken(std::string refused) {
        (void)refused;
        forceRefreshTokenInBackground();
        co_return false;
    }
};

namespace link {

struct Request {
    std::string document;
    graphql::Json variables = graphql::Json::object();
    std::map<std::string, std::string> headers;  // HTTP headers added by the links
};

// The data as the HTTP link read it: the answer's bytes, decoded by the operations from there.
struct Response {
    graphql::ResultData data = graphql::Json::object();
    graphql::Json errors;  // null, or the answer's "errors" list
};

struct Error {
    enum class Kind {
        server,      // HTTP status of 300 or more, an answer with neither data nor errors, or
                     // one of unexpected structure
        httpClient,  // the HTTP client failed (socket errors included)
        link,        // a link failed; wrapsHttpClient when its cause is an HTTP client failure
        other,
    };
    Kind kind = Kind::other;
    std::string message;  // never holds a token
    std::optional<int> statusCode;
    bool wrapsHttpClient = false;

    bool isNetwork() const;
    std::string text() const;
};

// One event of a request's stream: a response or an error.
struct Event {
    std::optional<Response> response;
    std::optional<Error> error;
};

// Lazy: nothing happens until the stream is read.
using Stream = QCoro::AsyncGenerator<Event>;
using Forward = std::function<Stream(Request)>;

class Link {
public:
    virtual ~Link() = default;
    // Calls `forward` at most once.
    virtual Stream request(Request request, Forward forward) = 0;
};

class LoggedInCheckLink final : public Link {
public:
    Stream request(Request request, Forward forward) override;
};
class ErrorHandlingLink final : public Link {
public:
    Stream request(Request request, Forward forward) override;
};
class LoggingLink final : public Link {
public:
    Stream request(Request request, Forward forward) override;
    static LoggingLevelEnum loggingLevel;
};
// Sets "x-access-token" to the bare access token (empty when signed out) on every request.
class AuthLink final : public Link {
public:
    Stream request(Request request, Forward forward) override;
};
// POST of {"query", "variables"} to the GraphQL endpoint with the default header "x-api-key".
class HttpLink final : public Link {
public:
    Stream request(Request request, Forward forward) override;
};

// The terminal link of subscriptions (the AppSync real-time link), with what sign-out and the
// subscription manager need to stop it.
class SubscriptionLink : public Link {
public:
    virtual std::vector<std::string> activeOperationNames() const = 0;
    virtual QCoro::Task<> dispose() = 0;
};

// The empty response: data {}, no errors.
Response emptyResponse();
// Whether the first operation definition of the document is a subscription.
bool isSubscription(const std::string& document);

}  // namespace link

class ServiceClient {
public:
    // Settings of the build; tests point them at their own server before the first request.
    struct Settings {
        std::string httpEndpoint;      // "https://<api host>/graphql"
        std::string realtimeEndpoint;  // "wss://<api host>/graphql/realtime"
        std::string apiKey;
    };
    static Settings& settings();

    static graphql::GraphQLClient& client();
    // Binds the generated operations to client().
    static void installAsOperationClient();
    // The process's one signed-in flag: the application state holder sets it when sign-in
    // completes and clears it when sign-out has completed; everything else only reads it.
    static inline bool isLoggedIn = false;
    static inline bool loggingEnabled = false;

    // The "userId" claim of the current access token, remembered; on any failure the last
    // remembered value. Never fails.
    static QCoro::Task<std::optional<std::string>> userId();
    // The "customerId" claim of the current access token; throws on a missing or bad token.
    static QCoro::Task<std::optional<std::string>> customerId();
    // The decoded payload of a JWT; {} for none; throws std::invalid_argument("Invalid token")
    // unless the text has exactly three dot-separated parts.
    static graphql::Json parseJwt(const std::optional<std::string>& token);
    // The sign-out flow forgets the remembered user id.
    static void resetCachedUserId();

    static void setLoggingEnabled(bool enabled, LoggingLevelEnum level);

    // The real-time connection address: endpoint, "?header=" and the Base64 JSON
    // {"host", "x-api-key"}, then "&payload=e30=".
    static std::string realtimeApiUrl();
    static std::string activeAppSyncOperations();
    static QCoro::Task<> disposeSubscriptions();
    // The real-time link joins the subscription chain when it exists.
    static void setSubscriptionLink(std::shared_ptr<link::SubscriptionLink> link);

    static void setAccessTokenSource(AccessTokenSource* source);
    static void clearAccessTokenSource(AccessTokenSource* source);
    static std::string currentAccessToken();
    static void forceTokenRefreshInBackground();
    // See AccessTokenSource::renewRefusedToken; false without a source.
    static QCoro::Task<bool> renewRefusedToken(std::string refused);

    // Runs a request through the split chain.
    static link::Stream execute(link::Request request);

    // Tests: a fresh client, flags and settings left as they are.
    static void resetForTesting();
};

}  // namespace vennari
