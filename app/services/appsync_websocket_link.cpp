/*
 * Turns each subscription request into a stream fed by one AppSync connection. request() creates
 * an entry with a queue, starts open() detached and then yields whatever the connection's
 * callbacks push into that queue. open() stops the operation already registered under the name,
 * registers its own entry and starts the connection; stopOperation() undoes this for a subscriber
 * leaving, a newer request or dispose(). Because open() suspends, the subscriber can leave or be
 * replaced in between, so tornDown and the queue's closed state are checked again after each wait.
 */
#include "app/services/appsync_websocket_link.h"

#include <cctype>
#include <stdexcept>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/services/async_queue.h"

namespace vennari {

using Json = graphql::Json;
using Connection = AppSyncSubscriptionConnection;

namespace {

std::string shortIdOf(const std::shared_ptr<Connection>& connection) {
    return connection ? connection->shortId() : std::string("null");
}

// Stops the entry's operation when its stream is finished or destroyed (a cancelled
// subscriber). The stop itself runs as a task of its own: the stream's frame is gone by then.
struct Teardown {
    // Weak, so that a stream still held by a subscriber does not keep the link alive.
    std::weak_ptr<AppSyncWebSocketLink> link;
    std::string name;
    std::shared_ptr<AppSyncWebSocketLink::ActiveOperation> entry;
    ~Teardown() {
        // Set before anything else, since open() may be suspended on the handshake and reads this
        // flag when it resumes.
        entry->tornDown = true;
        auto self = link.lock();
        if (!self) {
            // With the link gone there is no registry left to update, so closing the queue is
            // enough here.
            entry->controller->close();
            return;
        }
        Log::d("AppSyncWS: link FINALLY [" + name + "] id=" + shortIdOf(entry->connection) +
               " active=" + std::to_string(self->activeOperationCount()));
        // Passing the entry as owner limits the stop to this generation: if a newer request has
        // taken the name, its registration stays.
        runDetached(self->stopOperation(name, "teardown", entry->connection, entry));
    }
};

}  // namespace

AppSyncWebSocketLink::AppSyncWebSocketLink(std::shared_ptr<AppSyncSubscriptionClient> client)
    : _client(std::move(client)) {}

AppSyncWebSocketLink::~AppSyncWebSocketLink() = default;

// Takes the identifier after the word "subscription": "subscription OnCall($id: ID!)" gives
// "OnCall", as the scan stops at the bracket. "subscription { calls }" gives "", and so does a
// document without the word. Unnamed operations therefore share one registry key and replace one
// another.
std::string AppSyncWebSocketLink::operationName(const std::string& document) {
    size_t i = document.find("subscription");
    if (i == std::string::npos)
        return {};
    // The length of "subscription".
    i += 12;
    while (i < document.size() && std::isspace(static_cast<unsigned char>(document[i])))
        ++i;
    size_t start = i;
    while (i < document.size() &&
           (std::isalnum(static_cast<unsigned char>(document[i])) || document[i] == '_'))
        ++i;
    return document.substr(start, i - start);
}

std::vector<std::string> AppSyncWebSocketLink::activeOperationNames() const {
    std::vector<std::string> names;
    names.reserve(_active.size());
    for (const auto& [name, entry] : _active)
        names.push_back(name);
    return names;
}

std::string AppSyncWebSocketLink::namesText() const {
    std::string out;
    for (const auto& [name, entry] : _active)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// A linear scan over a vector, which keeps the names in the order they were registered.
std::shared_ptr<AppSyncWebSocketLink::ActiveOperation> AppSyncWebSocketLink::find(
    const std::string& name) const {
    for (const auto& [key, entry] : _active)
        if (key == name)
            return entry;
    return nullptr;
}

void AppSyncWebSocketLink::remove(const std::string& name) {
    for (auto it = _active.begin(); it != _active.end(); ++it)
        if (it->first == name) {
            _active.erase(it);
            return;
        }
}

link::Stream AppSyncWebSocketLink::request(link::Request request, link::Forward forward) {
    // Queries and mutations pass through to the next link unchanged and never touch the registry.
    if (!link::isSubscription(request.document)) {
        if (!forward)
            throw std::logic_error("AppSyncWebSocketLink only handles subscription operations");
        auto next = forward(std::move(request));
        QCORO_FOREACH(link::Event & event, next) {
            co_yield event;
        }
        co_return;
    }
    const std::string name = operationName(request.document);
    auto entry = std::make_shared<ActiveOperation>();
    entry->controller = AsyncQueue<link::Event>::create();
    // Constructed before open() starts, so from here on every way out of this coroutine, including
    // destruction while it is suspended, runs the cleanup.
    Teardown teardown{weak_from_this(), name, entry};
    runDetached(open(name, request.document, request.variables, entry));
    while (true) {
        auto waiting = entry->controller->next();  // named: g++ 12 may destroy a temporary twice
        std::optional<link::Event> event = co_await waiting;
        // An empty result means the queue was closed, by the socket's end, a failed start or a
        // stop; the stream then ends normally.
        if (!event)
            break;
        co_yield std::move(*event);
    }
}

QCoro::Task<> AppSyncWebSocketLink::open(std::string name, std::string document, Json variables,
                                         std::shared_ptr<ActiveOperation> entry) {
    // Keeps the link alive across the waits below, since this task runs detached from its caller.
    auto self = shared_from_this();
    auto prior = find(name);
    Log::d("AppSyncWS: link REQUEST [" + name + "] active=" + std::to_string(_active.size()) +
           " hadPrior=" + (prior ? "true" : "false") +
           " priorId=" + shortIdOf(prior ? prior->connection : nullptr));
    if (prior) {
        auto stopping = stopOperation(name, "pre-empt");
        co_await std::move(stopping);
    }
    // The subscriber may have left while the prior operation was being stopped; registering now
    // would leave an entry that no teardown comes back for.
    if (entry->tornDown)
        co_return;
    // A request that arrived while the prior one was being stopped may have registered itself.
    if (auto newer = find(name); newer && newer != entry) {
        auto stopping = stopOperation(name, "pre-empt");
        co_await std::move(stopping);
        if (entry->tornDown)
            co_return;
    }
    // Registered before the socket opens, so that a newer request or dispose() can find and close
    // this operation during the handshake. Its connection is still null then.
    _active.emplace_back(name, entry);
    Log::d("AppSyncWS: link OPENING [" + name + "] active=" + std::to_string(_active.size()));

    // The connection stores these callbacks and the entry owns the connection, so a strong capture
    // would form a cycle that frees neither.
    std::weak_ptr<ActiveOperation> weak = entry;
    auto onData = [weak](const graphql::ResultData& data) {
        auto e = weak.lock();
        if (!e || e->controller->closed())
            return;
        link::Response response;
        response.data = data;
        e->controller->push(link::Event{std::move(response), std::nullopt});
    };
    // An error is delivered as an event and does not end the stream by itself; the end comes from
    // onDone or from a null connection.
    auto onError = [weak, name](const std::string& message) {
        auto e = weak.lock();
        Log::d("AppSyncWS: link ERROR [" + name + "] id=" + shortIdOf(e ? e->connection : nullptr) +
               " → " + message);
        if (!e || e->controller->closed())
            return;
        e->controller->push(link::Event{
            std::nullopt, link::Error{link::Error::Kind::other, message, std::nullopt, false}});
    };
    auto onDone = [weak, name] {
        auto e = weak.lock();
        Log::d("AppSyncWS: link socket DONE [" + name +
               "] id=" + shortIdOf(e ? e->connection : nullptr) + " → closing stream controller");
        if (e)
            e->controller->close();
    };
    auto starting = _client->startSubscription(name, document, variables, onData, onDone, onError);
    auto connection = co_await std::move(starting);
    entry->connection = connection;
    // Teardown ran while connection was still null, so it could only close the queue.
    if (entry->tornDown) {
        // The subscriber left while the socket was opening; nothing else will stop it.
        if (connection) {
            auto stopping = _client->stopConnection(connection, "teardown");
            co_await std::move(stopping);
        }
        co_return;
    }
    // The client has already reported the reason through onError. Closing the queue ends the
    // stream, and its teardown then removes the entry from the registry.
    if (!connection) {
        Log::d("AppSyncWS: link FAILED [" + name +
               "] — startSubscription returned null, ending stream");
        entry->controller->close();
        co_return;
    }
    if (entry->controller->closed()) {
        // Pre-empted or disposed while opening.
        auto stopping = _client->stopConnection(connection, "teardown");
        co_await std::move(stopping);
        co_return;
    }
    Log::d("AppSyncWS: link LIVE [" + name + "] id=" + connection->shortId() +
           " active=" + std::to_string(_active.size()) + " names=" + namesText());
}

QCoro::Task<> AppSyncWebSocketLink::stopOperation(std::string name, std::string reason,
                                                  std::shared_ptr<Connection> connection,
                                                  std::shared_ptr<ActiveOperation> owner) {
    auto self = shared_from_this();
    auto registered = find(name);
    std::shared_ptr<ActiveOperation> entry;
    // Without an owner, whatever is registered under the name is stopped. With one, the registry
    // changes only if that owner is still registered. Example: B has replaced A under the same
    // name; A's late teardown passes A as owner, finds B registered, leaves B alone and cleans up
    // A only.
    if (!owner || owner == registered) {
        if (registered)
            remove(name);
        entry = registered;
    } else {
        Log::d("AppSyncWS: link STOP [" + name + "] reason=" + reason +
               " — stale generation, newer registration left untouched");
        entry = owner;
    }
    // Both are null while the socket is still opening. Only the queue is closed then, and open()
    // stops the connection when it resumes.
    auto toStop = connection ? connection : (entry ? entry->connection : nullptr);
    // Closed before the wait below, so the subscriber's stream can end without waiting for the
    // connection to stop.
    if (entry)
        entry->controller->close();
    if (toStop) {
        Log::d("AppSyncWS: link STOP [" + name + "] id=" + toStop->shortId() + " reason=" + reason +
               " remaining=" + std::to_string(_active.size()));
        auto stopping = _client->stopConnection(toStop, reason);
        co_await std::move(stopping);
    } else if (!entry) {
        Log::d("AppSyncWS: link STOP [" + name + "] reason=" + reason + " — nothing to stop");
    } else {
        Log::d("AppSyncWS: link STOP [" + name + "] reason=" + reason +
               " — no socket handle (controller-only cleanup) remaining=" +
               std::to_string(_active.size()));
    }
}

QCoro::Task<> AppSyncWebSocketLink::dispose() {
    auto self = shared_from_this();
    // A copy of the names, because each stop erases from the registry being walked.
    const auto names = activeOperationNames();
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    Log::d("AppSyncWS: link DISPOSE → stopping " + std::to_string(names.size()) +
           " operation(s): " + joined);
    for (const auto& name : names) {
        auto stopping = stopOperation(name, "dispose");
        co_await std::move(stopping);
    }
    Log::d("AppSyncWS: link DISPOSE done — active=" + std::to_string(_active.size()));
}

}  // namespace vennari
