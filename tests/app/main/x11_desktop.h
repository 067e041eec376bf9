// A desktop for the tests of the real application window: an X server (Xvfb) on a free display
// with a real window manager (openbox), the xdotool, xprop and xwininfo look-ups that measure a
// window there, grabs of a window's picture, and round trips through the window manager over a
// connection of the test's own. Test thread only; the test owns it, and stop() (also run by the
// destructor) ends the two processes it started.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace vennari::test {

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The window's size limits as its normal hints give them to the window manager.
struct WindowLimits {
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    friend bool operator==(const WindowLimits&, const WindowLimits&) = default;
};

class X11Desktop {
public:
    X11Desktop() = default;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;
    ~X11Desktop() { stop(); }

    // The first tool of the desktop that is not installed, or the empty text.
    static QString missingTool();

    // Starts the X server and the window manager and adds to `env` what a program needs to
    // open its windows there; true once the window manager has taken the screen. The window
    // manager and the look-ups run in this process's environment with `env` over it.
    bool start(QProcessEnvironment& env);

    void stop();

    // Runs one X client to its end (5 s at most) on this display; its standard output.
    QString run(const QString& program, const QStringList& args) const;

    // The application's main window while it is shown, else the empty text.
    QString visibleWindow() const;

    WindowGeometry geometry(const QString& window) const;

    // Mapped with all its parents: on the screen, unless another window covers it.
    bool viewable(const QString& window) const;

    // The managed window that has the input focus.
    QString focusedWindow() const { return run("xdotool", {"getwindowfocus"}).trimmed(); }

    // The window's picture as the X server holds it (its pixels, without the pointer), or the
    // empty array when it could not be taken.
    QByteArray picture(const QString& window);

    // Once another program's window (a file dialog of the desktop, which tells nothing) takes
    // keys: viewable, activated and given the input focus, and drawn, its picture neither blank
    // nor changing between two grabs (its file list and its name field done). False when it is
    // not so within `limit`.
    bool settled(const QString& window, std::chrono::milliseconds limit);

    // A round trip through the window manager: it is asked for the frame it would give a window
    // of the test's own (never shown) and answers by setting that on the window, in its turn, so
    // after all that was asked of it before. False when it gave no answer within 5 s.
    bool windowManagerRoundTrip() const;

    QString normalHints(const QString& window) const;

    // Zero where the hints name no such limit.
    WindowLimits limits(const QString& window) const;

private:
    // Whether the pixels (three bytes each) are all alike, or there are none.
    static bool oneColour(const QByteArray& pixels);

    bool startOnce(QProcessEnvironment& env);

    // One X client run to its end (5 s at most): its standard output; for a failure's report
    // (`forReport`) with its errors too, and a note when it had not ended.
    QString runFor(const QString& program, const QStringList& args, bool forReport) const;

    // Whether a started program still runs, or how it ended: the first thing a failed start's
    // report needs to tell a window manager that hangs from one that has gone.
    static QString state(const QProcess& p);

    const char* _stage = "";
    QString _lastLookUp;

    static bool onPath(const char* tool);

    QString _display;
    QProcessEnvironment _env;
    QProcess _xvfb, _wm;
    QString _ffmpeg;
};

}  // namespace vennari::test
