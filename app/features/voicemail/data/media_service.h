// MediaService: the media service's upload and conversion requests of the voicemail greeting and
// drop pages, plain HTTPS to a base address of the build. Every request carries the bearer
// access token; with no token held nothing is sent and the answer says the user must sign in
// again (a request without credentials would only be refused, and the user would never learn
// why). UI thread; owned by the service object that uses it; the network access manager lives
// as long as it does.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

namespace vennari::voicemail {

struct MediaAnswer {
    enum class Outcome { answered, signedOut, missingFile, failed };
    Outcome outcome = Outcome::failed;
    int status = 0;               // with `answered`
    nlohmann::ordered_json body;  // with `answered`: the JSON body, null when it was none
    std::string error;            // with `failed`, for the log
    bool ok() const { return outcome == Outcome::answered && status == 200; }
};

class MediaService {
public:
    // `token` answers the current access token (empty: none held). `caFiles` are PEM files of
    // extra trust anchors for the service's certificate (a loopback sandbox's own).
    MediaService(QString baseUrl, std::function<std::string()> token, QStringList caFiles = {});

    // POSTs the file at `localPath` as the one multipart part "file" (its name the path's last
    // segment), streamed from disk. An empty `contentType` sends the part without one.
    QCoro::Task<MediaAnswer> uploadFile(std::string path, std::string localPath,
                                        std::string contentType);
    // POSTs `body` as UTF-8 JSON.
    QCoro::Task<MediaAnswer> postJson(std::string path, nlohmann::ordered_json body);
    // Asks the service at `path` to turn the uploaded WAV stored at `s3Key` into an MP3.
    QCoro::Task<MediaAnswer> convertWavToMp3(std::string path, std::string s3Key);

    static constexpr int kTransferTimeoutMs = 120000;

private:
    QNetworkRequest requestFor(const std::string& path, const std::string& token) const;

    QString _base;
    std::function<std::string()> _token;
    QSslConfiguration _tls;
    QNetworkAccessManager _network;
};

}  // namespace vennari::voicemail
