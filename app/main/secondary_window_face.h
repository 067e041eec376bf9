// QML face of a secondary window: what it shows, from the arguments the entry point parsed. A
// viewer window starts no helper processes, so its closing ends none (the main window's media
// helpers are not its to end).
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/core/state/scoped_face.h"
#include "app/main/app_scope.h"
#include "app/main/secondary_window.h"

namespace vennari {

class SecondaryWindowFace
    : public vennari::ScopedFace,
      public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(SecondaryWindowModel)
    Q_PROPERTY(QString viewName READ viewName NOTIFY stateChanged)
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY stateChanged)
    // The viewer's start values: "app" or "sip" (empty for an unknown type), and the rest.
    Q_PROPERTY(QString viewerKind READ viewerKind NOTIFY stateChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY stateChanged)
    Q_PROPERTY(QString initialContent READ initialContent NOTIFY stateChanged)
    Q_PROPERTY(QString logLevel READ logLevel NOTIFY stateChanged)
    Q_PROPERTY(int windowId READ windowId NOTIFY stateChanged)

public:
    explicit SecondaryWindowFace(QObject* parent = nullptr);

    QString viewName() const;
    QString text() const;
    bool dark() const { return _window.darkTheme(); }
    QString viewerKind() const;
    QString filePath() const { return QString::fromStdString(_window.filePath); }
    QString initialContent() const { return QString::fromStdString(_window.initialContent); }
    QString logLevel() const { return QString::fromStdString(_window.logLevel); }
    int windowId() const { return int(_window.windowId); }

protected:
    void build(AppScope& scope) override;

private:
    SecondaryWindow _window;
};

}  // namespace vennari
