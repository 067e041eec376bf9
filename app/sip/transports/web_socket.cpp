#include "app/sip/transports/web_socket.h"

#include <QUrl>
#include <algorithm>
#include <cctype>

#include "app/loggers/sip_logger.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::sip {

namespace {
// Drops one CRLF, not all of them: "a\r\n\r\n" becomes "a\r\n". The log lines add their own CRLF
// before the dashes.
std::string withoutLastCrLf(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")
        text.remove_suffix(2);
    return std::string(text);
}
}  // namespace

SIPUAWebSocket::SIPUAWebSocket(Clock& clock, std::string u,
                               std::optional<WebSocketSettings> settings)
    : SIPUASocketBase("WebSocket"), url(std::move(u)), _clock(clock) {
    sipLogger().d("new() [url:" + url + "]");
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        sipLogger().e("invalid WebSocket URI: " + url);
        throw SipAssertionError("Invalid argument: " + url);
    }
    const std::string scheme = parsed.scheme().toLower().toStdString();
    if (scheme != "wss" && scheme != "ws") {
        sipLogger().e("invalid WebSocket URI scheme: " + scheme);
        throw SipAssertionError("Invalid argument: " + url);
    }
    if (settings)
        _webSocketSettings = std::move(*settings);
    const std::string transport = _webSocketSettings.transportSchema
                                      ? ascii::lower(*_webSocketSettings.transportSchema)
                                      : scheme;
    _host = parsed.host().toStdString();
    _sipUri = "sip:" + _host + (parsed.port() >= 0 ? ":" + std::to_string(parsed.port()) : "") +
              ";transport=" + transport;
    sipLogger().d("SIP URI: " + _sipUri);
    _via_transport = ascii::upper(transport);
}

SIPUAWebSocket::~SIPUAWebSocket() = default;

void SIPUAWebSocket::connect() {
    sipLogger().d("connect()");
    if (_connected) {
        sipLogger().d("WebSocket " + url + " is already connected");
        return;
    }
    if (isConnecting()) {
        sipLogger().d("WebSocket " + url + " is connecting");
        return;
    }
    if (_impl)
        disconnect();
    sipLogger().d("connecting to WebSocket " + url);
    try {
        if (_impl)
            _impl->dispose();
        _impl = std::make_unique<SIPUAWebSocketImpl>(_clock, url);
        beginConnection();
        _impl->onOpen = [this] {
            sipLogger().d("Web Socket is now connected");
            connectionOpened();
        };
        _impl->onMessage = [this](std::string text) {
            sipLogger().d("Received WebSocket message");
            siplog::Log::logger().dHeader("← " + withoutLastCrLf(text) + "\r\n-----");
            if (ondata)
                ondata(SocketData(std::move(text)));
        };
        _impl->onClose = [this](int code, std::string reason) {
            sipLogger().d("Closed [" + std::to_string(code) + ", " + reason + "]!");
            _connected = false;
            // A failed write and then the close may both notice one end.
            reportEnd(code, std::move(reason));
        };
        _impl->connectWithTimeout({"sip"}, _webSocketSettings);
    } catch (const std::exception& error) {
        sipLogger().e(error.what());
        sipLogger().e("WebSocket " + url + " error: " + error.what());
        _connected = false;
    }
}

void SIPUAWebSocket::disconnect() {
    if (!beginClose())
        return;
    // A connection that ended by itself was reported when it ended (connect() comes through
    // here too).
    reportEnd(0, "Client send disconnect");
    if (_impl)
        _impl->dispose();
}

bool SIPUAWebSocket::send(std::string_view text) {
    sipLogger().d("send()");
    if (_closed)
        throw TransportClosedError();
    // Logged ahead of the connection check, so a text that fails for want of a connection still
    // shows in the log.
    siplog::Log::logger().dHeader("→ " + withoutLastCrLf(text) + "\r\n-----");
    if (!_impl) {
        sipLogger().e("send() | error sending message: no connection");
        throw std::runtime_error("no connection");
    }
    _impl->send(std::string(text));
    return true;
}

// The stored value reaches later connections through the settings that connect() passes on; an
// implementation that already exists has to be told separately.
void SIPUAWebSocket::setPingInterval() {
    _webSocketSettings.pingInterval = 20000;
    if (_impl)
        _impl->setPingInterval();
}

}  // namespace vennari::sip
