/*
 * Resolves host names on a Qt event loop, through the system's resolver or by one UDP question to
 * a chosen server. Each lookup is a heap object parented to the resolver's context object; it
 * holds the callback and the timer and, for a direct question, owns the socket's notifier. The
 * time-out, the resolver's reply and the socket all end in finish(), where the first to arrive
 * wins and queues the callback. Destroying the resolver deletes the running lookups together with
 * their timers, notifiers and queued calls, which is why they never answer.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/connectivity/dns_lookup.h"
#include "platform/connectivity/dns_message.h"

namespace vennari::platform {
namespace {

// One running lookup: answers once, then deletes itself.
class Pending : public QObject {
public:
    // The timer starts here, before the question is asked, so the time-out covers the whole
    // lookup.
    Pending(QObject* parent, std::chrono::milliseconds timeout, DnsLookup::Done done)
        : QObject(parent), _done(std::move(done)) {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { finish({{}, "timed out"}); });
        _timer.start(timeout);
    }
    // Later turn always: the caller is promised no answer inside its call.
    void finish(DnsLookup::Answer answer) {
        // The object outlives its answer until the loop deletes it, so a late datagram or time-out
        // can still get here; only the first call counts.
        if (_finished)
            return;
        _finished = true;
        _timer.stop();
        // Stops a system lookup that is still running after a time-out. Direct questions leave
        // this empty, hence the test.
        if (_onFinish)
            _onFinish();
        // With this object as the context, the queued call is discarded if the resolver, and this
        // object with it, is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, answer = std::move(answer)]() mutable {
                // The callback moves to a local because it may destroy the resolver, which deletes
                // this object while the callback runs. Nothing of the object may be touched after
                // done().
                auto done = std::move(_done);
                deleteLater();
                done(std::move(answer));
            },
            Qt::QueuedConnection);
    }
    std::function<void()> _onFinish;

private:
    DnsLookup::Done _done;
    QTimer _timer;
    bool _finished = false;
};

class QtDnsLookup final : public DnsLookup {
public:
    explicit QtDnsLookup(std::optional<std::pair<QHostAddress, quint16>> server)
        : _server(std::move(server)) {}

    void lookup(const std::string& host, std::chrono::milliseconds timeout, Done done) override {
        auto* pending = new Pending(&_context, timeout, std::move(done));
        if (_server) {
            askServer(pending, host);
        } else {
            askSystem(pending, host);
        }
    }

private:
    // The lookup answers on this thread with `pending` as context; errors become text, addresses
    // become strings in the order the resolver gave them.
    static void askSystem(Pending* pending, const std::string& host) {
        QPointer<Pending> guard(pending);
        const int id = QHostInfo::lookupHost(
            QString::fromStdString(host), pending, [guard](const QHostInfo& info) {
                if (!guard)
                    return;
                Answer answer;
                if (info.error() != QHostInfo::NoError) {
                    answer.error = info.errorString().toStdString();
                } else {
                    for (const QHostAddress& address : info.addresses())
                        answer.addresses.push_back(address.toString().toStdString());
                }
                guard->finish(std::move(answer));
            });
        // The id exists only once lookupHost has returned, so the abort is installed after the
        // start and not in the constructor.
        pending->_onFinish = [id] { QHostInfo::abortHostLookup(id); };
    }

    // The early failures below call finish() directly; it defers the callback, so the caller still
    // gets no answer inside lookup().
    void askServer(Pending* pending, const std::string& host) {
        // The upper bound is exclusive, so the id covers 0 to 65535. dns::parse passes over
        // replies that carry another id.
        const auto id = quint16(QRandomGenerator::global()->bounded(65536));
        const std::vector<uint8_t> query = dns::query(id, host);
        if (query.empty()) {
            pending->finish({{}, "not a host name"});
            return;
        }
        // A plain connected socket: it hears the far side's "port unreachable" as
        // ECONNREFUSED on the next read, which Qt's datagram socket does not report.
        const QHostAddress& server = _server->first;
        const int family = server.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
        // Non-blocking, so the read loop below ends with EAGAIN when the queue is empty and does
        // not stall the event loop.
        const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            pending->finish({{}, std::string("no socket: ") + std::strerror(errno)});
            return;
        }
        // Qt gives the port and the IPv4 address in host byte order, so both are swapped: port 53
        // is sent as the bytes 0x00 0x35. The IPv6 bytes are already in network order and are
        // copied as they are.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(_server->second);
            v4->sin_addr.s_addr = htonl(server.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(_server->second);
            const Q_IPV6ADDR bytes = server.toIPv6Address();
            std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
            length = sizeof(sockaddr_in6);
        }
        // From here the descriptor belongs to the notifier, and the notifier to `pending`.
        // Deleting the lookup therefore closes the socket on each path, so no branch below closes
        // it.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, pending);
        // The notifier has let go of the descriptor by the time it reports its destruction.
        QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
        QObject::connect(
            notifier, &QSocketNotifier::activated, pending, [pending, notifier, fd, id] {
                // One wake-up may stand for several datagrams, so read until the answer turns up
                // or nothing is left. After EINTR it is enough to return: unread data wakes the
                // notifier again.
                for (;;) {
                    char datagram[1500];
                    const ssize_t got = ::recv(fd, datagram, sizeof datagram, 0);
                    if (got < 0) {
                        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                            return;
                        notifier->setEnabled(false);
                        pending->finish({{}, std::strerror(errno)});
                        return;
                    }
                    Answer answer =
                        dns::parse(id, reinterpret_cast<const uint8_t*>(datagram), size_t(got));
                    if (answer.error != dns::kNotOurs) {
                        // The object lives until a later turn; without this, more datagrams would
                        // keep waking the handler until then.
                        notifier->setEnabled(false);
                        pending->finish(std::move(answer));
                        return;
                    }
                }
            });
        // Connecting a UDP socket sends nothing. It fixes the peer, so the kernel passes on only
        // datagrams from that address and port, and send() needs no address.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::send(fd, query.data(), query.size(), 0) < 0) {
            notifier->setEnabled(false);
            pending->finish({{}, std::strerror(errno)});
        }
    }

    QObject _context;  // running lookups die with the resolver, unanswered
    std::optional<std::pair<QHostAddress, quint16>> _server;
};

}  // namespace

// The split is at the last colon, because an IPv6 address has colons of its own: "[::1]:53" gives
// "[::1]" and "53", and the brackets are then removed.
std::unique_ptr<DnsLookup> makeDnsLookup(const std::string& server) {
    if (server.empty())
        return std::make_unique<QtDnsLookup>(std::nullopt);
    const auto colon = server.rfind(':');
    QHostAddress address;
    bool portOk = false;
    quint16 port = 0;
    if (colon != std::string::npos) {
        std::string host = server.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        address = QHostAddress(QString::fromStdString(host));
        // toUShort reports failure for text that is no number and for values above 65535. Without
        // a colon the address stays null, so the check below refuses that too.
        port = QString::fromStdString(server.substr(colon + 1)).toUShort(&portOk);
    }
    if (address.isNull() || !portOk || port == 0)
        throw std::invalid_argument("a DNS server is an address and a port: " + server);
    return std::make_unique<QtDnsLookup>(std::make_pair(address, port));
}

}  // namespace vennari::platform
