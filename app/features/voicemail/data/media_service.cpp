#include "app/features/voicemail/data/media_service.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <utility>

#include <qcoro/qcoronetworkreply.h>

#include "app/loggers/app_logger.h"

namespace vennari::voicemail {
namespace {

// The callers turn a failure into a message for the user: the log says which request and why
// (the path only: the address carries no secret, the token travels in a header).
MediaAnswer readReply(QNetworkReply* reply, const std::string& path) {
    MediaAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.error = reply->errorString().toStdString();
        Log::w("MediaService: " + path + " failed: " + answer.error);
        return answer;
    }
    answer.outcome = MediaAnswer::Outcome::answered;
    answer.status = status.toInt();
    if (answer.status < 200 || answer.status >= 300)
        Log::w("MediaService: " + path + " answered " + std::to_string(answer.status));
    const QByteArray body = reply->readAll();
    answer.body = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
    if (answer.body.is_discarded())
        answer.body = nullptr;
    return answer;
}

// Waits for `reply` and reads it; a reply deleted meanwhile (its network went with the service)
// is a failure.
QCoro::Task<MediaAnswer> answerOf(QNetworkReply* reply, std::string path) {
    QPointer<QNetworkReply> watched(reply);
    co_await reply;
    if (!watched)
        co_return MediaAnswer{MediaAnswer::Outcome::failed, 0, nullptr,
                              "the request was cancelled"};
    reply->deleteLater();
    co_return readReply(reply, path);
}

}  // namespace

MediaService::MediaService(QString baseUrl, std::function<std::string()> token, QStringList caFiles)
    : _base(std::move(baseUrl)),
      _token(std::move(token)),
      _tls(QSslConfiguration::defaultConfiguration()) {
    while (_base.endsWith(QLatin1Char('/')))
        _base.chop(1);
    for (const QString& file : caFiles)
        _tls.addCaCertificates(file);
}

QCoro::Task<MediaAnswer> MediaService::uploadFile(std::string path, std::string localPath,
                                                  std::string contentType) {
    const std::string token = _token ? _token() : std::string();
    if (token.empty())
        co_return MediaAnswer{MediaAnswer::Outcome::signedOut};
    auto file = std::make_unique<QFile>(QString::fromStdString(localPath));
    if (localPath.empty() || !file->open(QIODevice::ReadOnly))
        co_return MediaAnswer{MediaAnswer::Outcome::missingFile};
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // The name inside the quoted header value, encoded as browsers send it: a quote or a line
    // break in a file's name would otherwise end the value or add headers of its own.
    QString name = QFileInfo(QString::fromStdString(localPath)).fileName();
    name.replace(QLatin1Char('"'), QStringLiteral("%22"))
        .replace(QLatin1Char('\r'), QStringLiteral("%0D"))
        .replace(QLatin1Char('\n'), QStringLiteral("%0A"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
    if (!contentType.empty())
        part.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(contentType));
    // The part reads the file as it goes out; the form owns it.
    part.setBodyDevice(file.get());
    file->setParent(form);
    file.release();
    form->append(part);

    QNetworkReply* reply = _network.post(requestFor(path, token), form);
    form->setParent(reply);
    auto answering = answerOf(reply, std::move(path));
    co_return co_await std::move(answering);
}

QCoro::Task<MediaAnswer> MediaService::postJson(std::string path, nlohmann::ordered_json body) {
    const std::string token = _token ? _token() : std::string();
    if (token.empty())
        co_return MediaAnswer{MediaAnswer::Outcome::signedOut};
    QNetworkRequest request = requestFor(path, token);
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = _network.post(request, QByteArray::fromStdString(body.dump()));
    auto answering = answerOf(reply, std::move(path));
    co_return co_await std::move(answering);
}

QCoro::Task<MediaAnswer> MediaService::convertWavToMp3(std::string path, std::string s3Key) {
    nlohmann::ordered_json body{
        {"inputType", "WAV"}, {"outputType", "MP3"}, {"s3Key", std::move(s3Key)}};
    return postJson(std::move(path), std::move(body));
}

// The service's request for `path`: the user's token, the transfer limit and the service's TLS.
QNetworkRequest MediaService::requestFor(const std::string& path, const std::string& token) const {
    QNetworkRequest request(QUrl(_base + QString::fromStdString(path)));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setSslConfiguration(_tls);
    return request;
}

}  // namespace vennari::voicemail
