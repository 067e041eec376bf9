#include "app/main/ui_test_driver.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/utils/window_manager_helper/window_manager_helper.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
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

// The animations and timers that run in `item`'s tree (its own children, shown or not), each as
// "<type>[<name>] in <nearest named item> (shown|hidden)": what keeps a window busy at rest.
void collectRunning(QQuickItem* item, QString named, QStringList& found) {
    if (!item->objectName().isEmpty())
        named = item->objectName();
    for (QObject* child : item->children()) {
        // A Behavior runs an animation of its own whenever its property changes.
        if (child->inherits("QQuickBehavior"))
            child = child->property("animation").value<QObject*>();
        if (!child || qobject_cast<QQuickItem*>(child) ||
            !(child->inherits("QQuickAbstractAnimation") || child->inherits("QQmlTimer")) ||
            !child->property("running").toBool() || child->property("paused").toBool())
            continue;
        QString type = QString::fromLatin1(child->metaObject()->className());
        type = type.section("_QML", 0, 0);
        found << QStringLiteral("%1[%2] in %3 (%4)")
                     .arg(type, child->objectName(), named,
                          item->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    }
    for (QQuickItem* child : item->childItems())
        collectRunning(child, named, found);
}

}  // namespace

void UiTestDriver::startIfAsked(QQuickWindow& window) {
#if !defined(_WIN32)
    if (qEnvironmentVariableIsSet("VENNARI_UI_TEST_DRIVER"))
        new UiTestDriver(window, STDIN_FILENO, QStringLiteral("vennari: ui "));
#else
    (void)window;
#endif
}

void UiTestDriver::startForWindowIfAsked(QQuickWindow& window, long long windowId) {
#if !defined(_WIN32)
    const QString folder = qEnvironmentVariable("VENNARI_UI_TEST_WINDOWS");
    if (!qEnvironmentVariableIsSet("VENNARI_UI_TEST_DRIVER") || folder.isEmpty() || windowId <= 0)
        return;
    const QByteArray pipe =
        QDir(folder).filePath(QStringLiteral("window-%1").arg(windowId)).toLocal8Bit();
    ::unlink(pipe.constData());
    if (::mkfifo(pipe.constData(), 0600) != 0)
        return;
    // Opened for writing too, so the pipe never reads as closed between two test commands.
    const int fd = ::open(pipe.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    auto* driver =
        new UiTestDriver(window, fd, QStringLiteral("vennari: window %1 ui ").arg(windowId));
    driver->_ownsFd = true;
#else
    (void)window;
    (void)windowId;
#endif
}

UiTestDriver::UiTestDriver(QQuickWindow& window, int input, QString prefix)
    : QObject(&window), _window(&window), _fd(input), _prefix(std::move(prefix)) {
    // Counted where the frame is swapped (the render thread, with the threaded render loop).
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] { _frames.fetch_add(1, std::memory_order_relaxed); }, Qt::DirectConnection);
#if !defined(_WIN32)
    _input = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
    connect(_input, &QSocketNotifier::activated, this, &UiTestDriver::readInput);
#endif
    _deadline = new QTimer(this);
    _deadline->setSingleShot(true);
    connect(_deadline, &QTimer::timeout, this, [this] {
        if (_awaited)
            endAwait(_awaited->last);
    });
}

UiTestDriver::~UiTestDriver() {
    if (_awaited)
        QCoreApplication::instance()->removeEventFilter(this);
#if !defined(_WIN32)
    if (_ownsFd)
        ::close(_fd);
#endif
}

void UiTestDriver::answer(const QString& line) {
    if (_captured) {
        *_captured = line;
        return;
    }
    std::printf("%s%s\n", qPrintable(_prefix), qPrintable(line));
    std::fflush(stdout);
}

bool UiTestDriver::eventFilter(QObject* watched, QEvent* event) {
    // Whatever the application handles may change what the command answers: it runs again once
    // that is done, behind what is already posted. The driver's own events change nothing.
    if (_awaited && !_retryPosted && watched != this && watched != _deadline) {
        _retryPosted = true;
        QMetaObject::invokeMethod(this, &UiTestDriver::tryAwaited, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void UiTestDriver::startAwait(const QString& rest) {
    bool number = false;
    const int limit = rest.section(' ', 0, 0).toInt(&number);
    const QString pair = rest.section(' ', 1);
    const qsizetype tab = pair.indexOf('\t');
    if (_awaited || !number || limit < 0 || tab <= 0) {
        answer(QStringLiteral("none await"));
        return;
    }
    _awaited = Awaited{pair.left(tab), pair.mid(tab + 1).trimmed(), {}};
    tryAwaited();
    if (!_awaited)
        return;
    QCoreApplication::instance()->installEventFilter(this);
    _deadline->start(limit);
}

void UiTestDriver::tryAwaited() {
    _retryPosted = false;
    if (!_awaited)
        return;
    QString got;
    _captured = &got;
    run(_awaited->command);
    _captured = nullptr;
    // (A nested await is refused: it answers "none await" here.)
    if (got.trimmed() == _awaited->wanted)
        endAwait(got);
    else
        _awaited->last = got;
}

void UiTestDriver::endAwait(const QString& line) {
    _deadline->stop();
    QCoreApplication::instance()->removeEventFilter(this);
    _awaited.reset();
    answer(line);
    runPending();
}

void UiTestDriver::readInput() {
#if !defined(_WIN32)
    char buffer[1024];
    const auto count = ::read(_fd, buffer, sizeof buffer);
    if (count <= 0) {
        // The other end closed: nothing more will come.
        _input->setEnabled(false);
        return;
    }
    _pending.append(buffer, int(count));
    runPending();
#endif
}

void UiTestDriver::runPending() {
    for (qsizetype end = _pending.indexOf('\n'); !_awaited && end >= 0;
         end = _pending.indexOf('\n')) {
        const QString line = QString::fromUtf8(_pending.left(end)).trimmed();
        _pending.remove(0, end + 1);
        if (!line.isEmpty())
            run(line);
    }
}

void UiTestDriver::drag(QQuickItem& item, int dx) {
    const auto* mouse = QPointingDevice::primaryPointingDevice();
    QPointF at = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, _window->mapToGlobal(at.toPoint()), button, buttons,
                          Qt::NoModifier, mouse);
        QGuiApplication::sendEvent(_window, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // In steps of a few pixels, as a hand moves the pointer.
    constexpr int kStep = 10;
    for (int moved = 0; moved != dx;) {
        const int step = dx > moved ? std::min(kStep, dx - moved) : std::max(-kStep, dx - moved);
        moved += step;
        at.rx() += step;
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

void UiTestDriver::reveal(QQuickItem& item) {
    // Inside out: each flickable the item lies in scrolls it to the middle of its view, as far
    // as its content lets it.
    for (QQuickItem* up = item.parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        auto* content = up->property("contentItem").value<QQuickItem*>();
        if (!content)
            continue;
        const QPointF centre =
            item.mapToItem(content, QPointF(item.width() / 2, item.height() / 2));
        const qreal most =
            std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
        const qreal wanted = std::clamp<qreal>(centre.y() - up->height() / 2, 0, most);
        up->setProperty("contentY", wanted + up->property("originY").toReal());
    }
}

void UiTestDriver::run(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString name = line.section(' ', 1);
    if (verb == "await") {
        startAwait(name);
        return;
    }
    // What a person sees: no tap, reading or picture until a moving page has settled (a page
    // sliding in is already there, off to the side).
    if ((verb == "grab" || verb == "tap" || verb == "text") && _window && pageInMotion(*_window)) {
        answer("none " + name);
        return;
    }
    if (verb == "frames") {
        answer("frames " + QString::number(_frames.load(std::memory_order_relaxed)));
        return;
    }
    if (verb == "restoring") {
        answer(WindowManagerHelper::restoring() ? "restoring yes" : "restoring no");
        return;
    }
    if (verb == "running") {
        QStringList found;
        if (_window)
            collectRunning(_window->contentItem(), QString(), found);
        // A text field's own blinking cursor redraws the window too (a caret of the field's
        // delegate blinks by an animation of its own, found above).
        if (QQuickItem* focus = _window ? _window->activeFocusItem() : nullptr;
            focus && focus->property("cursorVisible").toBool() &&
            !focus->property("cursorDelegate").value<QObject*>())
            found << QStringLiteral("the cursor of %1").arg(focus->objectName());
        answer("running " + found.join(", "));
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
    if (verb == "contains") {
        const QString target = name.section(' ', 0, 0);
        const QString needle = name.section(' ', 1);
        auto* holder = _window ? findVisible(_window->contentItem(), target) : nullptr;
        if (!holder || needle.isEmpty()) {
            answer("none " + target);
            return;
        }
        answer("contains " + target +
               (holder->property("text").toString().contains(needle) ? " yes" : " no"));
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
    if (verb == "keys") {
        // A window of the offscreen platform is never the active one, so key presses reach no
        // shortcut: the driver fires the enabled shortcuts of visible items that take them.
        const QKeySequence wanted(name);
        bool fired = false;
        const auto objects =
            _window ? _window->contentItem()->findChildren<QObject*>() : QList<QObject*>{};
        for (QObject* object : objects) {
            auto* owner = qobject_cast<QQuickItem*>(object->parent());
            if (wanted.isEmpty() || !object->inherits("QQuickShortcut") || !owner ||
                !owner->isVisible() || !object->property("enabled").toBool())
                continue;
            bool matches = false;
            for (const QVariant& sequence : object->property("sequences").toList())
                matches = matches || QKeySequence(sequence.toString()) == wanted;
            if (matches && QMetaObject::invokeMethod(object, "activated"))
                fired = true;
        }
        // Items that watch the window's key presses themselves (a key that must also reach the
        // rest of the window) are sent the press and the release as a keyboard sends them.
        bool watched = false;
        for (QObject* object : objects) {
            auto* item = qobject_cast<QQuickItem*>(object);
            const QVariant sequence = object->property("sequence");
            watched =
                watched || (item && item->isVisible() && item->isEnabled() && sequence.isValid() &&
                            !wanted.isEmpty() && QKeySequence(sequence.toString()) == wanted);
        }
        if (watched) {
            const QKeyCombination combination = wanted[0];
            QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
            QGuiApplication::sendEvent(_window, &press);
            QKeyEvent release(QEvent::KeyRelease, combination.key(),
                              combination.keyboardModifiers());
            QGuiApplication::sendEvent(_window, &release);
        }
        answer((fired || watched ? "pressed " : "none ") + name);
        return;
    }
    if (verb == "reveal") {
        auto* shown = _window && !pageInMotion(*_window) ? findVisible(_window->contentItem(), name)
                                                         : nullptr;
        if (!shown) {
            answer("none " + name);
            return;
        }
        reveal(*shown);
        answer("revealed " + name);
        return;
    }
    if (verb == "drag") {
        const QString target = name.section(' ', 0, 0);
        bool number = false;
        const int dx = name.section(' ', 1).toInt(&number);
        auto* handle = _window && !pageInMotion(*_window)
                           ? findVisible(_window->contentItem(), target)
                           : nullptr;
        if (!handle || !number) {
            answer("none " + target);
            return;
        }
        drag(*handle, dx);
        answer("dragged " + target);
        return;
    }
    auto* item = _window ? findVisible(_window->contentItem(), name) : nullptr;
    if (item && verb == "width") {
        answer("width " + name + " " + QString::number(item->width()));
        return;
    }
    if (item && verb == "count" && item->property("count").isValid()) {
        answer("count " + name + " " + QString::number(item->property("count").toInt()));
        return;
    }
    if (!item || (verb != "tap" && verb != "menu" && verb != "text")) {
        answer("none " + name);
        return;
    }
    if (verb != "text") {
        // Where a person would see it: the layouts it lies in are brought up to date first, inside
        // out. A positioner lays out on its next frame, so an item that has just shown (a context
        // menu's rows) could still be where the item before it will be.
        QList<QPointer<QQuickItem>> around;
        for (QQuickItem* up = item; up; up = up->parentItem())
            around.append(up);
        for (const auto& up : around)
            if (up)
                up->ensurePolished();
        item = findVisible(_window->contentItem(), name);
        if (!item) {
            answer("none " + name);
            return;
        }
    }
    if (verb == "text") {
        answer("text " + name + " " + item->property("text").toString());
        return;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // An item out of the window (a closed side menu's rows) is there for no person's pointer.
    if (!QRectF(QPointF(0, 0), _window->size()).contains(centre)) {
        answer("none " + name);
        return;
    }
    const QPointF global = _window->mapToGlobal(centre.toPoint());
    const auto* mouse = QPointingDevice::primaryPointingDevice();
    // "menu" is the secondary button's tap, which opens an item's context menu.
    const Qt::MouseButton button = verb == "menu" ? Qt::RightButton : Qt::LeftButton;
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, button, button, Qt::NoModifier,
                      mouse);
    QGuiApplication::sendEvent(_window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, button, Qt::NoButton,
                        Qt::NoModifier, mouse);
    QGuiApplication::sendEvent(_window, &release);
    answer((verb == "menu" ? "menu opened " : "tapped ") + name);
}

}  // namespace vennari
