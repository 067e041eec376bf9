// Headless QML view harness for screen tests: loads a QML file or component into a QQuickView on
// the offscreen platform, finds items by objectName, clicks them and saves screenshots under
// the build folder (tests/screenshots/) for people to look at.
#pragma once

#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace vennari::test {

// The first item with this objectName below `item` (itself included), depth first; null when
// absent.
QQuickItem* findItem(QQuickItem* item, const QString& objectName);

class QuickHarness {
public:
    QuickHarness();
    ~QuickHarness();

    QQuickView& view() { return *_view; }
    QQmlEngine& engine() { return *_view->engine(); }
    // Loads the view's root and waits for its first frame. False (with the QML errors printed)
    // when it does not load.
    bool load(const QUrl& source, QSize size = {400, 700});
    QQuickItem* root() const { return _view->rootObject(); }
    // The first item with this objectName, searched depth first; null when absent.
    QQuickItem* find(const QString& objectName) const;
    // True when nothing of this objectName is shown: absent (a view built only while open) or
    // not visible.
    bool hidden(const QString& objectName) const;
    // Clicks the centre of the named item with the left button. False when the item is absent
    // or not visible.
    bool click(const QString& objectName);
    // True once the window has drawn `frames` more frames (each asked for), within `limit`:
    // what was changed before has been laid out (polished) and painted.
    bool framesDrawn(int frames = 1, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Saves the current frame as <build>/tests/screenshots/<name>.png; returns the path.
    QString screenshot(const QString& name);

private:
    std::unique_ptr<QQuickView> _view;
};

}  // namespace vennari::test
