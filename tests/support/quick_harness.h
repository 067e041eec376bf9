// Headless QML view harness for screen tests: loads a QML file or component into a QQuickView on
// the offscreen platform, finds items by objectName, clicks them and saves screenshots under
// the build folder (tests/screenshots/) for people to look at. Every screenshot also taps each
// interactive item the state shows and fails the test when a tap sets off a handler other than
// the one under the pointer (a press that fell through a sheet, a panel or a floating button).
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

    // Every animation of the kit's Theme takes no time (set from the start): a test waits for
    // what a change leads to, never for a clock. A test of an animation itself turns it back on
    // before it loads its view.
    void setAnimated(bool animated);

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
    // Types the characters on the keyboard, to whatever has the window's focus.
    void type(const char* characters);
    // True once the window has drawn `frames` more frames (each asked for), within `limit`:
    // what was changed before has been laid out (polished) and painted.
    bool framesDrawn(int frames = 1, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Saves the current frame as <build>/tests/screenshots/<name>.png and sweeps its taps (a
    // test failure for each stray one); returns the path.
    QString screenshot(const QString& name);
    // Taps every interactive item shown now, each tap in a copy of this process (so what the
    // tap sets off leaves the test's state alone), and returns one line per tap that set off a
    // handler other than the one under the pointer; empty when every press landed where aimed.
    // Unix only (elsewhere empty).
    QStringList strayTaps();
    // A test that hosts the whole application against live services turns the sweep off: a
    // copy of the process must not talk to them.
    void setSweepTaps(bool sweep) { _sweepTaps = sweep; }

private:
    std::unique_ptr<QQuickView> _view;
    bool _sweepTaps = true;
};

}  // namespace vennari::test
