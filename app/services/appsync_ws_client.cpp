/*
 * Runs one GraphQL subscription per WebSocket. startSubscription opens the socket, waits for the
 * handshake, lets attach() connect the lasting handlers and sends connection_init; the start
 * message follows when the server's connection_ack arrives in onFrame. Data frames carrying the
 * connection's own id then go to onData, while a ping and pong timer pair detects a silent peer. A
 * connection ends through stopConnection, onSocketDone, onSocketError or its destructor. The
 * closed flag is set before any callback runs, so the first of these wins and later signals are
 * ignored.
 */
#include "app/services/appsync_ws_client.h"

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <algorithm>
#include <string_view>
#include <vector>

#include "app/core/state/posted_outcome.h"
#include "app/graphql/answer_document.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using Json = graphql::Json;

namespace {

int gOpenSockets = 0;
// Holds plain pointers; the socket's constructor and destructor keep it in step with gOpenSockets,
// so every pointer in it refers to a living socket.
std::vector<QWebSocket*> gSockets;  // the counted sockets, for fault injection

const std::string kTag = "AppSyncWS";

// How the socket's opening ended: empty, it opened; else why not.
using ConnectOutcome = PostedOutcome<std::string>;

// Counted so that tests can tell that no socket outlives its connection.
class CountedSocket final : public QWebSocket {
public:
    CountedSocket() {
        ++gOpenSockets;
        gSockets.push_back(this);
    }
    ~CountedSocket() override {
        --gOpenSockets;
        gSockets.erase(std::find(gSockets.begin(), gSockets.end(), this));
    }
};

QWebSocket* newSocket() {
    return new CountedSocket();
}

// Closes the socket without waiting for the peer longer than a second, then deletes it.
void retire(QWebSocket* socket, bool abortNow) {
    // Callers pass the value of a QPointer, which is null once the socket has been deleted.
    if (!socket)
        return;
    // Cuts all handlers connected to this socket's signals, so the close or abort below is not
    // reported as an end or an error. It must come before the connect to deleteLater further down,
    // which would otherwise be cut as well.
    socket->disconnect();
    // A socket that is not connected has no closing handshake to wait for.
    if (abortNow || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close();
    // The socket is the timer's context object: if the peer answers after 200 ms and the socket is
    // deleted, the call due at 1000 ms is dropped. If no answer comes, the socket is aborted and
    // deleted at that point.
    QTimer::singleShot(1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

}  // namespace

struct AppSyncSubscriptionConnection::Internals {
    // Becomes null by itself when the socket is deleted, which is why its users test it first.
    QPointer<QWebSocket> socket;
    QTimer pingTimer;
    QTimer pongTimer;
    // The connections made by attach(). They are kept because a lambda connected without a context
    // object can only be singled out for disconnecting by its handle.
    std::vector<QMetaObject::Connection> handlers;
    AppSyncSubscriptionClient::DataCallback onData;
    AppSyncSubscriptionClient::DoneCallback onDone;
    AppSyncSubscriptionClient::ErrorCallback onError;
    // Built before the socket opens and sent only on connection_ack, so it carries the access
    // token read at the start of the attempt.
    std::string startText;

    // After this neither the socket nor the timers call back into the connection. The timers are
    // disconnected separately because attach() does not record their connections in handlers.
    // Calling it twice does no harm.
    void detach() {
        for (auto& handler : handlers)
            QObject::disconnect(handler);
        handlers.clear();
        pingTimer.stop();
        pongTimer.stop();
        QObject::disconnect(&pingTimer, nullptr, nullptr, nullptr);
        QObject::disconnect(&pongTimer, nullptr, nullptr, nullptr);
    }
};

// Covers a connection dropped without stopConnection: the socket is aborted with no stop message
// and no callback. After a regular end, detach() finds nothing left to do and retire() ignores a
// socket that is already gone.
AppSyncSubscriptionConnection::~AppSyncSubscriptionConnection() {
    if (internals) {
        internals->detach();
        retire(internals->socket.data(), true);
    }
}

int AppSyncSubscriptionClient::openSockets() {
    return gOpenSockets;
}

int AppSyncSubscriptionClient::injectSocketErrorForTesting(const std::string& operationName) {
    // Collected first and held by QPointer, because the handlers run by the emit below may stop
    // connections, which can change gSockets or delete a socket still waiting in this list.
    std::vector<QPointer<QWebSocket>> hit;
    for (QWebSocket* socket : gSockets)
        if (socket->objectName().toStdString() == operationName &&
            socket->state() == QAbstractSocket::ConnectedState)
            hit.emplace_back(socket);
    for (const auto& socket : hit)
        if (socket)
            Q_EMIT socket->error(QAbstractSocket::NetworkError);
    // Counts the matching sockets, including one that disappeared before its turn.
    return int(hit.size());
}

AppSyncSubscriptionClient::AppSyncSubscriptionClient(std::function<Settings()> settings)
    : _settings(std::move(settings)) {}

std::string AppSyncSubscriptionClient::endpointHost(const std::string& endpoint) {
    return QUrl(QString::fromStdString(endpoint)).host().toStdString();
}

std::string AppSyncSubscriptionClient::realtimeApiUrl(const std::string& endpoint,
                                                      const std::string& apiKey) {
    // A braced list of pairs that each begin with a string becomes a JSON object in
    // nlohmann::json, not an array. The other message builders depend on the same rule.
    const Json header{{"host", endpointHost(endpoint)}, {"x-api-key", apiKey}};
    const QByteArray encoded = QByteArray::fromStdString(header.dump()).toBase64();
    return endpoint + "?header=" + encoded.toStdString() + "&payload=e30=";
}

std::string AppSyncSubscriptionClient::connectionInitMessage(const std::string& endpoint,
                                                             const std::string& apiKey) {
    const Json message{{"type", "connection_init"},
                       {"payload", Json{{"host", endpoint}, {"x-api-key", apiKey}}}};
    return message.dump();
}

// The query and variables are serialised to text first, and that text becomes the string value of
// payload.data. The payload therefore holds JSON inside a JSON string, not a nested object.
std::string AppSyncSubscriptionClient::startMessage(const std::string& id,
                                                    const std::string& document,
                                                    const Json& variables, const std::string& token,
                                                    const std::string& host,
                                                    const std::string& apiKey) {
    // Null or otherwise non-object variables are sent as an empty object.
    const Json data{{"query", ascii::trim(document)},
                    {"variables", variables.is_object() ? variables : Json::object()}};
    const Json message{
        {"id", id},
        {"payload", Json{{"data", data.dump()},
                         {"extensions", Json{{"authorization", Json{{"x-access-token", token},
                                                                    {"host", host},
                                                                    {"x-api-key", apiKey}}}}}}},
        {"type", "start"}};
    return message.dump();
}

// Must carry the id used in startMessage, since the id is what ties the two messages to one
// subscription.
std::string AppSyncSubscriptionClient::stopMessage(const std::string& id) {
    return Json{{"id", id}, {"type", "stop"}}.dump();
}

namespace {

using Connection = AppSyncSubscriptionConnection;

std::string head(const Connection& c, const std::string& step) {
    return kTag + ": " + step + " " + c.label() + " id=" + c.shortId();
}

// The socket has ended, whoever ended it.
void onSocketDone(const std::shared_ptr<Connection>& c, int closeCode, const std::string& reason) {
    // A pong timeout and the socket's own disconnected signal can both lead here; only the first
    // reports the end.
    if (c->closed)
        return;
    Log::d(head(*c, "socket DONE") + " started=" + (c->started ? "true" : "false") +
           " closeCode=" + std::to_string(closeCode) + " closeReason=\"" + reason + "\"");
    // Set before onDone, which may call back into the client: a stopConnection made from there
    // then returns at once.
    c->closed = true;
    // Holds the internals through the callback, even if onDone drops the last outside reference to
    // the connection.
    auto internals = c->internals;
    internals->detach();
    retire(internals->socket.data(), false);
    if (internals->onDone)
        internals->onDone();
}

void onSocketError(const std::shared_ptr<Connection>& c, const std::string& error) {
    if (c->closed)
        return;
    Log::d(head(*c, "socket ERROR") + " → " + error);
    c->closed = true;
    auto internals = c->internals;
    // Detached before the abort, so that the abort does not raise a second report through the
    // disconnected handler.
    internals->detach();
    retire(internals->socket.data(), true);
    if (internals->onError)
        internals->onError(error);
    // The socket reports no end after an error; without this the subscriber's stream would stay
    // open with no events ever again.
    if (internals->onDone)
        internals->onDone();
}

// Reports a bad frame but leaves the connection open, so later frames are still handled.
void parseFailure(const std::shared_ptr<Connection>& c, const std::string& error) {
    Log::d(head(*c, "parse ERROR") + " → " + error);
    if (c->internals->onError)
        c->internals->onError("Failed to parse response: " + error);
}

// Takes the first entry of payload.errors. A message "Denied" gives Denied, a message 42 gives the
// text 42, and a missing or null message gives "Unknown error". A payload without such an entry is
// returned whole as JSON text, and no payload gives "null".
std::string errorMessageOf(const Json* payload) {
    if (payload && payload->is_object()) {
        auto errors = payload->find("errors");
        if (errors != payload->end() && errors->is_array() && !errors->empty() &&
            (*errors)[0].is_object()) {
            const Json& first = (*errors)[0];
            auto message = first.find("message");
            if (message == first.end() || message->is_null())
                return "Unknown error";
            return message->is_string() ? message->get<std::string>() : message->dump();
        }
    }
    return payload ? payload->dump() : "null";
}

// The timer is single-shot and starting it again restarts the interval, so at most one ping is
// scheduled.
void armPing(const std::shared_ptr<Connection>& c) {
    auto& in = *c->internals;
    in.pingTimer.start(AppSyncSubscriptionClient::pingIntervalMs);
}

// A data frame of this subscription whose payload holds an object or null as its data: handed
// over as the frame's document, for the operations to decode from its bytes. False for any other
// frame, which the general value's reading below handles (and reports) as before.
bool handledAsBytes(const std::shared_ptr<Connection>& c, const QByteArray& bytes) {
    using graphql::AnswerDocument;
    // The two keys are the path to the part of the frame that is handed over as the answer.
    const auto frame = AnswerDocument::parse(
        std::string_view(bytes.constData(), size_t(bytes.size())), {"payload", "data"});
    if (!frame)
        return false;
    std::string_view text;
    const auto type = AnswerDocument::member(frame->root(), "type");
    if (!type || type->get_string().get(text) != simdjson::SUCCESS || text != "data")
        return false;
    // A frame with another id, or none, is not consumed here; onFrame's slower reading then drops
    // it and logs its id.
    const auto id = AnswerDocument::member(frame->root(), "id");
    if (!id || id->get_string().get(text) != simdjson::SUCCESS || text != c->id)
        return false;
    const auto payload = AnswerDocument::member(frame->root(), "payload");
    if (!payload || !payload->is_object())
        return false;
    const auto data = frame->data();
    // There is no data value to deliver, so the frame counts as handled and onData is not called.
    if (!data)
        return true;
    // Left to onFrame, which reports data of the wrong type through parseFailure.
    if (!data->is_object())
        return false;
    if (c->internals->onData)
        c->internals->onData(graphql::ResultData(frame));
    return true;
}

void onFrame(const std::shared_ptr<Connection>& c, const QString& text) {
    // Frames that arrive after the connection has ended are dropped.
    if (c->closed)
        return;
    const QByteArray bytes = text.toUtf8();
    // Tried first so that ordinary data frames skip the general parse. Returning false has no side
    // effects, so the same bytes can be read again below.
    if (handledAsBytes(c, bytes))
        return;
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, and
    // that value is tested next.
    Json frame = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) {
        parseFailure(c,
                     frame.is_discarded() ? "the frame is not JSON" : "the frame is not an object");
        return;
    }
    auto typeIt = frame.find("type");
    if (typeIt == frame.end() || !typeIt->is_string()) {
        parseFailure(c, "the frame has no type");
        return;
    }
    const std::string type = typeIt->get<std::string>();
    auto payloadIt = frame.find("payload");
    // A null pointer means the frame has no payload key. A payload that is JSON null gives a valid
    // pointer, so the branches below check for an object as well.
    const Json* payload = payloadIt == frame.end() ? nullptr : &*payloadIt;
    auto& in = *c->internals;
    if (type == "connection_ack") {
        std::string timeout = "null";
        if (payload && payload->is_object()) {
            // The service names it connectionTimeoutMs, the simulator connectionTimeout.
            for (const char* key : {"connectionTimeoutMs", "connectionTimeout"}) {
                auto found = payload->find(key);
                if (found != payload->end() && !found->is_null()) {
                    timeout = found->dump();
                    break;
                }
            }
        }
        Log::d(head(*c, "connection_ack") + " connectionTimeoutMs=" + timeout);
        // Pings begin only once the server has acknowledged the connection. Until then the ping
        // timer does not run.
        armPing(c);
        // The subscription starts here and not when the socket opens, because the protocol expects
        // connection_ack before a start message.
        if (in.socket)
            in.socket->sendTextMessage(QString::fromStdString(in.startText));
        c->markStarted();
        Log::d(head(*c, "subscribe START sent"));
        reportAppEvent("feed subscribing " + c->operationName);
    } else if (type == "ka") {
    } else if (type == "data") {
        // Frames are routed by their subscription's id: a frame for another one (or none) is
        // not this feed's data.
        const auto idIt = frame.find("id");
        if (idIt == frame.end() || !idIt->is_string() || idIt->get<std::string>() != c->id) {
            Log::d(head(*c, "data frame for another subscription dropped") +
                   " id=" + (idIt == frame.end() ? std::string("none") : idIt->dump()));
            return;
        }
        if (!payload || !payload->is_object()) {
            parseFailure(c, "the data frame's payload is not an object");
            return;
        }
        auto data = payload->find("data");
        // Missing or null data carries nothing for the subscriber and is not treated as an error.
        if (data == payload->end() || data->is_null())
            return;
        if (!data->is_object()) {
            parseFailure(c, "the data frame's data is not an object");
            return;
        }
        if (in.onData)
            in.onData(*data);
    } else if (type == "error") {
        // Passed to onError without closing the connection, so the subscriber's stream stays open
        // and can still receive data.
        const std::string message = errorMessageOf(payload);
        Log::d(head(*c, "server ERROR") + " → " + message);
        if (in.onError)
            in.onError(message);
    } else if (type == "connection_error") {
        const std::string text = payload ? payload->dump() : "null";
        Log::d(head(*c, "connection_error") + " → " + text);
        if (in.onError)
            in.onError("connection_error: " + text);
    } else if (type == "complete") {
        Log::d(head(*c, "server COMPLETE"));
    } else if (type == "start_ack") {
        Log::d(head(*c, "start_ack"));
        reportAppEvent("feed started " + c->operationName);
    } else {
        Log::d(head(*c, "unhandled frame") + " type=" + type);
    }
}

// Connects the handlers used once the handshake is over. Each one holds the connection weakly: the
// socket keeps the lambdas and the connection's destructor retires the socket, so a strong capture
// would stop that destructor from ever running.
void attach(const std::shared_ptr<Connection>& c) {
    auto& in = *c->internals;
    QWebSocket* socket = in.socket.data();
    std::weak_ptr<Connection> weak = c;
    in.handlers.push_back(
        QObject::connect(socket, &QWebSocket::textMessageReceived, [weak](const QString& text) {
            if (auto c = weak.lock())
                onFrame(c, text);
        }));
    in.handlers.push_back(
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, [weak](const QByteArray&) {
            if (auto c = weak.lock(); c && !c->closed)
                parseFailure(c, "a binary frame");
        }));
    in.handlers.push_back(QObject::connect(socket, &QWebSocket::disconnected, [weak] {
        auto c = weak.lock();
        if (!c)
            return;
        QWebSocket* s = c->internals->socket.data();
        // 1006 is the WebSocket code for a connection that ended without a close frame; it stands
        // in when the socket object no longer exists.
        onSocketDone(c, s ? int(s->closeCode()) : 1006,
                     s ? s->closeReason().toStdString() : std::string());
    }));
    in.handlers.push_back(QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
        [weak](QAbstractSocket::SocketError code) {
            auto c = weak.lock();
            if (!c)
                return;
            // A peer that ends the connection is an end, not an error.
            if (code == QAbstractSocket::RemoteHostClosedError)
                return;
            // The text is read before onSocketError retires the socket.
            QWebSocket* s = c->internals->socket.data();
            onSocketError(c, "WebSocketException: " + (s ? s->errorString().toStdString()
                                                         : std::string("socket error")));
        }));
    in.handlers.push_back(QObject::connect(socket, &QWebSocket::pong, [weak] {
        auto c = weak.lock();
        if (!c || c->closed)
            return;
        // The ping cycle: the ping timer fires, a ping goes out and the pong timer starts. A pong
        // stops that timer and schedules the next ping, so no second ping is sent while one is
        // unanswered.
        c->internals->pongTimer.stop();
        armPing(c);
    }));
    // Both timers are single-shot, so each round must be started again by the step before it, and
    // a lost pong cannot leave pings repeating.
    in.pingTimer.setSingleShot(true);
    in.pongTimer.setSingleShot(true);
    QObject::connect(&in.pingTimer, &QTimer::timeout, [weak] {
        auto c = weak.lock();
        if (!c || c->closed || !c->internals->socket)
            return;
        c->internals->socket->ping();
        c->internals->pongTimer.start(AppSyncSubscriptionClient::pongTimeoutMs);
    });
    QObject::connect(&in.pongTimer, &QTimer::timeout, [weak] {
        auto c = weak.lock();
        if (!c || c->closed)
            return;
        // An unanswered ping: going away. The peer may never answer the close either, so the
        // end is reported now.
        if (auto* s = c->internals->socket.data())
            s->close(QWebSocketProtocol::CloseCodeGoingAway, "ping timeout");
        // If close() has already led to a disconnected signal, closed is set and this call does
        // nothing.
        onSocketDone(c, QWebSocketProtocol::CloseCodeGoingAway, "ping timeout");
    });
}

}  // namespace

// Returns the connection once the socket is open and connection_init is sent, not when the server
// has accepted the subscription; started is still false then. On failure onError is called once,
// onDone is not called, and the result is null, which the caller must take as the end.
QCoro::Task<std::shared_ptr<AppSyncSubscriptionConnection>>
AppSyncSubscriptionClient::startSubscription(std::string operationName, std::string document,
                                             Json variables, DataCallback onData,
                                             DoneCallback onDone, ErrorCallback onError) {
    auto c = std::make_shared<Connection>();
    // A fresh id for each attempt, so frames meant for an earlier subscription under the same
    // operation name do not match.
    c->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    c->operationName = operationName;
    c->internals = std::make_shared<Connection::Internals>();
    Log::d(head(*c, "connect START") + " variables=" + variables.dump());
    reportAppEvent("feed connecting " + c->operationName);

    // Read anew for each subscription, so a changed endpoint, key or access token applies from the
    // next start.
    const Settings settings = _settings();
    const std::string host = endpointHost(settings.endpoint);
    const std::string token = settings.accessToken ? settings.accessToken() : std::string();
    c->internals->startText =
        startMessage(c->id, document, variables, token, host, settings.apiKey);
    c->internals->onData = std::move(onData);
    c->internals->onDone = std::move(onDone);
    c->internals->onError = std::move(onError);

    QWebSocket* socket = newSocket();
    // The name injectSocketErrorForTesting uses to pick sockets.
    socket->setObjectName(QString::fromStdString(operationName));
    c->internals->socket = socket;
    // Shared by the handlers and this coroutine. It is settled by a successful connect, an error,
    // a disconnect or the timeout, whichever ends the wait.
    auto outcome = std::make_shared<ConnectOutcome>();
    QMetaObject::Connection connected =
        QObject::connect(socket, &QWebSocket::connected, [outcome] { outcome->settle(); });
    QMetaObject::Connection failed =
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [outcome, socket](QAbstractSocket::SocketError) {
                             outcome->settle(socket->errorString().toStdString());
                         });
    QMetaObject::Connection ended = QObject::connect(socket, &QWebSocket::disconnected, [outcome] {
        outcome->settle("the connection closed during the handshake");
    });
    // Lives in the coroutine's frame, so it keeps running while the handshake is awaited.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout,
                     [outcome] { outcome->settle("WebSocket connect timed out"); });
    timeout.start(connectTimeoutMs);

    QNetworkRequest request(
        QUrl(QString::fromStdString(realtimeApiUrl(settings.endpoint, settings.apiKey))));
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("graphql-ws")});
    socket->open(request, options);

    ConnectOutcome::Awaiter opened{
        outcome};  // named: g++ 12 may destroy a co_await temporary twice
    co_await opened;
    timeout.stop();
    // The handshake handlers are removed before attach() adds the lasting ones, so a later error
    // or disconnect reaches only the latter.
    QObject::disconnect(connected);
    QObject::disconnect(failed);
    QObject::disconnect(ended);

    // An empty outcome says the socket did open; it must also still exist and be connected now, or
    // the attempt counts as failed with "the socket closed".
    if (!outcome->value().empty() || !c->internals->socket ||
        c->internals->socket->state() != QAbstractSocket::ConnectedState) {
        const std::string error =
            outcome->value().empty() ? std::string("the socket closed") : outcome->value();
        Log::d(head(*c, "connect FAILED") + " → " + error);
        retire(c->internals->socket.data(), true);
        // Moved out so that the internals hold no callback by the time the report runs.
        auto report = std::move(c->internals->onError);
        c->internals->onData = nullptr;
        c->internals->onDone = nullptr;
        // Makes a later stopConnection on this object return without touching the socket.
        c->closed = true;
        if (report)
            report("Failed to connect WebSocket: " + error);
        co_return std::shared_ptr<Connection>();
    }

    Log::d(head(*c, "socket OPEN") + " → sending connection_init");
    reportAppEvent("feed socket open " + c->operationName);
    // Attached before connection_init is sent, so its acknowledgement finds a listener.
    attach(c);
    socket->sendTextMessage(
        QString::fromStdString(connectionInitMessage(settings.endpoint, settings.apiKey)));
    co_return c;
}

// Ends the subscription from this side without calling onDone or onError, so the caller has to end
// its own stream. A null or already closed connection is accepted and ignored, which lets several
// cleanup paths stop the same one. The body awaits nothing.
QCoro::Task<> AppSyncSubscriptionClient::stopConnection(
    std::shared_ptr<AppSyncSubscriptionConnection> connection, std::string reason) {
    if (!connection)
        co_return;
    auto& c = *connection;
    if (c.closed) {
        Log::d(head(c, "stop SKIPPED") + " reason=" + reason + " (already closed)");
        co_return;
    }
    // Set before anything is sent, so a signal raised by the send or the close finds the
    // connection already ended.
    c.closed = true;
    Log::d(head(c, "stop BEGIN") + " reason=" + reason +
           " started=" + (c.started ? "true" : "false"));
    auto internals = c.internals;
    QWebSocket* socket = internals->socket.data();
    // sendTextMessage returns the number of bytes sent. The stop message is a courtesy to the
    // server: whether or not it goes out, the cleanup below still runs.
    if (socket && socket->state() == QAbstractSocket::ConnectedState &&
        socket->sendTextMessage(QString::fromStdString(stopMessage(c.id))) >= 0) {
        Log::d(head(c, "stop SENT"));
    } else {
        Log::d(head(c, "stop MESSAGE FAILED") + " → the socket is not open");
    }
    internals->detach();
    // Dropping the callbacks also releases what they captured, even if the connection object is
    // held for longer.
    internals->onData = nullptr;
    internals->onDone = nullptr;
    internals->onError = nullptr;
    // An orderly close, up to the second retire() allows, rather than an abort, which could
    // discard the stop message just queued.
    retire(socket, false);
    Log::d(head(c, "stop DONE") + " reason=" + reason + " (socket closed)");
    co_return;
}

}  // namespace vennari
