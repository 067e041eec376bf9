/*
 * Runs a WebSocket server for browser extensions on its own thread and exchanges JSON messages
 * with the main side. A plain QTcpServer accepts connections on localhost and checks the request
 * head; only a request that passes is handed to the QWebSocketServer, which is not told to listen
 * itself. Frames then go through parsing and throttling to _toMain, which queues them to the
 * owner's thread, while outgoing messages arrive through send() and receive(). The runner lives on
 * the worker thread's stack, so send() can reach it only while run() has its pointer published.
 */
#include "app/managers/browser_extension_server_isolate.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

// Window in milliseconds for each throttled action type; a type that is not listed here passes
// shouldThrottle() freely.
const std::map<std::string, int64_t> kThrottleWindowsMs = {{"BULLHORN_IS_ACTIVE", 2000}};

std::string headerLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string headerTrim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A value from outside, fit for one log line.
std::string printable(const std::string& text, size_t max = 80) {
    // The limit counts bytes: a value of 100 bytes comes out as its first 80 plus "...". Control
    // bytes, line breaks among them, turn into "?", so a header value cannot begin a log line of
    // its own.
    std::string out;
    for (char c : text.substr(0, max))
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (text.size() > max)
        out += "...";
    return out;
}

struct RequestHead {
    std::string method;
    std::string httpVersion;
    std::map<std::string, std::string> headers;  // lower-case names; repeats joined by ", "
    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string get(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Takes the head without its closing blank line. "GET /x HTTP/1.1" gives method "GET" and
// httpVersion "1.1"; the path is not kept. Lines without a colon are skipped.
RequestHead parseHead(const QByteArray& head) {
    RequestHead request;
    const auto lines = head.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        std::string line = lines[i].toStdString();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (i == 0) {
            const auto first = line.find(' ');
            const auto last = line.rfind(' ');
            request.method = line.substr(0, first);
            // With a single space, as in "GET /x", first equals last and httpVersion stays empty,
            // which onRequestData() later refuses as an unexpected version.
            if (first != std::string::npos && last != first) {
                const std::string version = line.substr(last + 1);
                request.httpVersion = version.rfind("HTTP/", 0) == 0 ? version.substr(5) : version;
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = headerLower(headerTrim(line.substr(0, colon)));
        const std::string value = headerTrim(line.substr(colon + 1));
        // emplace() leaves an existing entry alone, so a repeat is appended: "Connection:
        // keep-alive" and "Connection: Upgrade" become "keep-alive, Upgrade", which hasToken() can
        // search. Two Origin lines likewise become one value that has to match an allowed origin
        // as a whole.
        auto [it, fresh] = request.headers.emplace(name, value);
        if (!fresh)
            it->second += ", " + value;
    }
    return request;
}

// Compares whole comma-separated entries, so "keep-alive, Upgrade" holds "upgrade" but "upgrade-x"
// does not. Only the list is lower-cased; the token must be passed in lower case.
bool hasToken(const std::string& list, const std::string& token) {
    size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const auto end = comma == std::string::npos ? list.size() : comma;
        if (headerLower(headerTrim(list.substr(start, end - start))) == token)
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

QByteArray page(int status, const std::string& reason, const std::string& text) {
    const std::string title = std::to_string(status) + " " + reason;
    const std::string body = "<!DOCTYPE html><html><head><title>" + title +
                             "</title></head><body><h1>" + title + "</h1><p>" + text +
                             "</p></body></html>";
    const std::string response =
        "HTTP/1.1 " + title + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return QByteArray::fromStdString(response);
}

const char* reasonOf(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        default:
            return "Not Found";
    }
}

// Gives an empty string when the type is absent or null, which shouldThrottle() lets pass. A type
// that is not a string is written out as JSON, so the number 7 becomes "7".
std::string actionTypeOf(const WorkerMessage& frame) {
    if (!frame.contains("data"))
        return "";
    const auto& data = frame["data"];
    if (!data.contains("actionType") || data["actionType"].is_null())
        return "";
    const auto& type = data["actionType"];
    return type.is_string() ? type.get<std::string>() : type.dump();
}

int64_t millisecondsSinceEpoch(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
        .count();
}

}  // namespace

BrowserExtensionServerSettings& BrowserExtensionServerSettings::current() {
    static BrowserExtensionServerSettings settings;
    return settings;
}

BrowserExtensionServerRunner::BrowserExtensionServerRunner(Clock& clock, uint16_t port,
                                                           std::vector<std::string> allowedOrigins,
                                                           ToMain toMain)
    : _clock(clock),
      _port(port),
      _allowedOrigins(std::move(allowedOrigins)),
      _toMain(std::move(toMain)) {
    // Normalised once here, so allowedOrigin() needs only to lower-case the incoming value, which
    // parseHead() has already trimmed.
    for (auto& origin : _allowedOrigins)
        origin = headerLower(headerTrim(origin));
}

bool BrowserExtensionServerRunner::allowedOrigin(const std::string& origin) const {
    const std::string wanted = headerLower(origin);
    return std::find(_allowedOrigins.begin(), _allowedOrigins.end(), wanted) !=
           _allowedOrigins.end();
}

BrowserExtensionServerRunner::~BrowserExtensionServerRunner() {
    // The timer's callback captures this and the clock outlives the runner, so a timer left
    // running would call into a destroyed object.
    if (_pingTimer)
        _clock.cancelTimer(*_pingTimer);
    // The connections before the server that made them.
    _upgrades.reset();
    _http.reset();
}

void BrowserExtensionServerRunner::log(const std::string& text) {
    _toMain({{"type", "log"}, {"message", text}});
}

void BrowserExtensionServerRunner::start() {
    log("BrowserExtensionServer: Starting Server");
    // Made before the listening server, so it exists by the time the first accepted request is
    // handed over.
    _upgrades = std::make_unique<QWebSocketServer>(QStringLiteral("Vennari"),
                                                   QWebSocketServer::NonSecureMode);
    QObject::connect(_upgrades.get(), &QWebSocketServer::newConnection, this, [this] {
        while (_upgrades && _upgrades->hasPendingConnections())
            onConnection(_upgrades->nextPendingConnection());
    });
    QObject::connect(
        _upgrades.get(), &QWebSocketServer::serverError, this,
        [this](QWebSocketProtocol::CloseCode) {
            log("Browser extension WebSocket error: " + _upgrades->errorString().toStdString());
        });
    _http = std::make_unique<QTcpServer>();
    QObject::connect(_http.get(), &QTcpServer::newConnection, this, [this] {
        while (_http && _http->hasPendingConnections()) {
            QTcpSocket* socket = _http->nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { onRequestData(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // On failure the runner and its event loop stay alive without a listener: the main side gets
    // an "error" message, and later sends do nothing because no connection was ever made.
    if (!_http->listen(QHostAddress::LocalHost, _port)) {
        _toMain({{"type", "error"},
                 {"message", "Failed to start browser extension server: " +
                                 _http->errorString().toStdString()}});
        _http.reset();
        return;
    }
    log("Browser extension WebSocket server running on " +
        _http->serverAddress().toString().toStdString() + ":" +
        std::to_string(_http->serverPort()));
    _toMain({{"type", "event"}, {"name", "browser extension listening"}});
}

void BrowserExtensionServerRunner::onRequestData(QTcpSocket* socket) {
    // Read without taking: a request that passes goes to the WebSocket server whole.
    const QByteArray seen = socket->peek(kMaxRequestHeadBytes + 4);
    const auto end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        if (seen.size() > kMaxRequestHeadBytes) {
            log("BrowserExtensionServer: request head too large, connection dropped");
            socket->abort();
        }
        return;
    }
    const RequestHead request = parseHead(seen.left(end));
    const bool upgrade = request.method == "GET" &&
                         hasToken(request.get("connection"), "upgrade") &&
                         headerLower(request.get("upgrade")) == "websocket";
    const std::string invalid = "Invalid WebSocket upgrade request: ";
    // The checks run from general to specific, and each refusal returns at once. The origin is
    // looked at last, so a 403 and its event arise only for a request that is otherwise a
    // well-formed upgrade.
    if (!upgrade)
        return refuse(socket, 404, "Only WebSocket connections are supported.");
    if (!request.has("sec-websocket-version"))
        return refuse(socket, 400, invalid + "missing Sec-WebSocket-Version header.");
    if (request.get("sec-websocket-version") != "13")
        return refuse(socket, 404, "Only WebSocket connections are supported.");
    if (request.httpVersion != "1.1")
        return refuse(
            socket, 400,
            invalid + "unexpected HTTP version \"" + printable(request.httpVersion) + "\".");
    if (!request.has("sec-websocket-key"))
        return refuse(socket, 400, invalid + "missing Sec-WebSocket-Key header.");
    // A local process can send any header it likes, but not reach a browser's extension
    // storage: naming no origin, or one the settings do not name, is refused.
    if (!request.has("origin")) {
        log("BrowserExtensionServer: refused a WebSocket upgrade without an origin");
        _toMain({{"type", "event"}, {"name", "browser extension refused no origin"}});
        return refuse(socket, 403, "Only a browser extension may connect.");
    }
    if (!allowedOrigin(request.get("origin"))) {
        log("BrowserExtensionServer: refused a WebSocket upgrade from origin " +
            printable(request.get("origin")));
        _toMain({{"type", "event"},
                 {"name", "browser extension refused origin " + printable(request.get("origin"))}});
        return refuse(socket, 403, "Only a browser extension may connect.");
    }
    // From here on the bytes are WebSocket frames, so onRequestData() must not see them. The
    // deleteLater() connection made in start() goes as well, because the socket now belongs to the
    // WebSocket side and must not be deleted behind its back.
    QObject::disconnect(socket, nullptr, this, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    _upgrades->handleConnection(socket);
}

void BrowserExtensionServerRunner::refuse(QTcpSocket* socket, int status, const std::string& text) {
    // Keeps further bytes from the client from producing a second answer. disconnectFromHost()
    // still sends what was written before it closes, and the disconnected connection from start()
    // then deletes the socket.
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write(page(status, reasonOf(status), text));
    socket->disconnectFromHost();
}

void BrowserExtensionServerRunner::onConnection(QWebSocket* connection) {
    if (!connection)
        return;
    connection->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    connection->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    // An earlier connection stays open and keeps its own listeners.
    QPointer<QWebSocket> previous = _current;
    _current = connection;
    _hadConnection = true;
    // A replaced connection that is already closed will not signal again, so it is deleted here.
    // One that is still open is deleted by its own disconnected handler below, once it is no
    // longer _current.
    if (previous && previous->state() == QAbstractSocket::UnconnectedState)
        previous->deleteLater();
    // Restarts the interval, so the first ping comes a full kPingInterval after the newest
    // connection.
    setupPingTimer();
    QObject::connect(connection, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { onFrame(text); });
    QObject::connect(connection, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray&) {
                         log("Failed to parse browser extension message: a binary frame, not text");
                     });
    QObject::connect(connection, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, connection](QAbstractSocket::SocketError) {
                         const std::string error = connection->errorString().toStdString();
                         log("Browser extension WebSocket error: " + error);
                         _toMain({{"type", "error"}, {"message", "WebSocket error: " + error}});
                     });
    QObject::connect(connection, &QWebSocket::disconnected, this, [this, connection] {
        // A close the server made itself for a broken rule (a message too large, bad UTF-8).
        const auto code = connection->closeCode();
        // These four codes count as ordinary ends and report only "disconnected". Another one,
        // such as 1009 for a message that is too large, sends an "error" message first and
        // "disconnected" after it.
        if (code != QWebSocketProtocol::CloseCodeNormal &&
            code != QWebSocketProtocol::CloseCodeGoingAway &&
            code != QWebSocketProtocol::CloseCodeMissingStatusCode &&
            code != QWebSocketProtocol::CloseCodeAbnormalDisconnection) {
            const std::string error = "closed with code " + std::to_string(int(code)) + ": " +
                                      connection->closeReason().toStdString();
            log("Browser extension WebSocket error: " + error);
            _toMain({{"type", "error"}, {"message", "WebSocket error: " + error}});
        }
        log("Browser extension WebSocket connection closed");
        _toMain({{"type", "disconnected"}});
        // The current connection is kept after it closes, so sendOverWebSocket() can find it
        // invalid and log that; the next onConnection() deletes it.
        if (connection != _current)
            connection->deleteLater();
    });
    // Sent last, when the connection's listeners are in place.
    _toMain({{"type", "connected"}});
}

void BrowserExtensionServerRunner::onFrame(const QString& text) {
    try {
        // A parse error throws and ends in the catch below: the frame is dropped with a log line
        // and the connection stays open. actionType is a copy, so it outlives the move of frame.
        WorkerMessage frame = parseExtensionFrame(text.toStdString());
        const std::string actionType = actionTypeOf(frame);
        if (shouldThrottle(actionType))
            return;
        log("BrowserExtensionServer:_listenToMessages " + printable(actionType));
        _toMain({{"type", "ws_message"}, {"data", std::move(frame)}});
    } catch (const std::exception& e) {
        log(std::string("Failed to parse browser extension message: ") + e.what());
    }
}

bool BrowserExtensionServerRunner::shouldThrottle(const std::string& actionType) {
    if (actionType.empty())
        return false;
    auto window = kThrottleWindowsMs.find(actionType);
    if (window == kThrottleWindowsMs.end())
        return false;
    const int64_t now = millisecondsSinceEpoch(_clock);
    Throttle& state = _throttles[actionType];
    // The window runs from the last frame that passed, and suppressed ones do not extend it. After
    // one passes at 10000 ms, those at 11500 and 12000 are held back (2000 is still inside), and
    // one at 12001 passes and logs 2 throttled. A steady stream therefore still gets through about
    // every two seconds.
    if (now - state.lastPassedMs <= window->second) {
        ++state.suppressed;
        return true;
    }
    if (state.suppressed > 0)
        log("BrowserExtensionServer: Throttled " + std::to_string(state.suppressed) + " " +
            actionType + " messages in last " + std::to_string(window->second) + "ms");
    state.lastPassedMs = now;
    state.suppressed = 0;
    return false;
}

void BrowserExtensionServerRunner::setupPingTimer() {
    if (_pingTimer)
        _clock.cancelTimer(*_pingTimer);
    _pingTimer = _clock.startTimer(kPingInterval, [this] {
        // The timer fires once, so it is armed again by hand. Its id is cleared first, or
        // setupPingTimer() would cancel a timer that has already fired.
        _pingTimer.reset();
        setupPingTimer();
        sendOverWebSocket({{"ping", "ping"}});
    });
}

void BrowserExtensionServerRunner::sendOverWebSocket(const WorkerMessage& data) {
    // Before the first connection a send is dropped silently; after a connection has closed, each
    // attempt, pings included, leaves a log line.
    if (!_hadConnection)
        return;
    if (!_current || !_current->isValid()) {
        log("Failed to send browser extension message: the connection is closed");
        return;
    }
    try {
        // A text cut inside a character (stored contact data may hold one) goes out with the
        // replacement character instead of ending the worker.
        const std::string text = data.dump(-1, ' ', false, WorkerMessage::error_handler_t::replace);
        _current->sendTextMessage(QString::fromStdString(text));
    } catch (const std::exception& e) {
        log(std::string("Failed to send browser extension message: ") + e.what());
    }
}

void BrowserExtensionServerRunner::receive(const WorkerMessage& message) {
    // Once stop() has run, messages still in the queue are ignored, so a late "send" does not
    // reach a closing connection.
    if (_stopped || !message.is_object() || !message.contains("type"))
        return;
    const auto& type = message["type"];
    if (type == "send" && message.contains("data"))
        sendOverWebSocket(message["data"]);
    else if (type == "stop")
        stop();
}

// Closes the sockets but does not end the thread: its event loop runs on until quit(), which
// leaves time for the close to go out.
void BrowserExtensionServerRunner::stop() {
    if (_pingTimer)
        _clock.cancelTimer(*_pingTimer);
    _pingTimer.reset();
    if (_current)
        _current->close();
    if (_http)
        _http->close();
    if (_upgrades)
        _upgrades->close();
    _stopped = true;
}

// The QThread object belongs to the thread that created it; only run() executes on the worker. The
// runner is built inside run(), so its sockets, timers and queued calls belong to the worker's
// thread.
class BrowserExtensionServerWorker::Thread final : public QThread {
public:
    Thread(Options options, QObject* context, std::function<void(WorkerMessage)> onMessage)
        : _options(std::move(options)), _context(context), _onMessage(std::move(onMessage)) {}

    BrowserExtensionServerRunner* runner() const { return _runner.load(); }

protected:
    void run() override {
        // Made here, not in the constructor, so the clock belongs to the worker's thread. It is
        // declared outside the inner block because the runner cancels its timer on it while being
        // destroyed.
        std::unique_ptr<Clock> clock =
            _options.makeClock ? _options.makeClock() : std::make_unique<QtClock>();
        auto toMain = [context = _context, onMessage = _onMessage](WorkerMessage message) {
            // A queued call with context as its receiver runs on that object's thread, and Qt
            // discards calls still pending when the object is destroyed. The lambda owns its
            // message, since it runs after this function has returned.
            QMetaObject::invokeMethod(
                context, [onMessage, message = std::move(message)] { onMessage(message); },
                Qt::QueuedConnection);
        };
        {
            BrowserExtensionServerRunner runner(*clock, _options.port, _options.allowedOrigins,
                                                toMain);
            // Published before "isolate_ready" is sent, so a main side that reacts to that message
            // finds a runner in send().
            _runner.store(&runner);
            toMain({{"type", "isolate_ready"}});
            runner.start();
            exec();
            // Cleared while the runner still exists, so a send() that comes after this drops its
            // message instead of reaching a destroyed object.
            _runner.store(nullptr);
        }
    }

private:
    Options _options;
    QObject* _context;
    std::function<void(WorkerMessage)> _onMessage;
    std::atomic<BrowserExtensionServerRunner*> _runner{nullptr};
};

BrowserExtensionServerWorker::BrowserExtensionServerWorker(
    Options options, QObject* context, std::function<void(WorkerMessage)> onMessage) {
    _worker = new Thread(std::move(options), context, std::move(onMessage));
    _thread = _worker;
    _worker->setObjectName(QStringLiteral("BrowserExtensionServer"));
    _worker->start();
}

BrowserExtensionServerWorker::~BrowserExtensionServerWorker() {
    if (!_thread)
        return;
    _thread->quit();
    // Waits even after terminate(), so no worker code runs once this destructor returns. The
    // delete below is skipped in that case, because terminate() has already left it to
    // deleteLater().
    _thread->wait();
    if (!_terminated)
        delete _thread.data();
}

void BrowserExtensionServerWorker::send(WorkerMessage message) {
    if (_terminated || !_thread)
        return;
    // runner() is null until run() has built the runner and again after its loop ends; a message
    // sent then is dropped. Otherwise receive() runs later on the worker's thread with its own
    // copy.
    if (auto* runner = _worker->runner())
        QMetaObject::invokeMethod(
            runner, [runner, message = std::move(message)] { runner->receive(message); },
            Qt::QueuedConnection);
}

void BrowserExtensionServerWorker::terminate() {
    if (_terminated || !_thread)
        return;
    _terminated = true;
    // Connected before quit(), or the thread could finish before anything listens for it. This
    // call returns without waiting, so the caller's thread is not held up; the destructor does the
    // waiting.
    QObject::connect(_thread.data(), &QThread::finished, _thread.data(), &QObject::deleteLater);
    _thread->quit();
}

void BrowserExtensionServerWorker::runOnWorkerForTesting(std::function<void()> task) {
    // Blocks the caller until the task has run on the worker, so calling it from the worker's own
    // thread would deadlock. Without a runner the task is not run at all.
    if (auto* runner = _thread ? _worker->runner() : nullptr)
        QMetaObject::invokeMethod(runner, std::move(task), Qt::BlockingQueuedConnection);
}

}  // namespace vennari
