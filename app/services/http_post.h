// One HTTP POST read to its end, for the services that talk to a server over plain HTTP (the
// identity server's token endpoint, the GraphQL endpoint). UI thread; the caller owns the
// network access manager, which outlives the request.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vennari {

struct HttpAnswer {
    std::optional<int> status;  // set when an HTTP answer arrived, with its body
    QByteArray body;
    std::string error;  // otherwise the network error's text, which names the address only
};

QCoro::Task<HttpAnswer> postForAnswer(QNetworkAccessManager& network, QNetworkRequest request,
                                      QByteArray body, int transferTimeoutMs);

}  // namespace vennari
