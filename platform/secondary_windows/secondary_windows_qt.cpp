// Secondary windows as child processes of this program. The start data goes through a file of
// the user's own (0600, in a 0700 folder), read and removed by the child; each child listens on a
// local socket of the user's own whose name the start file carries, and the main window connects
// to it for each call: one request (method, argument, caller id), one reply (ok, text).
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/secondary_windows/secondary_windows.h"

#if defined(__linux__)
#include <sys/prctl.h>

#include <csignal>
#endif

namespace vennari::platform {
namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A folder only this user can enter, for the start files.
QString startFolder() {
    // Falls back to the temporary folder when the system names no runtime folder. mkpath leaves an
    // existing folder's mode as it is and makes a new one with the default mode, so the owner-only
    // mode is set after it, on every call.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString folder = base + QStringLiteral("/vennari-windows");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Start file: the socket name, the title, "width height", then the argument to the end.
QByteArray encodeStart(const QString& server, const WindowStart& start) {
    // Newlines end the first three fields, so one inside the title becomes a space; the argument
    // comes last and may hold newlines. Server "s", title "T", the default size and argument "abc"
    // give "s\nT\n800 600\nabc", which openSecondaryWindowHost splits again.
    QByteArray bytes = server.toUtf8() + '\n';
    QString title = text(start.title);
    title.replace('\n', ' ');
    bytes += title.toUtf8() + '\n';
    bytes += QByteArray::number(start.width) + ' ' + QByteArray::number(start.height) + '\n';
    bytes += QByteArray::fromStdString(start.argument);
    return bytes;
}

// The parent's side: holds one entry per child, from create until its process ends or fails to
// start. Each call opens a socket of its own, so calls that overlap cannot mix up their replies.
class ProcessWindows final : public SecondaryWindows {
public:
    explicit ProcessWindows(std::string program) : _program(std::move(program)) {}

    long long create(const WindowStart& start) override {
        // Used up even when a later step throws, so this object never hands out an id twice. The
        // process id keeps names apart between running instances: process 4120, window 2 gives
        // "vennari-window-4120-2".
        const long long id = _next++;
        const QString server =
            QStringLiteral("vennari-window-%1-%2").arg(QCoreApplication::applicationPid()).arg(id);
        const QString path =
            startFolder() +
            QStringLiteral("/%1-%2.start").arg(QCoreApplication::applicationPid()).arg(id);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw SecondaryWindowError("the window's start data could not be written: " +
                                       file.errorString().toStdString());
        // Set while the file is still empty, so the mode is narrowed before the data goes in.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray bytes = encodeStart(server, start);
        // write may only fill a buffer and a full disk show first in flush, so both are checked
        // before a child is started on the file.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw SecondaryWindowError("the window's start data could not be written: " +
                                       file.errorString().toStdString());
        file.close();

        auto* process = new QProcess(&_owner);
        process->setProgram(text(_program));
        process->setArguments({QStringLiteral("multi_window"), QString::number(id), '@' + path});
        process->setProcessChannelMode(QProcess::ForwardedChannels);
#if defined(__linux__)
        // A viewer is a window of this application: it ends with the process that opened it,
        // however that process ends, rather than stay behind on its own.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        // Comes after a normal exit and after a crash, but not when the program never started;
        // errorOccurred covers that case. The process object is still sending the signal here,
        // hence deleteLater.
        QObject::connect(process, &QProcess::finished, &_owner, [this, id, process] {
            _windows.erase(id);
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, &_owner,
                         [this, id, process, path](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart)
                                 return;
                             // No child will read the start file after a failed start, so it is
                             // removed here.
                             QFile::remove(path);
                             _windows.erase(id);
                             process->deleteLater();
                         });
        // Entered before start, so that a failure signalled during or after it finds the entry to
        // erase. create still returns the id then, and later calls to it get "no such window".
        _windows[id] = {process, server};
        process->start();
        return id;
    }

    std::vector<long long> ids() const override {
        std::vector<long long> list;
        for (const auto& [id, window] : _windows)
            list.push_back(id);
        return list;
    }

    void call(long long id, const std::string& method, const std::string& argument,
              std::chrono::milliseconds timeout, Reply reply) override {
        // Timeout, reply and socket error may each try to answer, so they share one Reply: the
        // first empties it and the rest return at the check. It is emptied before it runs, so an
        // answer that comes while it runs is dropped too.
        auto shared = std::make_shared<Reply>(std::move(reply));
        auto answer = [shared](std::optional<std::string> value, std::string error) {
            if (!*shared)
                return;
            auto once = std::move(*shared);
            *shared = nullptr;
            once(std::move(value), std::move(error));
        };
        auto found = _windows.find(id);
        if (found == _windows.end()) {
            QTimer::singleShot(0, &_owner, [answer] { answer(std::nullopt, "no such window"); });
            return;
        }
        auto* socket = new QLocalSocket(&_owner);
        // A child of the socket, which is also the context of the handlers below: deleting the
        // socket ends the whole exchange.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, answer] {
            answer(std::nullopt, "no reply in time");
            socket->deleteLater();
        });
        QObject::connect(socket, &QLocalSocket::connected, socket, [socket, method, argument] {
            QDataStream out(socket);
            // Types and order must match what SocketHost::accept reads. Ids from create start at
            // 1, so 0 is no child's id.
            out << text(method) << text(argument) << qint64(0);
        });
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] {
            QDataStream in(socket);
            // A reply may arrive in pieces: an incomplete read is rolled back, and the next
            // readyRead reads again from the first field.
            in.startTransaction();
            bool ok = false;
            QString value;
            in >> ok >> value;
            if (!in.commitTransaction())
                return;
            if (ok)
                answer(value.toStdString(), {});
            else
                answer(std::nullopt, value.toStdString());
            socket->deleteLater();
        });
        QObject::connect(socket, &QLocalSocket::errorOccurred, socket,
                         [socket, answer](QLocalSocket::LocalSocketError) {
                             answer(std::nullopt, socket->errorString().toStdString());
                             socket->deleteLater();
                         });
        // Started before connecting, so the limit covers the connection as well as the handler's
        // work. connectToServer comes last because it may signal before it returns.
        timer->start(timeout);
        socket->connectToServer(found->second.server);
    }

private:
    struct Window {
        QProcess* process;
        QString server;
    };
    std::string _program;
    QObject _owner;
    std::map<long long, Window> _windows;
    long long _next = 1;
};

// The child's side: listens from construction on and answers from its event loop. The handler runs
// in place there, so its time counts against the caller's timeout.
class SocketHost final : public SecondaryWindowHost {
public:
    SocketHost(long long id, WindowStart start, const QString& server)
        : _id(id), _start(std::move(start)) {
        _server.setSocketOptions(QLocalServer::UserAccessOption);
        // A socket file left under this name would make listen fail. The access option is set
        // first because it takes effect at listen.
        QLocalServer::removeServer(server);
        _server.listen(server);
        QObject::connect(&_server, &QLocalServer::newConnection, &_server, [this] { accept(); });
    }

    long long id() const override { return _id; }
    const WindowStart& start() const override { return _start; }
    void setHandler(Handler handler) override { _handler = std::move(handler); }

private:
    void accept() {
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            // The caller drops its connection once it has the reply or gives up; the socket then
            // deletes itself.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                QDataStream in(socket);
                in.startTransaction();
                QString method, argument;
                qint64 from = 0;
                in >> method >> argument >> from;
                if (!in.commitTransaction())
                    return;
                QDataStream out(socket);
                // Without a handler a complete reply with ok false still goes out, so the caller
                // gets the error at once instead of waiting for its timeout.
                if (_handler)
                    out << true
                        << text(_handler(method.toStdString(), argument.toStdString(), from));
                else
                    out << false << QStringLiteral("this window takes no calls");
                socket->flush();
            });
        }
    }

    long long _id;
    WindowStart _start;
    QLocalServer _server;
    Handler _handler;
};

}  // namespace

std::unique_ptr<SecondaryWindows> createSecondaryWindows(std::string program) {
    return std::make_unique<ProcessWindows>(std::move(program));
}

std::unique_ptr<SecondaryWindowHost> openSecondaryWindowHost(
    const std::vector<std::string>& arguments) {
    if (arguments.size() < 3 || arguments[0] != "multi_window" || arguments[2].empty() ||
        arguments[2][0] != '@')
        return nullptr;
    const QString path = text(arguments[2].substr(1));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SecondaryWindowError("the window's start data could not be read: " +
                                   file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    // Removed before parsing, so damaged data does not stay behind either. A second call with the
    // same arguments finds no file and throws.
    QFile::remove(path);
    const qsizetype first = bytes.indexOf('\n');
    // A missing newline gives -1, which carries through to `third`, so one test covers all three.
    // For "s\nT\n800 600\nabc" they are 1, 3 and 11: the size is the 7 bytes from 4, the argument
    // starts at 12.
    const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
    const qsizetype third = second < 0 ? -1 : bytes.indexOf('\n', second + 1);
    if (third < 0)
        throw SecondaryWindowError("the window's start data is damaged");
    WindowStart start;
    const QString server = QString::fromUtf8(bytes.left(first));
    start.title = bytes.mid(first + 1, second - first - 1).toStdString();
    const auto size = bytes.mid(second + 1, third - second - 1).split(' ');
    // Without exactly two parts the defaults of WindowStart stay; a part that is no number becomes
    // 0.
    if (size.size() == 2) {
        start.width = size[0].toInt();
        start.height = size[1].toInt();
    }
    start.argument = bytes.mid(third + 1).toStdString();
    return std::make_unique<SocketHost>(std::strtoll(arguments[1].c_str(), nullptr, 10),
                                        std::move(start), server);
}

}  // namespace vennari::platform
