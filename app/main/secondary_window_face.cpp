#include "app/main/secondary_window_face.h"

#include "app/main/app_scope.h"

namespace vennari {

namespace {

// A window kind's view, and the viewer's type its view is started with; none for an unknown one.
struct KindNames {
    const char* view = nullptr;
    const char* viewer = nullptr;
};

KindNames namesOf(SecondaryWindow::Kind kind) {
    switch (kind) {
        case SecondaryWindow::Kind::SipLogViewer:
            return {"ImprovedSipLogViewer", "sip"};
        case SecondaryWindow::Kind::AppLogViewer:
            return {"ImprovedAppLogViewer", "app"};
        case SecondaryWindow::Kind::Unknown:
            break;
    }
    return {};
}

}  // namespace

SecondaryWindowFace::SecondaryWindowFace(QObject* parent) : ScopedFace(parent) {}

void SecondaryWindowFace::build(AppScope& scope) {
    if (auto window = scope.secondaryWindow())
        _window = *window;
}

QString SecondaryWindowFace::viewName() const {
    return QString::fromLatin1(namesOf(_window.kind).view);
}

QString SecondaryWindowFace::viewerKind() const {
    return QString::fromLatin1(namesOf(_window.kind).viewer);
}

QString SecondaryWindowFace::text() const {
    if (_window.kind == SecondaryWindow::Kind::Unknown)
        return QString::fromStdString(_window.unknownText);
    return QString::fromStdString(_window.filePath);
}

}  // namespace vennari
