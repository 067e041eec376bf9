#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

#include "platform/url_launcher/url_launcher.h"

namespace vennari::platform {
namespace {

// How long the desktop's opener may run before the address counts as taken: a browser that
// cannot start (no display, refused to run) makes it fail well within this; a browser that
// starts may keep it running for as long as the browser runs.
constexpr int kSettleMs = 5000;

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        return address.isValid() && !address.scheme().isEmpty() &&
               QDesktopServices::openUrl(address);
    }

    // The desktop services only say whether xdg-open started, so a browser that fails goes
    // unseen: here xdg-open runs as a process of its own and its exit status is the answer.
    void openWatched(const std::string& url, std::function<void(bool)> answer) override {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        if (!address.isValid() || address.scheme().isEmpty()) {
            answer(false);
            return;
        }
        auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
        auto give = [once](bool taken) {
            if (auto pending = std::exchange(*once, nullptr))
                pending(taken);
        };
        // Not parented: it outlives the window, so closing the application never ends the
        // browser the opener started.
        auto* process = new QProcess;
        process->setProgram(QStringLiteral("xdg-open"));
        process->setArguments({address.toString(QUrl::FullyEncoded)});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, address, give](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart)
                                 return;
                             // No xdg-open: the desktop services' own way (a portal).
                             give(QDesktopServices::openUrl(address));
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::finished, process,
                         [process, give](int code, QProcess::ExitStatus status) {
                             give(status == QProcess::NormalExit && code == 0);
                             process->deleteLater();
                         });
        QTimer::singleShot(kSettleMs, process, [give] { give(true); });
        process->start();
    }
};

}  // namespace

std::unique_ptr<UrlOpener> createUrlOpener() {
    return std::make_unique<DesktopUrlOpener>();
}

}  // namespace vennari::platform
