// UiTestDriver: lets the end-to-end tests of the real binary work its screens as a person does,
// through the items' objectNames. Only when the environment names VENNARI_UI_TEST_DRIVER: each
// line on the standard input "tap <objectName>" clicks the centre of the first visible item of
// that name, "menu <objectName>" clicks it with the secondary button (its context menu),
// "text <objectName>" reads its text, "type <objectName> <text>" gives that item the
// keyboard focus and types the text as key presses, and "grab <name>" saves the window's frame as
// <name>.png (a name of lower-case letters, digits and "_") in the folder the environment names
// in VENNARI_UI_TEST_SHOTS; each answer is one line on the standard output ("vennari: ui tapped
// <name>", "vennari: ui menu opened <name>", "vennari: ui text <name> <text>", "vennari: ui
// typed <name>", "vennari: ui grabbed <name>", "vennari: ui none <name>"). "contains <objectName>
// <text>" says whether the item's text holds that text ("vennari: ui contains <name> yes" or
// "... no"); "width <objectName>" reads its width ("vennari: ui width <name> <width>");
// "count <objectName>" reads how many rows a list holds, made or not ("vennari: ui count <name>
// <rows>");
// "drag <objectName> <dx>" presses its centre, moves the pointer dx pixels across in small steps
// and lets go ("vennari: ui dragged <name>"); "reveal <objectName>" scrolls the flickables it
// lies in until it is in their view, as a person scrolls down to it ("vennari: ui revealed
// <name>"); "keys <sequence>" (such as "keys Ctrl+D") fires the enabled shortcuts of visible
// items that take that sequence, and sends the key's press and release to the window when a
// visible, enabled item watches for it (an item whose "sequence" is that sequence) ("vennari: ui
// pressed <sequence>"). "frames" answers how many frames the window has drawn since the driver
// started ("vennari: ui frames <count>"), and "running" the animations and timers that run in
// it ("vennari: ui running <type>[<name>] in <named item> (shown|hidden), ...", and "the cursor
// of <name>" while a field's cursor blinks): what keeps a window drawing at rest. "restoring" says
// whether the window's own restore runs or has not settled yet (WindowManagerHelper::restoring():
// "vennari: ui restoring yes" or "... no"). A tap, drag, text or grab while a page slides or
// fades in or out answers "none", so the caller asks again once it has settled; so does a tap on
// an item whose centre is out of the window. "await <ms> <command><tab><answer>" runs the command
// again each time the application has handled an event (the command's own aside) until it
// answers that answer, then answers it; after <ms> without it, the command's last answer.
// Commands that come meanwhile wait their turn. A viewer window is a process of its own, started
// by the main window: it reads the same commands from the pipe "window-<id>" that it makes in the
// folder VENNARI_UI_TEST_WINDOWS names, and answers "vennari: window <id> ui ..." on the standard
// output it shares with the main window. Nothing else is read or done.
//
// UI thread; owned by the window it drives (a child of it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <optional>

class QQuickItem;
class QQuickWindow;
class QSocketNotifier;
class QTimer;

namespace vennari {

class UiTestDriver final : public QObject {
public:
    // Starts the driver on `window` when the environment asks for it; otherwise nothing.
    static void startIfAsked(QQuickWindow& window);
    // The same for viewer window `windowId`, over its own pipe.
    static void startForWindowIfAsked(QQuickWindow& window, long long windowId);

private:
    UiTestDriver(QQuickWindow& window, int input, QString prefix);
    ~UiTestDriver() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void readInput();
    // Runs the lines read, up to the end or until one waits.
    void runPending();
    void run(const QString& line);
    void answer(const QString& line);
    void startAwait(const QString& rest);
    void tryAwaited();
    void endAwait(const QString& line);
    void drag(QQuickItem& item, int dx);
    void reveal(QQuickItem& item);

    QPointer<QQuickWindow> _window;
    QSocketNotifier* _input = nullptr;
    int _fd = -1;
    bool _ownsFd = false;
    QString _prefix;
    QByteArray _pending;
    std::atomic<long long> _frames{0};
    // An await's command, the answer it waits for and the last one it gave.
    struct Awaited {
        QString command;
        QString wanted;
        QString last;
    };
    std::optional<Awaited> _awaited;
    QTimer* _deadline = nullptr;
    bool _retryPosted = false;
    // Where the answer goes while an await runs its command.
    QString* _captured = nullptr;
};

}  // namespace vennari
