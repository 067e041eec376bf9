// StartupScreen: what the main window shows before the root view: the start-up splash (from the
// first frame, so the window is never blank while a step waits), what a slow step waits for,
// and, when a step the application needs fails, a page that says what failed instead of a
// silent stop. Drives the view's source and the root item's properties of
// `qrc:/qt/qml/Vennari/Main/Startup.qml`; the view stays the runner's.
//
// UI thread; owned by the start-up sequence, for as long as it runs.
#pragma once

#include <QPointer>
#include <QString>

class QQuickView;

namespace vennari {

class StartupScreen {
public:
    explicit StartupScreen(QQuickView* view) : _view(view) {}

    // Shows the splash, with no wait named yet.
    void show();
    // Names what the start-up waits for (empty: nothing said).
    void waitingFor(const QString& text);
    // The page of a failed start-up: what failed and the reason given for it.
    void failed(const QString& what, const QString& reason);

    // The texts the page shows for a wait on the system keyring.
    static QString keyringWait();

private:
    bool showing() const;
    QPointer<QQuickView> _view;
};

}  // namespace vennari
