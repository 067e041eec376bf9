#include "app/features/assistant/data/insights_export_saver.h"

#include <stdexcept>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/features/assistant/data/insights_html_export.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

std::optional<std::string> exportTargetPath(const std::string& chosen,
                                            const std::string& suggestedName) {
    if (chosen.empty())
        return std::nullopt;
    const QFileInfo info(QString::fromStdString(chosen));
    const bool isFolder = info.isDir();
    const QDir folder(isFolder ? info.absoluteFilePath() : info.absolutePath());
    const auto name = cleanFileNamePart(isFolder ? suggestedName : info.fileName().toStdString());
    if (name.empty() || !folder.exists())
        return std::nullopt;
    const QString target = folder.absoluteFilePath(QString::fromStdString(name));
    // A link there could point anywhere: it is not written through.
    const QFileInfo targetInfo(target);
    if (targetInfo.isSymLink() || targetInfo.isDir())
        return std::nullopt;
    return target.toStdString();
}

QCoro::Task<> exportHtml(std::string cdrCallId, ExportSurface& surface, std::string prefix,
                         std::string html, std::string dialogTitle, WallTime now) {
    // The surface belongs to the view that exports; the caller keeps it for the whole routine.
    ExportSurface* screen = &surface;
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const auto fileName = exportFileName(prefix, cdrCallId, millis);
    try {
        // What the dialog writes itself is newer than this; an older file of content is one the
        // user chose to replace.
        const QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-1);
        auto pending = screen->chooseSavePath(dialogTitle, fileName, "html", html);
        const auto chosen = co_await std::move(pending);
        if (!chosen)
            co_return;
        const auto target = exportTargetPath(*chosen, fileName);
        if (!target)
            throw std::runtime_error("the chosen path is not a file in a folder: " + *chosen);
        QFile file(QString::fromStdString(*target));
        const QFileInfo before(file);
        const bool filledByTheDialog =
            before.exists() && before.size() > 0 && before.lastModified().toUTC() >= asked;
        if (!filledByTheDialog) {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(file.errorString().toStdString());
            const auto written = file.write(html.data(), static_cast<qint64>(html.size()));
            if (written != static_cast<qint64>(html.size()) || !file.flush())
                throw std::runtime_error(file.errorString().toStdString());
            file.close();
        }
        screen->showMessage("Saved to " + *target, std::chrono::seconds(3));
    } catch (...) {
        Log::e("[InsightsExport] saveFile failed: " + errorText(std::current_exception()));
        screen->copyToClipboard(html);
        screen->showMessage(kExportFailedMessage, std::chrono::seconds(2));
    }
}

}  // namespace vennari
