#include "app/utils/window_manager_helper/qt_window_control.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace vennari {

QtWindowControl::QtWindowControl(QWindow& window) : _window(&window) {
    window.installEventFilter(this);
}

QtWindowControl::~QtWindowControl() {
    if (_window)
        _window->removeEventFilter(this);
}

bool QtWindowControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Close && _preventClose) {
        // The process keeps running: closing only hides the window (through the listener).
        event->ignore();
        if (_onClose)
            _onClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> QtWindowControl::waitUntilReadyToShow() {
    co_return;  // a QWindow can be set up at once
}

void QtWindowControl::setMinimumSize(WindowSize size) {
    if (_window)
        _window->setMinimumSize(QSize(int(size.width), int(size.height)));
}

void QtWindowControl::setMaximumSize(WindowSize size) {
    if (_window)
        _window->setMaximumSize(QSize(int(size.width), int(size.height)));
}

WindowSize QtWindowControl::size() const {
    if (!_window)
        return {};
    return {double(_window->width()), double(_window->height())};
}

void QtWindowControl::setSize(WindowSize size) {
    if (_window)
        _window->resize(int(size.width), int(size.height));
}

void QtWindowControl::centre() {
    if (!_window)
        return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    _window->setPosition(area.x() + (area.width() - _window->width()) / 2,
                         area.y() + (area.height() - _window->height()) / 2);
}

void QtWindowControl::setFlag(Qt::WindowType flag, bool on) {
    if (_window)
        _window->setFlag(flag, on);
}

void QtWindowControl::setTitleBarHidden(bool hidden) {
    setFlag(Qt::FramelessWindowHint, hidden);
}

void QtWindowControl::leaveFullScreenAndMaximised() {
    if (_window && (_window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized)))
        _window->setWindowStates(_window->windowStates() &
                                 ~(Qt::WindowFullScreen | Qt::WindowMaximized));
}

void QtWindowControl::setAlwaysOnTop(bool onTop) {
    setFlag(Qt::WindowStaysOnTopHint, onTop);
}

void QtWindowControl::setBackgroundWhite() {
    if (auto* quick = qobject_cast<QQuickWindow*>(_window.data()))
        quick->setColor(Qt::white);
}

void QtWindowControl::setTitle(const std::string& title) {
    if (_window)
        _window->setTitle(QString::fromStdString(title));
}

void QtWindowControl::setResizable(bool) {
    // Resizable within the size limits: Qt windows are, unless fixed by equal limits.
}

bool QtWindowControl::isMinimised() const {
    return _window && (_window->windowStates() & Qt::WindowMinimized);
}

bool QtWindowControl::isVisible() const {
    return _window && _window->isVisible();
}

void QtWindowControl::restore() {
    if (_window)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
}

void QtWindowControl::show() {
    if (_window)
        _window->show();
}

void QtWindowControl::hide() {
    if (_window)
        _window->hide();
}

void QtWindowControl::focus() {
    if (!_window)
        return;
    _window->raise();
    _window->requestActivate();
}

}  // namespace vennari
