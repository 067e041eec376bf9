#include "app/main/startup_screen.h"

#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QVariant>

#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

const QUrl kStartupView(QStringLiteral("qrc:/qt/qml/Vennari/Main/Startup.qml"));

}  // namespace

void StartupScreen::show() {
    if (!_view || showing())
        return;
    _view->setSource(kStartupView);
    if (_view->status() != QQuickView::Ready)
        for (const auto& error : _view->errors())
            Log::e("Main: QML: " + error.toString());
}

bool StartupScreen::showing() const {
    return _view && _view->source() == kStartupView && _view->rootObject();
}

void StartupScreen::waitingFor(const QString& text) {
    if (showing())
        _view->rootObject()->setProperty("waitingFor", text);
}

void StartupScreen::failed(const QString& what, const QString& reason) {
    if (!_view)
        return;
    // The root view may have been the one that failed: the start-up page comes back for it.
    if (!showing()) {
        _view->setSource(QUrl());
        show();
    }
    if (!showing())
        return;
    auto* root = _view->rootObject();
    root->setProperty("waitingFor", QString());
    root->setProperty("failureReason", reason);
    root->setProperty("failure", what);
}

QString StartupScreen::keyringWait() {
    return QStringLiteral(
        "Waiting for the system keyring. If a window asks for its password, or to choose one "
        "for a new keyring, answer it to go on.");
}

}  // namespace vennari
