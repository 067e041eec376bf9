/*
 * Fetches a voicemail over https and writes it to a file in the folder the settings name. The link
 * is checked first, then the whole body is read into memory, and only then is the folder looked up
 * and the file written, so a failed request leaves nothing on disk. The file name is built from
 * the link's last segment and a time stamp given by the caller. Failures are thrown as
 * std::runtime_error from within the task, so they reach whoever awaits it.
 */
#include "app/features/history/data/voicemail/voicemail_download.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

#include <qcoro/qcoronetworkreply.h>

namespace vennari {

VoicemailDownloadSettings defaultVoicemailDownloadSettings() {
    VoicemailDownloadSettings settings;
    // The folder is looked up when a download asks for it, not when the settings are made. An
    // empty location becomes none, which the download reports as a missing folder.
    settings.downloadsDir = []() -> std::optional<std::string> {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (dir.isEmpty())
            return std::nullopt;
        return dir.toStdString();
    };
    return settings;
}

namespace {

bool refused(char32_t c) {
    return c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '<' || c == '>' || c == ':' ||
           c == '"' || c == '|' || c == '?' || c == '*';
}

// Goes through whole code points rather than UTF-16 units, so a character stored as a surrogate
// pair is kept or dropped as one. Besides the refused characters it drops the control range 0x80
// to 0x9f.
QString cleaned(const QString& segment) {
    QString out;
    for (char32_t c : segment.toUcs4())
        if (!refused(c) && !(c >= 0x80 && c < 0xa0))
            out.append(QString::fromUcs4(&c, 1));
    // Runs after the refused characters are gone, because dropping one can bring two dots
    // together: "a.:.b" becomes "a..b", then "a.b". It repeats because one pass over "...." still
    // leaves "..".
    while (out.contains(".."))
        out.replace("..", ".");
    // Windows drops leading and trailing blanks and dots; a name of dots alone is no name.
    while (!out.isEmpty() && (out.front() == ' ' || out.front() == '.'))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == ' ' || out.back() == '.'))
        out.chop(1);
    return out;
}

}  // namespace

std::string voicemailFileName(const std::string& url, int64_t epochMilliseconds) {
    const QUrl link(QString::fromStdString(url));
    // The segment is decoded before it is cleaned, so percent-encoded refused characters are
    // removed as well.
    const QString name = cleaned(link.fileName(QUrl::FullyDecoded));
    QString base = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf('.');
    // Only 1 to 10 ASCII letters or digits after the last dot count as an extension. "note.mp3" at
    // 1700000000000 gives "note_1700000000000.mp3", while "note.v-2" has no extension and gives
    // "note.v-2_1700000000000".
    if (dot > 0) {
        const QString candidate = name.mid(dot + 1);
        bool plain = !candidate.isEmpty() && candidate.size() <= 10;
        for (QChar c : candidate)
            plain = plain && c.isLetterOrNumber() && c.unicode() < 0x80;
        if (plain) {
            base = name.left(dot);
            extension = candidate;
        }
    }
    // Cutting off the extension can leave a blank or dot at the end, as in "note .mp3", so the
    // base is cleaned again.
    base = cleaned(base);
    if (base.isEmpty())
        base = "voicemail";
    QString file = base + "_" + QString::number(epochMilliseconds);
    if (!extension.isEmpty())
        file += "." + extension;
    return file.toStdString();
}

QCoro::Task<std::string> downloadVoicemail(std::string url, VoicemailDownloadSettings settings,
                                           int64_t epochMilliseconds) {
    const QUrl link(QString::fromStdString(url));
    if (!link.isValid() || link.scheme().toLower() != "https" || link.host().isEmpty())
        throw std::runtime_error("Only https links can be downloaded");
    // Declared before the reply, so that it is destroyed after it; the reply must not outlive its
    // manager.
    QNetworkAccessManager network;
    QNetworkRequest request(link);
    // These certificates are added to the default authorities and do not replace them.
    if (!settings.extraCaCertificatesPem.empty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        for (const auto& pem : settings.extraCaCertificatesPem)
            ssl.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(pem)));
        request.setSslConfiguration(ssl);
    }
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only status 200 passes. Another success status, such as 204, fails even though the network
    // reports no error.
    if (reply->error() != QNetworkReply::NoError || status != 200)
        throw std::runtime_error("Failed to download file");
    const QByteArray body = reply->readAll();

    const std::optional<std::string> folder =
        settings.downloadsDir ? settings.downloadsDir() : std::nullopt;
    if (!folder || folder->empty())
        throw std::runtime_error("Downloads folder not found");
    QDir dir(QString::fromStdString(*folder));
    // Also creates missing parent folders and succeeds when the folder is already there. It has to
    // come before the canonical path below, which is empty for a folder that does not exist.
    if (!dir.mkpath("."))
        throw std::runtime_error("Cannot create the Downloads folder");
    const QString root = QFileInfo(dir.absolutePath()).canonicalFilePath();
    const QString path =
        dir.absoluteFilePath(QString::fromStdString(voicemailFileName(url, epochMilliseconds)));
    // The name holds no separator; this stays as the rule that no download leaves the folder.
    if (QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() != root)
        throw std::runtime_error("Refusing to write outside the Downloads folder");
    // The data goes to a temporary file that takes the final name on commit, so a failed write
    // leaves no partial file under that name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        throw std::runtime_error("Cannot write " + path.toStdString());
    co_return path.toStdString();
}

}  // namespace vennari
