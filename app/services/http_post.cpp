/*
 * Posts a body and turns the finished reply into an HttpAnswer: an HTTP status of any kind, 404
 * included, comes back with its body, and error text is set only when no status arrived.
 */
#include "app/services/http_post.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace vennari {

QCoro::Task<HttpAnswer> postForAnswer(QNetworkAccessManager& network, QNetworkRequest request,
                                      QByteArray body, int transferTimeoutMs) {
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = network.post(request, body);
    // The reply may be deleted during the wait; this pointer then turns null, while the raw one
    // would dangle.
    QPointer<QNetworkReply> watched(reply);
    co_await reply;
    if (!watched)
        co_return HttpAnswer{std::nullopt, {}, "the request was cancelled"};
    reply->deleteLater();
    HttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.status = status.toInt();
        answer.body = reply->readAll();
    } else {
        answer.error = reply->errorString().toStdString();
    }
    co_return answer;
}

}  // namespace vennari
