/*
 * Drives one QWebSocket through a connection attempt and the life of the connection, and reports
 * to its owner through onOpen, onMessage and onClose. connectWithTimeout() wires the Qt signals
 * and the open timer before it opens the socket; success starts the keep-alive timer, failure goes
 * to openFailed(). Incoming frames pass through handleItem(), which filters out keep-alive
 * answers, while outgoing texts wait in a queue that calls write(). A timeout, a failed opening
 * and a stale connection cut the socket's signals before calling onClose, so the same end is not
 * reported again. Timer callbacks share the _alive flag, which the destructor clears.
 */
#include "app/sip/transports/web_socket_impl.h"

#include <QFile>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebSocketHandshakeOptions>

#include "app/loggers/app_logger.h"
#include "app/sip/transports/tcp_socket_impl.h"

namespace vennari::sip {

namespace {

// The empty string counts as blank as well: "" and "\r\n" give true, "\r\nA" gives false at the A.
bool blank(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}
}  // namespace

// The queue hands each text back to write(). It is the last member declared and so the first
// destroyed, before the fields that write() reads.
SIPUAWebSocketImpl::SIPUAWebSocketImpl(Clock& clock, std::string u)
    : url(std::move(u)),
      _clock(clock),
      _outgoing(clock, 0, [this](std::string text) { write(std::move(text)); }) {}

// Clearing _alive first makes any timer callback that still holds the flag return without touching
// this object.
SIPUAWebSocketImpl::~SIPUAWebSocketImpl() {
    *_alive = false;
    clearTimeout(_pingTimer);
    clearTimeout(_openTimer);
    if (_socket) {
        // With no arguments this is QObject::disconnect(): it drops the signal connections, not
        // the network link, so abort() cannot call back into a half-destroyed object.
        _socket->disconnect();
        _socket->abort();
        // Deletion waits for the event loop, because the destructor may be running inside a signal
        // that this very socket is emitting.
        _socket.release()->deleteLater();
    }
}

bool SIPUAWebSocketImpl::isConnecting() const {
    return _socket && !_open && _socket->state() == QAbstractSocket::ConnectingState;
}

void SIPUAWebSocketImpl::connectWithTimeout(const std::vector<std::string>& protocols,
                                            const WebSocketSettings& settings) {
    std::string headers = "{";
    for (const auto& [k, v] : settings.extraHeaders)
        headers += (headers.size() > 1 ? ", " : "") + k + ": " + v;
    headers += "}";
    std::string list = "[";
    for (const auto& p : protocols)
        list += (list.size() > 1 ? ", " : "") + p;
    list += "]";
    Log::d("SIPUAWebSocketImpl: connect " + url + ", " + headers + ", " + list);
    // Without a value in the settings the member keeps its default of 20000.
    if (settings.pingInterval)
        _pingIntervalMs = *settings.pingInterval;

    _socket = std::make_unique<QWebSocket>();
    QWebSocket* socket = _socket.get();
    // The same ceiling as the TCP framer: a larger message or frame is refused with close code
    // 1009 before it is buffered, instead of Qt's default of 2 GiB.
    socket->setMaxAllowedIncomingMessageSize(SipStreamFramer::kMaxMessage);
    socket->setMaxAllowedIncomingFrameSize(SipStreamFramer::kMaxMessage);
    // The extra certificates are appended to the default list rather than replacing it, so servers
    // trusted through the system stay trusted.
    if (!settings.caCertificateFiles.empty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        auto cas = ssl.caCertificates();
        for (const auto& file : settings.caCertificateFiles)
            cas += QSslCertificate::fromPath(QString::fromStdString(file));
        ssl.setCaCertificates(cas);
        socket->setSslConfiguration(ssl);
    }
    // The socket is also the context object of these connections, so the lambdas that capture this
    // end with the socket at the latest.
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        clearTimeout(_openTimer);
        if (_disposed) {
            Log::d(
                "SIPUAWebSocketImpl: connect resolved after transport was discarded (disposed=true "
                "closeRequested=false) — closing orphan socket");
            _closedByApp = true;
            _socket->close(QWebSocketProtocol::CloseCodeGoingAway,
                           "Connect resolved after transport was discarded");
            return;
        }
        // Raised before onOpen runs, so that code called from there already meets an open
        // connection; write() drops texts while the flag is down.
        _open = true;
        onOpen ? onOpen() : void();
        if (*_alive && _open)
            startPingTimer();
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString& text) { handleItem(text.toStdString()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this](const QByteArray& bytes) { handleItem(bytes.toStdString()); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { handleEnd(); });
    // TLS failures are named the way the registration supervision recognises them: it stops
    // the fast retries for a certificate the system does not trust.
    QObject::connect(socket, &QWebSocket::sslErrors, socket,
                     [this](const QList<QSslError>& errors) {
                         // Only the first error is kept. It is stored rather than reported, and
                         // openFailed() later prefers it to the socket's own error text.
                         if (!errors.isEmpty())
                             _tlsFailure = "HandshakeException: CERTIFICATE_VERIFY_FAILED: " +
                                           errors.front().errorString().toStdString();
                     });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     socket, [this](QAbstractSocket::SocketError error) {
                         // The more exact certificate text from sslErrors wins; the general
                         // handshake text is used only when none was stored.
                         if (error == QAbstractSocket::SslHandshakeFailedError && !_tlsFailure)
                             _tlsFailure =
                                 "HandshakeException: " + _socket->errorString().toStdString();
                         if (!_open)
                             openFailed();  // once open, disconnected() reports the end
                     });

    auto alive = _alive;
    // The callback keeps its own copy of the flag, so it can test for a destroyed object before it
    // reads any member.
    _openTimer = setTimeout(
        _clock,
        [this, alive] {
            if (!*alive || _open || !_socket)
                return;
            const std::string message = "Connection timed out after 0:00:35.000000";
            Log::e("SIPUAWebSocketImpl: WebSocket connection timed out: " + message);
            stopPingTimer();
            // Signals are cut before abort(), otherwise the abort could run handleEnd() and
            // openFailed() and report the same failure a second time.
            _socket->disconnect();
            _socket->abort();
            if (onClose)
                onClose(500, "TimeoutException: " + message);
        },
        kOpenTimeoutMs);

    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    for (const auto& [k, v] : settings.extraHeaders)
        request.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    QWebSocketHandshakeOptions options;
    QStringList subprotocols;
    for (const auto& p : protocols)
        subprotocols << QString::fromStdString(p);
    options.setSubprotocols(subprotocols);
    // Opening comes last, when the handlers, the size limits, the TLS settings and the timer are
    // all in place, so no early outcome is missed.
    socket->open(request, options);
}

// Text and binary frames both end up here. Only a blank item clears _awaitingPong; a SIP message
// is passed on and leaves the flag as it was.
void SIPUAWebSocketImpl::handleItem(std::string item) {
    // Pong check: an empty or white-space frame answers our keep-alive.
    if (blank(item)) {
        _awaitingPong = false;
        return;
    }
    if (onMessage)
        onMessage(std::move(item));
}

// Both the error signal and handleEnd() can lead here for one failed attempt. The _openFailed flag
// lets the first through and is not lowered again, so the object serves a single attempt.
void SIPUAWebSocketImpl::openFailed() {
    if (_openFailed || !_socket)
        return;
    _openFailed = true;
    clearTimeout(_openTimer);
    // The text is copied before onClose runs, since the callback may end this object.
    const std::string error = _tlsFailure.value_or(_socket->errorString().toStdString());
    Log::e("SIPUAWebSocketImpl: WebSocket connection error: " + error);
    stopPingTimer();
    _socket->disconnect();
    if (onClose)
        onClose(500, error);
}

// Before the handshake completes an end counts as a failed opening and is reported with 500.
// Afterwards the close code and reason of the socket are passed on, so a peer closing with 1000
// and "bye" gives onClose(1000, "bye").
void SIPUAWebSocketImpl::handleEnd() {
    if (!_open && !_closedByApp) {
        // Refused or failed before the handshake completed (Qt may signal this before error()).
        openFailed();
        return;
    }
    stopPingTimer();
    const int code = _socket ? static_cast<int>(_socket->closeCode()) : 0;
    const std::string reason = _socket ? _socket->closeReason().toStdString() : std::string();
    const int state = _socket ? static_cast<int>(_socket->state()) : 0;
    Log::d(std::string("SIPUAWebSocketImpl: onDone — origin: ") +
           (_closedByApp ? "APP" : "REMOTE/OS") + ", closeCode: " + std::to_string(code) +
           ", closeReason: \"" + reason + "\", readyState: " + std::to_string(state));
    if (!_closedByApp)
        Log::d(
            "SIPUAWebSocketImpl: closed by REMOTE or OS — the app did NOT initiate this close. "
            "Code " +
            std::to_string(code) + " was read from the underlying TCP/TLS stream.");
    // The flags are reset before onClose, so the callback finds the connection marked as ended.
    const bool byApp = _closedByApp;
    _closedByApp = false;
    _open = false;
    if (byApp && _disposed)
        return;
    if (onClose)
        onClose(code, reason);
}

// Without a socket, or after dispose(), the text is dropped silently. Otherwise it is only queued,
// and write() checks the state again when its turn comes.
void SIPUAWebSocketImpl::send(std::string text) {
    if (!_socket || _disposed)
        return;
    _outgoing.push(std::move(text));
}

// One queued message; a failed write on a socket that is no longer valid reports the close,
// which may end this object.
void SIPUAWebSocketImpl::write(std::string text) {
    // The connection may have ended while the text was queued; such a text is logged and lost, not
    // kept for a later connection.
    if (!_socket || !_open || _socket->state() != QAbstractSocket::ConnectedState) {
        Log::d("SIPUAWebSocketImpl: WebSocket is not open, message not sent");
    } else if (_socket->sendTextMessage(QString::fromStdString(text)) <= 0 && !text.empty()) {
        Log::e("SIPUAWebSocketImpl: Failed to send message: " +
               _socket->errorString().toStdString());
        if (!_socket->isValid() && onClose)
            onClose(3, "WebSocket connection closed");
    }
}

// Also serves as a restart: the old timer is stopped, no answer is owed, and the gap measurement
// begins now, so the first tick sees about 20000 ms.
void SIPUAWebSocketImpl::startPingTimer() {
    stopPingTimer();
    _awaitingPong = false;
    _lastTick = _clock.boottime();
    auto alive = _alive;
    _pingTimer = setInterval(
        _clock,
        [this, alive] {
            if (*alive)
                tick();
        },
        kKeepAlivePeriodMs);
    Log::d("SIPUAWebSocketImpl: WebSocket ping timer started with interval: " +
           std::to_string(_pingIntervalMs) + "ms");
}

void SIPUAWebSocketImpl::stopPingTimer() {
    // Callers may stop the timer repeatedly; an inactive one returns early and logs nothing.
    if (!_pingTimer.active())
        return;
    clearTimeout(_pingTimer);
    Log::d("SIPUAWebSocketImpl: WebSocket ping timer stopped");
}

// Runs every 20 s. A tick that sends a keep-alive sets _awaitingPong; if no blank frame has
// cleared it by the next tick, the connection is given up, about 20 s after the unanswered send.
void SIPUAWebSocketImpl::tick() {
    // The boot-time clock keeps running in suspend, so a long gap reveals a sleep.
    const auto now = _clock.boottime();
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - _lastTick.value_or(now))
            .count();
    _lastTick = now;
    // Ticks normally lie 20000 ms apart. After a sleep of a minute the gap could be 65000, which
    // is over 40000 and forces a close; a gap of exactly 40000 does not.
    if (gap > kSleepGapMs) {
        Log::d("SIPUAWebSocketImpl: WebSocket: tick gap " + std::to_string(gap) +
               "ms >> interval " + std::to_string(_pingIntervalMs) +
               "ms — presuming resume from sleep, forcing reconnect");
        forceStale("Resumed from sleep — connection presumed stale");
    } else if (_awaitingPong) {
        Log::d("SIPUAWebSocketImpl: WebSocket: ping timeout — no pong within " +
               std::to_string(_pingIntervalMs) + " ms, forcing reconnect");
        forceStale("Ping timeout — no keepalive pong");
    } else if (!_socket || !_open || _socket->state() != QAbstractSocket::ConnectedState) {
        stopPingTimer();
    } else {
        if (_socket->sendTextMessage(QStringLiteral("\r\n\r\n")) <= 0) {
            const std::string error = _socket->errorString().toStdString();
            Log::e("SIPUAWebSocketImpl: Failed to send keepalive ping: " + error);
            forceStale("Keepalive send failed: " + error);
            // forceStale() has called onClose, whose receiver may have ended this object, so no
            // member may be touched from here on.
            return;
        }
        _awaitingPong = true;
        Log::d("SIPUAWebSocketImpl: Sent SIP CRLF keepalive ping");
    }
}

// The state is reset before onClose, which comes last because it may end this object. The peer
// still gets a close frame with 1001 and the reason.
void SIPUAWebSocketImpl::forceStale(const std::string& reason) {
    stopPingTimer();
    _awaitingPong = false;
    _open = false;
    if (_socket) {
        // The end of the stream is reported here, once; the later disconnected() is ignored.
        _socket->disconnect();
        _socket->close(QWebSocketProtocol::CloseCodeGoingAway, QString::fromStdString(reason));
    }
    if (onClose)
        onClose(1001, reason);
}

void SIPUAWebSocketImpl::setPingInterval() {
    _pingIntervalMs = 20000;
    // An active timer is restarted, so the next keep-alive is counted from this call; an inactive
    // one stays off until the connection opens.
    if (_pingTimer.active())
        startPingTimer();
    Log::d("SIPUAWebSocketImpl: WebSocket ping interval set to: " +
           std::to_string(_pingIntervalMs) + "ms");
}

// Ends the connection on the owner's wish without calling onClose: the signals are cut before
// close(). Queued texts are thrown away, and send() ignores later ones. The socket object itself
// stays until the destructor.
void SIPUAWebSocketImpl::dispose() {
    _disposed = true;
    stopPingTimer();
    _outgoing.clear();
    if (_socket) {
        _closedByApp = true;
        _socket->disconnect();
        _socket->close();
    }
}

}  // namespace vennari::sip
