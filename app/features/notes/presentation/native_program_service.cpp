#include "app/features/notes/presentation/native_program_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include "app/loggers/app_logger.h"
#include "platform/pinned_program/pinned_program.h"

namespace vennari::notes {

PinnedDownloadFile::PinnedDownloadFile(const QString& target, std::string pinnedSha256)
    : _file(target), _pinned(std::move(pinnedSha256)) {
    // The temporary file is the only one written until the hash is known.
    _file.setDirectWriteFallback(false);
}

bool PinnedDownloadFile::open() {
    QDir().mkpath(QFileInfo(_file.fileName()).absolutePath());
    return _file.open(QIODevice::WriteOnly);
}

void PinnedDownloadFile::write(const QByteArray& bytes) {
    _hash.addData(bytes);
    _file.write(bytes);
}

std::string PinnedDownloadFile::finish() {
    if (!platform::sameSha256(_hash.result().toHex().toStdString(), _pinned)) {
        _file.cancelWriting();
        _file.commit();  // drops the temporary file; the place stays as it was
        return "the downloaded file is not the pinned program";
    }
    if (!_file.commit())
        return "cannot write " + _file.fileName().toStdString();
    return {};
}

NativeProgramService::NativeProgramService(std::unique_ptr<platform::PinnedPrograms> programs,
                                           std::string downloadUrl, std::string pinnedSha256)
    : _programs(std::move(programs)),
      _downloadUrl(std::move(downloadUrl)),
      _pinned(std::move(pinnedSha256)) {}

NativeProgramService::~NativeProgramService() = default;

std::string NativeProgramService::downloadPlace(const std::string& userProfile) {
    return userProfile + "\\AppData\\Local\\Vennari\\NetworkTest\\thebcs.exe";
}

std::vector<std::string> NativeProgramService::places(const std::string& userProfile) {
    return {downloadPlace(userProfile),
            userProfile + "\\Downloads\\thebcs.exe",
            userProfile + "\\Desktop\\thebcs.exe",
            "C:\\Program Files\\Visualware\\thebcs.exe",
            "C:\\Program Files (x86)\\Visualware\\thebcs.exe",
            userProfile + "\\AppData\\Local\\Visualware\\thebcs.exe"};
}

bool NativeProgramService::available() const {
    return _programs && _programs->supported() && _pinned.size() == 64;
}

QCoro::Task<bool> NativeProgramService::isRunning() {
    const bool running = available() && _programs->isRunning("thebcs.exe");
    Log::d(std::string("NetworkAssessmentOverlay: _isNativeAppRunning (thebcs.exe) => ") +
           (running ? "true" : "false"));
    co_return running;
}

std::optional<std::string> NativeProgramService::find() {
    if (!available())
        return std::nullopt;
    return platform::findPinned(*_programs, places(_programs->userProfile()), _pinned);
}

bool NativeProgramService::exists(const std::string& path) {
    return available() && _programs->exists(path);
}

NativeProgram::Started NativeProgramService::start(const std::string& path) {
    if (!available())
        return {false, 0, "the program is not available on this system"};
    const auto started = _programs->startPinned(path, _pinned);
    return {started.ok, started.pid, started.error};
}

QCoro::Task<NativeProgram::Download> NativeProgramService::download(
    std::function<void(double)> progress) {
    Download result;
    if (!available()) {
        result.error = "the program is not available on this system";
        co_return result;
    }
    const QUrl url(QString::fromStdString(_downloadUrl));
    if (url.scheme() != QLatin1String("https")) {
        result.error = "the download address is not https";
        co_return result;
    }
    const std::string path = downloadPlace(_programs->userProfile());
    const QString target = QDir::fromNativeSeparators(QString::fromStdString(path));
    if (!_network)
        _network = std::make_unique<QNetworkAccessManager>();
    Log::d("NetworkAssessmentOverlay: Downloading from " + _downloadUrl);
    PinnedDownloadFile file(target, _pinned);
    if (!file.open()) {
        result.error = "cannot write " + target.toStdString();
        co_return result;
    }
    QNetworkRequest request(url);
    QPointer<QNetworkReply> reply = _network->get(request);
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, &file] { file.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [progress](qint64 received, qint64 total) {
                         if (total >= 1 && progress)
                             progress(double(received) / double(total));
                     });
    co_await qCoro(reply.data()).waitForFinished(std::chrono::minutes(10));
    if (!reply) {
        result.error = "the download went away";
        co_return result;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status != 200) {
        result.error = status ? "Download failed with status " + std::to_string(status)
                              : reply->errorString().toStdString();
        co_return result;
    }
    if (status != 200) {
        result.error = "Download failed with status " + std::to_string(status);
        co_return result;
    }
    file.write(reply->readAll());
    // What arrived is put in place only when it is the pinned program.
    if (auto error = file.finish(); !error.empty()) {
        result.error = std::move(error);
        co_return result;
    }
    result.path = path;
    co_return result;
}

}  // namespace vennari::notes
