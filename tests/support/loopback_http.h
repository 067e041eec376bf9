// One HTTP/1.0 request to a test server on loopback, answered in the test process: the tests
// poll their servers often, and a curl process for each look was a cost of its own on a small
// machine. What `curl -s -m 5` prints: the body whatever the status, nothing when no answer came
// within five seconds.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <optional>

namespace vennari::test {

// None when `url` is not plain http on 127.0.0.1 with a port; the answer's body otherwise.
inline std::optional<QByteArray> loopbackRequest(const QByteArray& method, const QString& url,
                                                 const QByteArray& body = {},
                                                 const QByteArray& contentType = {}) {
    const QUrl address(url);
    if (address.scheme() != "http" || address.host() != "127.0.0.1" || address.port() <= 0)
        return std::nullopt;
    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", static_cast<quint16>(address.port()));
    QDeadlineTimer deadline(5000);
    if (!tcp.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return QByteArray();
    QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray request =
        method + " " + target + " HTTP/1.0\r\nHost: " + address.authority().toUtf8() + "\r\n";
    if (!contentType.isEmpty())
        request += "Content-Type: " + contentType + "\r\n";
    if (method != "GET")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    tcp.write(request + "\r\n" + body);
    QByteArray answer;
    // HTTP/1.0: the server closes the connection after the body.
    while (tcp.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (tcp.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            answer += tcp.readAll();
        else if (tcp.error() != QAbstractSocket::RemoteHostClosedError)
            return QByteArray();
    }
    if (tcp.state() == QAbstractSocket::ConnectedState)
        return QByteArray();
    answer += tcp.readAll();
    const qsizetype start = answer.indexOf("\r\n\r\n");
    return start < 0 ? QByteArray() : answer.mid(start + 4);
}

}  // namespace vennari::test
