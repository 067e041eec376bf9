#include "platform/loopback_http/loopback_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <vector>

namespace vennari::platform {
namespace {

// Requests to this listener are short redirects; anything longer is not one.
constexpr qsizetype kMaxHeader = 16 * 1024;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

class Listener : public QObject {
public:
    explicit Listener(uint16_t port) : _port(port) {}

    bool bind(std::string& error) {
        auto* v4 = new QTcpServer(this);
        if (!v4->listen(QHostAddress::LocalHost, _port)) {
            error = v4->errorString().toStdString();
            delete v4;
            return false;
        }
        _servers.push_back(v4);
        // "localhost" may resolve to ::1 first; a host without IPv6 simply has no second one.
        auto* v6 = new QTcpServer(this);
        if (v6->listen(QHostAddress::LocalHostIPv6, _port))
            _servers.push_back(v6);
        else
            delete v6;
        for (auto* server : _servers)
            connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        return true;
    }

    uint64_t add(LoopbackHttpServer::Handler handler) {
        _handlers.emplace_back(++_next, std::move(handler));
        return _next;
    }
    // Frees the port at once; the object goes once the request being answered (which may have
    // released the last claim) has returned.
    void shutDown() {
        for (auto* server : _servers)
            server->close();
        deleteLater();
    }

    // True when no claim is left.
    bool remove(uint64_t id) {
        std::erase_if(_handlers, [id](const auto& entry) { return entry.first == id; });
        return _handlers.empty();
    }

private:
    void accept(QTcpServer* server) {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // A connection finishes its answer even when the listener closes meanwhile.
            socket->setParent(nullptr);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket) {
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        const auto end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > kMaxHeader)
                socket->abort();
            else
                socket->setProperty("buffer", buffer);
            return;
        }
        socket->setProperty("answered", true);
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        LoopbackResponse response;
        if (line.size() < 2) {
            response.status = 400;
        } else {
            LoopbackRequest request;
            request.method = line[0].toStdString();
            const QByteArray target = line[1];
            const auto mark = target.indexOf('?');
            request.path = (mark < 0 ? target : target.left(mark)).toStdString();
            request.query = mark < 0 ? std::string() : target.mid(mark + 1).toStdString();
            if (!_handlers.empty()) {
                // Copied: the handler may release its own claim.
                auto handler = _handlers.back().second;
                response = handler(request);
            }
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
            reasonPhrase(response.status) +
            "\r\nContent-Type: " + QByteArray::fromStdString(response.contentType) +
            "\r\nContent-Length: " + QByteArray::number(qsizetype(response.body.size())) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
            QByteArray::fromStdString(response.body);
        socket->write(out);
        socket->disconnectFromHost();
    }

    uint16_t _port;
    std::vector<QTcpServer*> _servers;
    std::vector<std::pair<uint64_t, LoopbackHttpServer::Handler>> _handlers;
    uint64_t _next = 0;
};

std::map<uint16_t, QPointer<Listener>>& listeners() {
    static std::map<uint16_t, QPointer<Listener>> map;
    return map;
}

class ClaimOn final : public LoopbackHttpServer::Claim {
public:
    ClaimOn(uint16_t port, uint64_t id) : _port(port), _id(id) {}
    ~ClaimOn() override {
        auto it = listeners().find(_port);
        if (it == listeners().end() || !it->second)
            return;
        if (it->second->remove(_id)) {
            it->second->shutDown();
            listeners().erase(it);
        }
    }

private:
    uint16_t _port;
    uint64_t _id;
};

}  // namespace

std::unique_ptr<LoopbackHttpServer::Claim> LoopbackHttpServer::claim(uint16_t port, Handler handler,
                                                                     std::string& error) {
    auto& map = listeners();
    auto it = map.find(port);
    if (it == map.end() || !it->second) {
        auto listener = std::make_unique<Listener>(port);
        if (!listener->bind(error))
            return nullptr;
        it = map.insert_or_assign(port, QPointer<Listener>(listener.release())).first;
    }
    return std::make_unique<ClaimOn>(port, it->second->add(std::move(handler)));
}

bool LoopbackHttpServer::listening(uint16_t port) {
    auto it = listeners().find(port);
    return it != listeners().end() && it->second;
}

}  // namespace vennari::platform
