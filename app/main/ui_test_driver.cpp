#include "app/main/ui_test_driver.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <cstdio>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vennari {

namespace {

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems())
        if (auto* hit = findVisible(child, name))
            return hit;
    return nullptr;
}

// A page sliding or fading in or out: a tap now would land on whatever passes under it.
bool pageInMotion(QQuickWindow& window) {
    for (auto* item : window.contentItem()->childItems())
        if (item->property("inMotion").toBool())
            return true;
    return false;
}

void answer(const QString& line) {
    std::printf("vennari: ui %s\n", qPrintable(line));
    std::fflush(stdout);
}

}  // namespace

void UiTestDriver::startIfAsked(QQuickWindow& window) {
#if !defined(_WIN32)
    if (qEnvironmentVariableIsSet("VENNARI_UI_TEST_DRIVER"))
        new UiTestDriver(window);
#else
    (void)window;
#endif
}

UiTestDriver::UiTestDriver(QQuickWindow& window) : QObject(&window), _window(&window) {
#if !defined(_WIN32)
    _input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(_input, &QSocketNotifier::activated, this, &UiTestDriver::readInput);
#endif
}

void UiTestDriver::readInput() {
#if !defined(_WIN32)
    char buffer[1024];
    const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // The other end closed: nothing more will come.
        _input->setEnabled(false);
        return;
    }
    _pending.append(buffer, int(count));
    for (int end = _pending.indexOf('\n'); end >= 0; end = _pending.indexOf('\n')) {
        const QString line = QString::fromUtf8(_pending.left(end)).trimmed();
        _pending.remove(0, end + 1);
        if (!line.isEmpty())
            run(line);
    }
#endif
}

void UiTestDriver::run(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString name = line.section(' ', 1);
    // What a person sees: no tap, reading or picture until a moving page has settled (a page
    // sliding in is already there, off to the side).
    if ((verb == "grab" || verb == "tap" || verb == "text") && _window && pageInMotion(*_window)) {
        answer("none " + name);
        return;
    }
    if (verb == "grab") {
        // The name becomes a file name: only a plain word, in the test's own folder.
        static const QRegularExpression plain(QStringLiteral("^[a-z0-9_]{1,64}$"));
        const QString folder = qEnvironmentVariable("VENNARI_UI_TEST_SHOTS");
        if (!_window || folder.isEmpty() || !plain.match(name).hasMatch() ||
            !_window->grabWindow().save(QDir(folder).filePath(name + ".png"))) {
            answer("none " + name);
            return;
        }
        answer("grabbed " + name);
        return;
    }
    if (verb == "shortcut") {
        // A key sequence's action by the Shortcut's name: a window of the offscreen platform is
        // never active, so its window shortcuts never see the keys themselves.
        QObject* shortcut = nullptr;
        if (_window)
            for (auto* found : _window->contentItem()->findChildren<QObject*>(name))
                if (found->metaObject()->indexOfSignal("activated()") >= 0 &&
                    found->property("enabled").toBool()) {
                    shortcut = found;
                    break;
                }
        if (!shortcut || !QMetaObject::invokeMethod(shortcut, "activated")) {
            answer("none " + name);
            return;
        }
        answer("fired " + name);
        return;
    }
    if (verb == "type") {
        const QString target = name.section(' ', 0, 0);
        const QString typed = name.section(' ', 1);
        auto* field = _window ? findVisible(_window->contentItem(), target) : nullptr;
        if (!field) {
            answer("none " + target);
            return;
        }
        // Straight to the field: a window of the offscreen platform that is not active hands
        // key events to no item.
        field->forceActiveFocus(Qt::OtherFocusReason);
        for (const QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(field, &release);
        }
        answer("typed " + target);
        return;
    }
    auto* item = _window ? findVisible(_window->contentItem(), name) : nullptr;
    if (!item || (verb != "tap" && verb != "text")) {
        answer("none " + name);
        return;
    }
    if (verb == "text") {
        answer("text " + name + " " + item->property("text").toString());
        return;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = _window->mapToGlobal(centre.toPoint());
    const auto* mouse = QPointingDevice::primaryPointingDevice();
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, mouse);
    QGuiApplication::sendEvent(_window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier, mouse);
    QGuiApplication::sendEvent(_window, &release);
    answer("tapped " + name);
}

}  // namespace vennari
