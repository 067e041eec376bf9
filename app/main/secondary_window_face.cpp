#include "app/main/secondary_window_face.h"

#include "app/main/app_scope.h"
#include "app/main/startup_cleanup.h"

namespace vennari {

SecondaryWindowFace::SecondaryWindowFace(QObject* parent) : ScopedFace(parent) {}

SecondaryWindowFace::~SecondaryWindowFace() {
    if (!_built)
        return;
    // The viewers start media tools; what they leave behind goes with the window.
    auto processes = platform::makeProcessTable();
    ensureCleanStartup(*processes);
}

void SecondaryWindowFace::build(AppScope& scope) {
    if (auto window = scope.secondaryWindow()) {
        _window = *window;
        _built = true;
    }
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

QString SecondaryWindowFace::text() const {
    if (_window.kind == SecondaryWindow::Kind::Unknown)
        return QString::fromStdString(_window.unknownText);
    return QString::fromStdString(_window.filePath);
}

}  // namespace vennari
