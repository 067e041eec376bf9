#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <deque>

#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/link_frame.h"
#include "platform/single_instance/single_instance.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

// The instance answers one byte once it has taken the link of a frame.
constexpr char kTaken = 'T';
// How long a later start waits for an instance that holds the lock: the instance may be between
// taking the lock and listening, or busy starting up.
constexpr int kConnectAttempts = 50;
constexpr int kConnectWaitMs = 100;
constexpr int kAnswerWaitMs = 5000;

class LocalInstanceGate final : public QObject, public InstanceGate {
public:
    LocalInstanceGate(const std::string& name, const std::string& folder) {
        QString base = folder.empty()
                           ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                           : QString::fromStdString(folder);
        QDir dir(base);
        dir.mkpath(QStringLiteral("."));
        const QString stem = dir.filePath(QString::fromStdString(name));
        _lock = std::make_unique<QLockFile>(stem + QStringLiteral(".lock"));
        // Only a dead owner makes the lock stale, never its age: the instance runs for days.
        _lock->setStaleLockTime(0);
        _socketPath = stem + QStringLiteral(".socket");
    }

    ~LocalInstanceGate() override {
        if (_server)
            _server->close();
    }

    Claim claim(const std::string& link) override {
        if (_lock->tryLock(0))
            return listen() ? Claim::First : Claim::Unreachable;
        return handOver(link);
    }

    void setArrivalHandler(ArrivalHandler handler) override {
        _handler = std::move(handler);
        while (_handler && !_early.empty()) {
            auto link = std::move(_early.front());
            _early.pop_front();
            _handler(link);
        }
    }

private:
    bool listen() {
        _server = std::make_unique<QLocalServer>();
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        // A socket left by an instance that died: the lock is ours now, so nobody listens on it.
        QLocalServer::removeServer(_socketPath);
        if (!_server->listen(_socketPath)) {
            std::fprintf(stderr, "InstanceGate: cannot listen on %s: %s\n", qPrintable(_socketPath),
                         qPrintable(_server->errorString()));
            return false;
        }
        QObject::connect(_server.get(), &QLocalServer::newConnection, this, [this] {
            while (auto* socket = _server->nextPendingConnection())
                accept(socket);
        });
        return true;
    }

    void accept(QLocalSocket* socket) {
        QPointer<QLocalSocket> guard(socket);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (guard)
                readFrom(guard.data());
        });
        readFrom(socket);
    }

    void readFrom(QLocalSocket* socket) {
        const QByteArray pending = socket->peek(socket->bytesAvailable());
        auto frame = readLinkFrame(std::string_view(pending.constData(), size_t(pending.size())),
                                   kMaxDeepLinkBytes);
        if (frame.status == LinkFrameRead::Status::Invalid) {
            socket->abort();
            return;
        }
        if (frame.status == LinkFrameRead::Status::NeedMore)
            return;
        socket->read(qint64(frame.consumed));
        socket->write(&kTaken, 1);
        socket->flush();
        socket->disconnectFromServer();
        arrived(std::move(frame.link));
    }

    void arrived(std::string link) {
        if (_handler)
            _handler(link);
        else
            _early.push_back(std::move(link));
    }

    // Runs before this process has an event loop and ends it either way, so it waits in place,
    // bounded in time.
    Claim handOver(const std::string& link) {
        if (link.size() > kMaxDeepLinkBytes)
            return Claim::Unreachable;
        QLocalSocket socket;
        for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
            socket.connectToServer(_socketPath);
            if (socket.waitForConnected(kConnectWaitMs))
                break;
            socket.abort();
            // The owner may have died meanwhile: then the claim is ours after all.
            if (_lock->tryLock(0))
                return listen() ? Claim::First : Claim::Unreachable;
            QThread::msleep(kConnectWaitMs);
        }
        if (socket.state() != QLocalSocket::ConnectedState)
            return Claim::Unreachable;
        const std::string frame = encodeLinkFrame(link);
        socket.write(frame.data(), qint64(frame.size()));
        socket.flush();
        QByteArray answer;
        while (answer.isEmpty() && socket.waitForReadyRead(kAnswerWaitMs))
            answer += socket.read(1);
        return answer == QByteArray(1, kTaken) ? Claim::HandedOver : Claim::Unreachable;
    }

    std::unique_ptr<QLockFile> _lock;
    QString _socketPath;
    std::unique_ptr<QLocalServer> _server;
    ArrivalHandler _handler;
    std::deque<std::string> _early;
};

}  // namespace

std::unique_ptr<InstanceGate> createLocalInstanceGate(const std::string& name,
                                                      const std::string& folder) {
    return std::make_unique<LocalInstanceGate>(name, folder);
}

}  // namespace vennari::platform
