#include "app/utils/url_launcher.h"

#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>

#include "platform/url_launcher/url_launcher.h"

namespace vennari {
namespace {

std::unique_ptr<platform::UrlOpener>& opener() {
    static std::unique_ptr<platform::UrlOpener> current;
    if (!current)
        current = platform::createUrlOpener();
    return current;
}

}  // namespace

QCoro::Task<> UrlLauncher::launch(std::string url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        throw std::runtime_error("Could not launch " + url);
    // The opener may answer at once or once the program it started has shown whether it runs.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answered = promise->future();
    opener()->openWatched(url, [promise](bool taken) {
        promise->addResult(taken);
        promise->finish();
    });
    const bool taken = co_await answered;
    if (!taken)
        throw std::runtime_error("Could not launch " + url);
}

void UrlLauncher::setOpenerForTesting(std::unique_ptr<platform::UrlOpener> replacement) {
    opener() = std::move(replacement);
}

QCoro::Task<> openPathOnExplorer(std::string path, std::string program) {
    if (program.empty()) {
#if defined(_WIN32)
        program = "explorer";
#else
        program = "xdg-open";
#endif
    }
    QProcess process;
    // The path goes as one argument, never through a shell.
    const QString executable = QString::fromStdString(program);
    const QStringList arguments{QString::fromStdString(path)};
    auto wrapped = qCoro(process);
    auto starting = wrapped.start(executable, arguments);
    if (!co_await starting)
        co_return;
    auto finishing = wrapped.waitForFinished(std::chrono::minutes(10));
    co_await finishing;
}

}  // namespace vennari
