// A DNS server on a loopback port for tests of reachability probes: answers every question for
// an IPv4 address with one address, with "no such name", or not at all, as the test sets it.
// Lives on the test's event loop.
#pragma once

#include <QHostAddress>
#include <QUdpSocket>
#include <string>
#include <vector>

namespace vennari::test {

class LoopbackDns {
public:
    enum class Mode { answer, noSuchName, silent };

    LoopbackDns() {
        _socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&_socket, &QUdpSocket::readyRead, &_socket, [this] { serve(); });
    }
    // "127.0.0.1:<port>", the form the lookup takes as its server.
    std::string server() const { return "127.0.0.1:" + std::to_string(_socket.localPort()); }
    quint16 port() const { return _socket.localPort(); }

    Mode mode = Mode::answer;
    QHostAddress address{QStringLiteral("192.0.2.7")};
    std::vector<std::string> asked;  // the names of the questions, in order

private:
    void serve() {
        while (_socket.hasPendingDatagrams()) {
            QByteArray query(qsizetype(_socket.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 fromPort = 0;
            if (_socket.readDatagram(query.data(), query.size(), &from, &fromPort) < 12)
                continue;
            qsizetype end = 12;
            std::string name;
            while (end < query.size() && query[end] != 0) {
                const int length = quint8(query[end]);
                if (!name.empty())
                    name += '.';
                name.append(query.constData() + end + 1, size_t(length));
                end += 1 + length;
            }
            asked.push_back(name);
            if (mode == Mode::silent)
                continue;
            const qsizetype questionEnd = end + 1 + 4;
            QByteArray reply = query.left(questionEnd);
            const bool answer = mode == Mode::answer;
            reply[2] = char(0x81);
            reply[3] = char(answer ? 0x80 : 0x83);
            reply[6] = 0;
            reply[7] = char(answer ? 1 : 0);
            if (answer) {
                const quint32 ipv4 = address.toIPv4Address();
                const char record[] = {char(0xc0),
                                       12,
                                       0,
                                       1,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       60,
                                       0,
                                       4,
                                       char(ipv4 >> 24),
                                       char(ipv4 >> 16),
                                       char(ipv4 >> 8),
                                       char(ipv4)};
                reply.append(record, sizeof record);
            }
            _socket.writeDatagram(reply, from, fromPort);
        }
    }

    QUdpSocket _socket;
};

}  // namespace vennari::test
