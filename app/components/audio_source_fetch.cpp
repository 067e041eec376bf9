#include "app/components/audio_source_fetch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

constexpr int kTransferTimeoutMs = 30000;
// A recording of several hours as WAV stays below this; anything larger is not a recording.
constexpr qint64 kLargestCopy = qint64(1) << 30;

QList<QSslCertificate>& trustAnchors() {
    static QList<QSslCertificate> anchors;
    return anchors;
}

QString& cacheFolderOverride() {
    static QString folder;
    return folder;
}

QString cacheFolder() {
    if (!cacheFolderOverride().isEmpty())
        return cacheFolderOverride();
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return support.isEmpty() ? QString() : support + QStringLiteral("/audio_cache");
}

// What went wrong with the request, for the player's line.
std::string networkError(QNetworkReply& reply, const QString& sslError) {
    switch (reply.error()) {
        case QNetworkReply::SslHandshakeFailedError:
            return "the server's certificate is not trusted" +
                   (sslError.isEmpty() ? std::string() : " (" + sslError.toStdString() + ")");
        case QNetworkReply::ConnectionRefusedError:
            return "the server refused the connection";
        case QNetworkReply::HostNotFoundError:
            return "the server " + reply.url().host().toStdString() + " could not be found";
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            return "the server did not answer in time";
        case QNetworkReply::RemoteHostClosedError:
            return "the server closed the connection";
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return "there is no network connection";
        default:
            return reply.errorString().toStdString();
    }
}

}  // namespace

void setAudioTrustAnchors(const QStringList& pemFiles) {
    QList<QSslCertificate> anchors;
    for (const QString& name : pemFiles) {
        QFile file(name);
        const auto read = file.open(QIODevice::ReadOnly)
                              ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                              : QList<QSslCertificate>();
        if (read.isEmpty())
            Log::w("AudioSourceFetch: no certificate could be read from " + name.toStdString());
        anchors.append(read);
    }
    trustAnchors() = anchors;
}

std::vector<std::string> audioTrustAnchorsPem() {
    std::vector<std::string> pems;
    for (const QSslCertificate& anchor : trustAnchors())
        pems.push_back(anchor.toPem().toStdString());
    return pems;
}

void setAudioCacheFolderForTesting(const QString& folder) {
    cacheFolderOverride() = folder;
}

std::string audioCopyName(const std::string& url) {
    const QUrl link(QString::fromStdString(url));
    const QByteArray place = link.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    const QByteArray hash =
        QCryptographicHash::hash(place, QCryptographicHash::Sha1).toHex().left(10);
    QString name;
    for (const QChar c : link.fileName(QUrl::FullyDecoded)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (plain)
            name.append(c);
    }
    while (name.startsWith('.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("audio");
    return (QString::fromLatin1(hash) + '_' + name.right(80)).toStdString();
}

QCoro::Task<AudioSourceCopy> fetchAudioSource(std::string url) {
    const QUrl link(QString::fromStdString(url));
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || link.host().isEmpty() || (scheme != "http" && scheme != "https"))
        co_return AudioSourceCopy{{}, "the link is not a web address"};
    const QString folder = cacheFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        co_return AudioSourceCopy{{}, "the audio cache folder cannot be made"};
    const QString path = QDir(folder).filePath(QString::fromStdString(audioCopyName(url)));

    // Declared before the reply, so that the reply, which writes into it, goes first.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        co_return AudioSourceCopy{{}, "the audio cache folder cannot be written"};
    QNetworkAccessManager network;
    QNetworkRequest request(link);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!trustAnchors().isEmpty())
        tls.addCaCertificates(trustAnchors());
    request.setSslConfiguration(tls);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QString sslError;
    bool tooLarge = false;
    QSaveFile* out = file.get();
    QNetworkReply* in = reply.get();
    QObject::connect(in, &QNetworkReply::sslErrors, in, [&sslError](const QList<QSslError>& all) {
        if (!all.isEmpty() && sslError.isEmpty())
            sslError = all.first().errorString();
    });
    QObject::connect(in, &QIODevice::readyRead, in, [in, out, &tooLarge] {
        // Only a successful answer's body is the file.
        const int status = in->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = in->readAll();
        if (status >= 200 && status < 300 && !tooLarge) {
            out->write(chunk);
            if (out->size() > kLargestCopy) {
                tooLarge = true;
                in->abort();
            }
        }
    });
    co_await qCoro(in).waitForFinished();
    // A log line names no query: a signed link carries its access there.
    const std::string where = link.adjusted(QUrl::RemoveQuery).toString().toStdString();
    const int status = in->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::string error;
    if (tooLarge) {
        error = "the file is too large to play";
    } else if (status >= 300) {
        const QString phrase = in->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        error = "the server answered " + std::to_string(status) +
                (phrase.isEmpty() ? std::string() : " " + phrase.toStdString());
    } else if (in->error() != QNetworkReply::NoError) {
        error = networkError(*in, sslError);
    } else {
        const QByteArray rest = in->readAll();
        if (status >= 200 && status < 300)
            file->write(rest);
        if (file->size() == 0)
            error = "the server sent an empty file";
        else if (!file->commit())
            error = "the audio cache folder cannot be written";
    }
    if (!error.empty()) {
        file->cancelWriting();
        Log::w("AudioSourceFetch: " + where + ": " + error);
        co_return AudioSourceCopy{{}, error};
    }
    Log::d("AudioSourceFetch: " + where + " fetched, " + std::to_string(QFileInfo(path).size()) +
           " bytes");
    reportAppEvent("audio fetched " + where);
    co_return AudioSourceCopy{path.toStdString(), {}};
}

}  // namespace vennari
