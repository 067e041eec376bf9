// AppSyncSubscriptionClient: the client side of the AppSync real-time protocol, one WebSocket
// (subprotocol "graphql-ws") per subscription. startSubscription opens the socket, sends
// connection_init, sends the start message once the service acknowledges, and turns every frame
// into one of three callbacks: data (the "data" map of a data frame), error (a message text) and
// done (the socket has ended). After the acknowledgement the socket is pinged every 5 s; a ping
// left unanswered for 5 s ends the connection with close code 1001.
//
// A socket error ends the connection too: the error callback, then the done callback, so that the
// subscriber's stream ends and its owner reopens it (a socket that errs never reports its end).
//
// UI thread only. The client is owned by the real-time link; each connection is shared by the
// link's registry entry and the socket's handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/graphql/answer_data.h"
#include "app/graphql/json.h"

namespace vennari {

struct AppSyncSubscriptionConnection {
    std::string id;  // random UUID (v4), the subscription id of start and stop
    std::string operationName;
    bool closed = false;
    bool started = false;

    void markStarted() { started = true; }
    std::string label() const { return "[" + operationName + "]"; }
    std::string shortId() const { return id.size() <= 8 ? id : id.substr(0, 8); }

    // The socket, its timers and the handlers attached to it.
    struct Internals;
    std::shared_ptr<Internals> internals;
    ~AppSyncSubscriptionConnection();
};

class AppSyncSubscriptionClient {
public:
    // A data frame's data, as the bytes' document where simdjson could read the frame.
    using DataCallback = std::function<void(const graphql::ResultData& data)>;
    using DoneCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    struct Settings {
        std::string endpoint;  // the real-time URL: "wss://<real-time host>/graphql/realtime"
        std::string apiKey;
        std::function<std::string()> accessToken;  // "" when signed out
    };

    explicit AppSyncSubscriptionClient(std::function<Settings()> settings);

    // The connection once its socket is open and connection_init is sent; null when the socket
    // cannot be opened, after one error callback "Failed to connect WebSocket: <error>".
    QCoro::Task<std::shared_ptr<AppSyncSubscriptionConnection>> startSubscription(
        std::string operationName, std::string document, graphql::Json variables,
        DataCallback onData, DoneCallback onDone, ErrorCallback onError);

    // Sends "stop", detaches the handlers and closes the socket; a closed connection is skipped.
    // Never fails.
    QCoro::Task<> stopConnection(std::shared_ptr<AppSyncSubscriptionConnection> connection,
                                 std::string reason);

    // The connection URL: endpoint + "?header=" + Base64 {"host","x-api-key"} + "&payload=e30=".
    static std::string realtimeApiUrl(const std::string& endpoint, const std::string& apiKey);
    // The host part of the endpoint (no scheme, port or path).
    static std::string endpointHost(const std::string& endpoint);

    // The texts of the messages the client sends (tests compare them with the wire).
    static std::string connectionInitMessage(const std::string& endpoint,
                                             const std::string& apiKey);
    static std::string startMessage(const std::string& id, const std::string& document,
                                    const graphql::Json& variables, const std::string& token,
                                    const std::string& host, const std::string& apiKey);
    static std::string stopMessage(const std::string& id);

    // Open sockets of this process's connections (leak checks).
    static int openSockets();
    // Fault injection for tests: every open socket of the operation reports a socket error, as
    // one whose network went away does. Returns how many did.
    static int injectSocketErrorForTesting(const std::string& operationName);

    // Time limits; tests shorten them.
    static inline int connectTimeoutMs = 15'000;
    static inline int pingIntervalMs = 5'000;
    static inline int pongTimeoutMs = 5'000;

private:
    std::function<Settings()> _settings;
};

}  // namespace vennari
