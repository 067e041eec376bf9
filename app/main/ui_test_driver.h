// UiTestDriver: lets the end-to-end tests of the real binary work its screens as a person does,
// through the items' objectNames. Only when the environment names VENNARI_UI_TEST_DRIVER: each
// line on the standard input "tap <objectName>" clicks the centre of the first visible item of
// that name, "text <objectName>" reads its text, "type <objectName> <text>" gives that item the
// keyboard focus and types the text as key presses, "shortcut <objectName>" runs an enabled
// Shortcut's action as its keys would, and "grab <name>" saves the window's frame as
// <name>.png (a name of lower-case letters, digits and "_") in the folder the environment names
// in VENNARI_UI_TEST_SHOTS; each answer is one line on the standard output ("vennari: ui tapped
// <name>", "vennari: ui text <name> <text>", "vennari: ui typed <name>", "vennari: ui fired
// <name>", "vennari: ui grabbed <name>", "vennari: ui none <name>"; a tap, text or grab while a
// page slides or fades in or out answers "none", so the caller asks again once it has settled).
// Nothing else is read or done.
//
// UI thread; owned by the window it drives (a child of it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;
class QSocketNotifier;

namespace vennari {

class UiTestDriver final : public QObject {
public:
    // Starts the driver on `window` when the environment asks for it; otherwise nothing.
    static void startIfAsked(QQuickWindow& window);

private:
    explicit UiTestDriver(QQuickWindow& window);
    void readInput();
    void run(const QString& line);

    QPointer<QQuickWindow> _window;
    QSocketNotifier* _input = nullptr;
    QByteArray _pending;
};

}  // namespace vennari
