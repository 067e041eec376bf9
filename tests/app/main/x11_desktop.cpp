// The tests' X11 desktop, compiled once rather than in every test file that uses it.
#include "tests/app/main/x11_desktop.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari::test {

QString X11Desktop::missingTool() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
        if (!onPath(tool))
            return QString::fromLatin1(tool);
    return {};
}

bool X11Desktop::start(QProcessEnvironment& env) {
    // A start that did not come up is tried once more on a fresh server; what each program
    // said is printed, so a failure tells its cause.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (startOnce(env))
            return true;
        std::fprintf(stderr,
                     "X11Desktop: start %d failed at %s on display %s\nXvfb %s said: %s\n"
                     "openbox %s said: %s\nthe last look-up said: %s\n",
                     attempt, _stage, qPrintable(_display), qPrintable(state(_xvfb)),
                     _xvfb.readAllStandardError().right(2000).constData(), qPrintable(state(_wm)),
                     _wm.readAll().right(2000).constData(), qPrintable(_lastLookUp.right(2000)));
        stop();
    }
    return false;
}

void X11Desktop::stop() {
    for (QProcess* p : {&_wm, &_xvfb})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
}

QString X11Desktop::run(const QString& program, const QStringList& args) const {
    return runFor(program, args, false);
}

QString X11Desktop::visibleWindow() const {
    return run("xdotool", {"search", "--onlyvisible", "--name", "^Vennari$"})
        .split('\n', Qt::SkipEmptyParts)
        .value(0);
}

WindowGeometry X11Desktop::geometry(const QString& window) const {
    const QString text = run("xdotool", {"getwindowgeometry", "--shell", window});
    auto field = [&](const char* key) {
        QRegularExpression re(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key)));
        return re.match(text).captured(1).toInt();
    };
    return {field("X"), field("Y"), field("WIDTH"), field("HEIGHT")};
}

bool X11Desktop::viewable(const QString& window) const {
    return run("xwininfo", {"-id", window}).contains("Map State: IsViewable");
}

QByteArray X11Desktop::picture(const QString& window) {
    // A copy of ffmpeg under a name of its own: an application starting beside the test
    // would take an "ffmpeg" for its own leftover helper and end it.
    if (_ffmpeg.isEmpty())
        _ffmpeg = privateTool("ffmpeg");
    QProcess grab;
    grab.setProcessEnvironment(_env);
    grab.start(_ffmpeg,
               {"-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-window_id", window,
                "-i", _display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!grab.waitForFinished(15000) || grab.exitCode() != 0)
        return {};
    return grab.readAllStandardOutput();
}

bool X11Desktop::settled(const QString& window, std::chrono::milliseconds limit) {
    QByteArray last;
    return waitUntil(
        [&] {
            if (!viewable(window))
                return false;
            if (focusedWindow() != window) {
                run("xdotool", {"windowactivate", "--sync", window});
                return false;
            }
            QByteArray now = picture(window);
            const bool still = !oneColour(now) && now == last;
            last = std::move(now);
            return still;
        },
        limit);
}

bool X11Desktop::windowManagerRoundTrip() const {
    xcb_connection_t* c = xcb_connect(_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t own = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = own;
    message.type = request;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    bool answered = false;
    QElapsedTimer waited;
    waited.start();
    while (!answered && !waited.hasExpired(5000) && !xcb_connection_has_error(c)) {
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(5000 - std::min<qint64>(waited.elapsed(), 5000)));
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            answered |= (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                        change->window == own && change->atom == extents;
            std::free(event);
        }
    }
    xcb_disconnect(c);
    return answered;
}

QString X11Desktop::normalHints(const QString& window) const {
    return run("xprop", {"-id", window, "WM_NORMAL_HINTS"});
}

WindowLimits X11Desktop::limits(const QString& window) const {
    const QString hints = normalHints(window);
    auto size = [&](const char* which, int part) {
        QRegularExpression re(
            QStringLiteral("%1 size: (\\d+) by (\\d+)").arg(QLatin1String(which)));
        return re.match(hints).captured(part).toInt();
    };
    return {size("minimum", 1), size("minimum", 2), size("maximum", 1), size("maximum", 2)};
}

bool X11Desktop::oneColour(const QByteArray& pixels) {
    for (qsizetype at = 3; at + 3 <= pixels.size(); at += 3)
        if (std::memcmp(pixels.constData(), pixels.constData() + at, 3) != 0)
            return false;
    return true;
}

bool X11Desktop::startOnce(QProcessEnvironment& env) {
    using namespace std::chrono;
    // Xvfb takes a free display itself and writes its number on standard output once it
    // accepts connections: a display that another server holds, or that a killed one left
    // locked, is never taken. The bounds on that and on the window manager are generous: on
    // a loaded machine both come up late, and each wait ends at its event. No reset: an X
    // server resets when its last client leaves and refuses connections meanwhile, so the
    // window manager, starting while the first look-up below had just left, found no display
    // in a quarter of the starts on a busy core and ended.
    _stage = "Xvfb's start";
    _xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                         "-noreset"});
    if (!_xvfb.waitForStarted(5000))
        return false;
    _stage = "Xvfb's display number";
    QByteArray number;
    if (!waitUntil(
            [&] {
                number += _xvfb.readAllStandardOutput();
                return number.contains('\n') || _xvfb.state() == QProcess::NotRunning;
            },
            seconds(45)) ||
        !number.contains('\n'))
        return false;
    _display = ":" + QString::fromLatin1(number.trimmed());
    env.insert("DISPLAY", _display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    _env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        _env.insert(key, env.value(key));
    _stage = "openbox's start";
    _wm.setProcessEnvironment(_env);
    // openbox writes its messages to standard output.
    _wm.setProcessChannelMode(QProcess::MergedChannels);
    _wm.start("openbox", {"--sm-disable"});
    if (!_wm.waitForStarted(5000))
        return false;
    _stage = "the window manager's check";
    // A window manager that has ended will not take the screen: the next attempt starts then.
    bool taken = false;
    waitUntil(
        [&] {
            _lastLookUp = runFor("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, true);
            taken = _lastLookUp.contains("window id");
            return taken || _wm.state() == QProcess::NotRunning;
        },
        seconds(45));
    return taken;
}

QString X11Desktop::runFor(const QString& program, const QStringList& args, bool forReport) const {
    QProcess p;
    p.setProcessEnvironment(_env);
    if (forReport)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool finished = p.waitForFinished(5000);
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    if (forReport && !finished)
        text += " (" + program + " had not ended after 5 s)";
    return text;
}

QString X11Desktop::state(const QProcess& p) {
    if (p.state() != QProcess::NotRunning)
        return QStringLiteral("(running)");
    return p.exitStatus() == QProcess::CrashExit
               ? QStringLiteral("(ended by a signal)")
               : QStringLiteral("(ended with %1)").arg(p.exitCode());
}

bool X11Desktop::onPath(const char* tool) {
    for (const auto& dir : qEnvironmentVariable("PATH").split(':'))
        if (QFile::exists(dir + "/" + QLatin1String(tool)))
            return true;
    return false;
}
}  // namespace vennari::test
