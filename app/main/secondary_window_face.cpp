#include "app/main/secondary_window_face.h"

#include "app/main/app_scope.h"

namespace vennari {

SecondaryWindowFace::SecondaryWindowFace(QObject* parent) : ScopedFace(parent) {}

void SecondaryWindowFace::build(AppScope& scope) {
    if (auto window = scope.secondaryWindow())
        _window = *window;
}

QString SecondaryWindowFace::viewName() const {
    switch (_window.kind) {
        case SecondaryWindow::Kind::SipLogViewer:
            return QStringLiteral("ImprovedSipLogViewer");
        case SecondaryWindow::Kind::AppLogViewer:
            return QStringLiteral("ImprovedAppLogViewer");
        case SecondaryWindow::Kind::Unknown:
            break;
    }
    return {};
}

QString SecondaryWindowFace::viewerKind() const {
    switch (_window.kind) {
        case SecondaryWindow::Kind::SipLogViewer:
            return QStringLiteral("sip");
        case SecondaryWindow::Kind::AppLogViewer:
            return QStringLiteral("app");
        case SecondaryWindow::Kind::Unknown:
            break;
    }
    return {};
}

QString SecondaryWindowFace::text() const {
    if (_window.kind == SecondaryWindow::Kind::Unknown)
        return QString::fromStdString(_window.unknownText);
    return QString::fromStdString(_window.filePath);
}

}  // namespace vennari
