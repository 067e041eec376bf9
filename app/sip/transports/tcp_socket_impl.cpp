#include "app/sip/transports/tcp_socket_impl.h"

#include <algorithm>
#include <cctype>

#include "app/loggers/app_logger.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::sip {

namespace {

// The Content-Length of a header block (without the blank line): its value when every
// Content-Length line reads as one and the same whole number, kConflict when two lines give
// different values, none when absent or unreadable.
constexpr std::size_t kConflict = static_cast<std::size_t>(-1);
std::optional<std::size_t> contentLength(std::string_view head) {
    std::optional<std::size_t> found;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 2;
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name = ascii::lower(line.substr(0, colon));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (name != "content-length" && name != "l")
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const auto length = static_cast<std::size_t>(std::stoul(std::string(value)));
        // Two different lengths could hide one message's bytes inside another's body.
        if (found && *found != length)
            return kConflict;
        found = length;
    }
    return found;
}

}  // namespace

std::vector<std::string> SipStreamFramer::feed(std::string_view bytes) {
    std::vector<std::string> out;
    if (_failed)
        return out;
    _buffer.append(bytes);
    // Messages are cut from the front by an offset and the buffer compacted once at the end, so
    // many small messages in one read cost no more than one large one.
    std::size_t start = 0;
    for (;;) {
        std::string_view rest = std::string_view(_buffer).substr(start);
        if (_pendingTotal == 0) {
            // Keep-alives (RFC 5626: CRLF from the server, answering our double CRLF).
            std::size_t crlfs = 0;
            while (rest.size() >= crlfs + 2 && rest.compare(crlfs, 2, "\r\n") == 0)
                crlfs += 2;
            if (crlfs > 0) {
                start += crlfs;
                _searchFrom = 0;
                out.emplace_back("\r\n");
                continue;
            }
            // Resume where the last search stopped, three bytes back in case the blank line
            // was split between reads: a header sent a byte at a time must not cost the square
            // of its length.
            const std::size_t from = _searchFrom > 3 ? _searchFrom - 3 : 0;
            const std::size_t headEnd = rest.find("\r\n\r\n", from);
            _searched += (headEnd == std::string_view::npos ? rest.size() : headEnd + 4) - from;
            if (headEnd == std::string_view::npos) {
                _searchFrom = rest.size();
                if (rest.size() > kMaxMessage)
                    _failed = true;
                break;
            }
            auto length = contentLength(rest.substr(0, headEnd));
            if (length == kConflict) {
                // The header block alone still reads, so the peer can be told why (a 400 from
                // the parser, which refuses the two lengths too) before the stream closes.
                out.emplace_back(rest.substr(0, headEnd + 4));
                start += headEnd + 4;
                _failed = true;
                break;
            }
            if (!length || headEnd + 4 + *length > kMaxMessage) {
                // A stream transport cannot recover the message boundaries without it (RFC 3261
                // 18.3).
                _failed = true;
                break;
            }
            _pendingTotal = headEnd + 4 + *length;
        }
        if (rest.size() < _pendingTotal)
            break;
        out.emplace_back(rest.substr(0, _pendingTotal));
        start += _pendingTotal;
        _pendingTotal = 0;
        _searchFrom = 0;
    }
    _buffer.erase(0, start);
    return out;
}

SIPUATcpSocketImpl::SIPUATcpSocketImpl(Clock& clock, std::string h, std::string p)
    : host(h.empty() ? "0.0.0.0" : std::move(h)),
      port(p.empty() ? "5060" : std::move(p)),
      _clock(clock),
      // One millisecond apart: the socket's signals run between two messages.
      _outgoing(clock, 1, [this](std::string text) {
          if (!_socket || !_open)
              return;
          const qint64 written = _socket->write(text.data(), static_cast<qint64>(text.size()));
          if (written != static_cast<qint64>(text.size()))
              Log::e("TcpSocket: write failed: " + _socket->errorString().toStdString());
      }) {}

SIPUATcpSocketImpl::~SIPUATcpSocketImpl() {
    *_alive = false;
    if (_socket) {
        _socket->disconnect();
        _socket->abort();
        // May run inside one of the socket's own signals.
        _socket.release()->deleteLater();
    }
}

void SIPUATcpSocketImpl::reportClose(int code, std::string reason) {
    if (_closeReported)
        return;
    _closeReported = true;
    _open = false;
    _outgoing.clear();
    if (onClose)
        onClose(code, std::move(reason));
}

void SIPUATcpSocketImpl::connect(const TcpSocketSettings&) {
    Log::d("TcpSocket: connect " + host + ":" + port);
    bool ok = false;
    const int portNumber = QString::fromStdString(port).toInt(&ok);
    if (!ok || portNumber <= 0 || portNumber > 65535) {
        auto alive = _alive;
        // Reported on a later turn, as a refused connection would be.
        setTimeout(
            _clock,
            [this, alive] {
                if (*alive)
                    reportClose(500, "Invalid port: " + port);
            },
            0);
        return;
    }
    _socket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = _socket.get();
    QObject::connect(socket, &QTcpSocket::connected, socket, [this] {
        _open = true;
        if (onOpen)
            onOpen();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        auto alive = _alive;
        const QByteArray bytes = socket->readAll();
        for (auto& message : _framer.feed(
                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            if (!*alive)
                return;
            if (onMessage)
                onMessage(std::move(message));
        }
        if (*alive && _framer.failed()) {
            Log::e(
                "TcpSocket: received data that cannot be framed as SIP (no single readable "
                "Content-Length), closing");
            // What is queued (the answer to the last readable message) goes out first; then the
            // connection closes after its written bytes. disconnected() would report this as
            // closed by the peer.
            for (const auto& text : _outgoing.waiting())
                socket->write(text.data(), static_cast<qint64>(text.size()));
            socket->flush();
            socket->disconnect();
            socket->disconnectFromHost();
            reportClose(500, "Unframed SIP data on stream");
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket,
                     [this] { reportClose(500, "Connection closed by peer"); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this, socket](QAbstractSocket::SocketError error) {
                         if (error == QAbstractSocket::RemoteHostClosedError && _open)
                             return;  // disconnected() reports it
                         reportClose(500, socket->errorString().toStdString());
                     });
    socket->connectToHost(QString::fromStdString(host), static_cast<quint16>(portNumber));
}

void SIPUATcpSocketImpl::send(std::string text) {
    if (!_socket || !_open)
        return;  // dropped, as before any connection opened
    _outgoing.push(std::move(text));
}

void SIPUATcpSocketImpl::close() {
    _outgoing.clear();
    if (!_socket)
        throw std::runtime_error("no socket was opened");
    _closeReported = true;  // the owner already reported this close
    _socket->disconnect();
    _socket->disconnectFromHost();
    _socket->abort();
}

}  // namespace vennari::sip
