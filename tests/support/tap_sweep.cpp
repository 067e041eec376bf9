#include "tests/support/tap_sweep.h"

#include <QColor>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace vennari::test {
namespace {

// QObject::isSignalConnected is protected; naming it through a subclass yields a pointer to
// the member that may be called on any object. It sees QML's signal handlers too.
struct SignalPeek : QObject {
    static bool connected(const QObject* object, const QMetaMethod& signal) {
        return (object->*(&SignalPeek::isSignalConnected))(signal);
    }
};

// Something that reacts to a press: a tap handler, a mouse area or a control button whose
// reaction signals have a handler.
struct Reactor {
    QObject* handler = nullptr;
    // The item the user sees it as.
    QQuickItem* owner = nullptr;
    // The item whose shape takes the press.
    QQuickItem* area = nullptr;
    std::vector<QMetaMethod> reactions;
};

std::vector<QMetaMethod> connectedSignals(const QObject* object,
                                          std::initializer_list<const char*> names) {
    std::vector<QMetaMethod> found;
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        for (const char* name : names)
            if (method.name() == name && SignalPeek::connected(object, method))
                found.push_back(method);
    }
    return found;
}

bool fillsParent(const QQuickItem* item) {
    const QQuickItem* parent = item->parentItem();
    return parent && qAbs(item->x()) < 0.5 && qAbs(item->y()) < 0.5 &&
           qAbs(item->width() - parent->width()) < 0.5 &&
           qAbs(item->height() - parent->height()) < 0.5;
}

bool drawn(const QQuickItem* item);

// The item the user sees a handler as: up from the item that takes its presses through
// undrawn holders that fill their parents (a mouse area filling a hover holder filling a row
// stands for the row).
QQuickItem* seenAs(QQuickItem* area) {
    QQuickItem* item = area;
    while (fillsParent(item) && !drawn(item))
        item = item->parentItem();
    return item;
}

void collect(QQuickItem* item, std::vector<Reactor>& out) {
    if (!item->isVisible())
        return;
    if (item->isEnabled()) {
        for (QObject* child : item->children()) {
            if (qobject_cast<QQuickItem*>(child) || !child->inherits("QQuickTapHandler"))
                continue;
            if (!child->property("enabled").toBool() ||
                !(child->property("acceptedButtons").toInt() & Qt::LeftButton))
                continue;
            auto reactions =
                connectedSignals(child, {"tapped", "singleTapped", "doubleTapped", "longPressed"});
            if (!reactions.empty())
                out.push_back({child, seenAs(item), item, std::move(reactions)});
        }
        if (item->inherits("QQuickMouseArea") && (item->acceptedMouseButtons() & Qt::LeftButton)) {
            auto reactions = connectedSignals(
                item, {"clicked", "pressed", "released", "doubleClicked", "pressAndHold"});
            if (!reactions.empty())
                out.push_back({item, seenAs(item), item, std::move(reactions)});
        } else if (item->inherits("QQuickAbstractButton")) {
            auto reactions = connectedSignals(item, {"clicked", "pressed", "released", "toggled"});
            if (!reactions.empty())
                out.push_back({item, seenAs(item), item, std::move(reactions)});
        }
    }
    for (QQuickItem* child : item->childItems())
        collect(child, out);
}

qreal shownOpacity(const QQuickItem* item) {
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// What the user sees of the item: its scene rectangle cut by clipping ancestors and the window.
QRectF shownRect(const QQuickItem* item, const QRectF& window) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) & window;
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            rect &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    return rect;
}

// The items under a scene point, topmost first, in the order they are painted.
void itemsAt(QQuickItem* item, const QPointF& point, std::vector<QQuickItem*>& out) {
    if (!item->isVisible())
        return;
    const bool inside = item->contains(item->mapFromScene(point));
    if (item->clip() && !inside)
        return;
    auto children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->z() >= 0)
            itemsAt(*it, point, out);
    if (inside)
        out.push_back(item);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->z() < 0)
            itemsAt(*it, point, out);
}

// A surface the user sees: a filled rectangle, an image, a shape or a canvas.
bool drawn(const QQuickItem* item) {
    if (shownOpacity(item) < 0.01)
        return false;
    if (item->inherits("QQuickRectangle"))
        return item->property("color").value<QColor>().alpha() > 0 ||
               item->property("gradient").value<QObject*>() != nullptr;
    if (item->inherits("QQuickImageBase"))
        return !item->property("source").toUrl().isEmpty();
    return item->inherits("QQuickShape") || item->inherits("QQuickCanvasItem");
}

// An item that takes a press for itself although nothing reacts to it (a blocker).
bool takesPresses(const QQuickItem* item) {
    if (!item->isEnabled())
        return false;
    if (item->acceptedMouseButtons() & Qt::LeftButton)
        return true;
    for (const QObject* child : item->children())
        if (!qobject_cast<const QQuickItem*>(child) && child->inherits("QQuickTapHandler") &&
            child->property("enabled").toBool() && child->property("gesturePolicy").toInt() != 0)
            return true;
    return false;
}

bool withinOrSelf(const QQuickItem* ancestor, const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

// The reactors the user aims at when pressing this point: those of the topmost item that has
// any, unless something drawn or taking presses lies over it that is not part of it (then none).
QSet<int> aimedAt(QQuickWindow& window, const QPointF& point,
                  const std::vector<Reactor>& reactors) {
    std::vector<QQuickItem*> under;
    itemsAt(window.contentItem(), point, under);
    std::vector<const QQuickItem*> covers;
    for (QQuickItem* item : under) {
        // The press reaches the first item with a handler there, its own or one it stands for.
        QSet<int> owned;
        bool reached = false;
        for (int i = 0; i < int(reactors.size()); ++i) {
            const Reactor& reactor = reactors[size_t(i)];
            if ((reactor.area != item && reactor.owner != item) ||
                !reactor.area->contains(reactor.area->mapFromScene(point)))
                continue;
            reached = true;
            if (std::all_of(covers.begin(), covers.end(), [&](const QQuickItem* cover) {
                    return withinOrSelf(reactor.owner, cover);
                }))
                owned.insert(i);
        }
        if (reached)
            return owned;
        if (drawn(item) || takesPresses(item))
            covers.push_back(item);
    }
    return {};
}

QString typeName(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    const auto cut = name.indexOf(QLatin1String("_QML"));
    if (cut > 0)
        name.truncate(cut);
    if (name.startsWith(QLatin1String("QQuick")))
        name.remove(0, 6);
    return name;
}

QString describe(const Reactor& reactor) {
    QString what = reactor.owner->objectName();
    if (what.isEmpty()) {
        what = typeName(reactor.owner);
        for (const QQuickItem* up = reactor.owner->parentItem(); up; up = up->parentItem())
            if (!up->objectName().isEmpty()) {
                what += QStringLiteral(" in ") + up->objectName();
                break;
            }
    }
    return what + QStringLiteral(" (") + typeName(reactor.handler) + QLatin1Char(')');
}

#ifdef Q_OS_UNIX
// The kernel's file-system sandbox for the fork, as its ABI 1 to 6 define it (the system's
// header may be older than the kernel): no file written, made, removed or renamed, no TCP
// connection, no abstract socket or signal reaching another process. False where the kernel
// has none.
long sandboxAbi() {
    constexpr long kVersion = 1;  // LANDLOCK_CREATE_RULESET_VERSION
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kVersion);
}

bool sandboxed() {
    const long abi = sandboxAbi();
    if (abi < 1)
        return false;
    struct {
        std::uint64_t fs = 0;
        std::uint64_t net = 0;
        std::uint64_t scoped = 0;
    } ruleset;
    // Write, remove directory and file, make character, directory, regular file, socket,
    // fifo, block and link; then refer (ABI 2) and truncate (ABI 3).
    ruleset.fs = 0x1ff2;
    if (abi >= 2)
        ruleset.fs |= 1ULL << 13;
    if (abi >= 3)
        ruleset.fs |= 1ULL << 14;
    size_t size = sizeof ruleset.fs;
    if (abi >= 4) {
        ruleset.net = 0x3;  // bind and connect TCP
        size += sizeof ruleset.net;
    }
    if (abi >= 6) {
        ruleset.scoped = 0x3;  // abstract unix sockets and signals
        size += sizeof ruleset.scoped;
    }
    const long fd = ::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0);
    if (fd < 0)
        return false;
    const bool restricted = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                            ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    ::close(int(fd));
    return restricted;
}

// Cuts the fork off from everything it shares with the test: memory mapped shared (a
// database's shared index) becomes a private copy, every open descriptor but `keep` reads and
// writes nothing, and the sandbox keeps it from files and sockets it could open, so a file, a
// database or a server the tapped handler writes to stays as the test left it. False when it
// cannot be cut off (no sandbox in this kernel).
bool cutOff(int keep) {
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long start = 0, end = 0;
            char perms[5] = {};
            if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3)
                continue;
            if (perms[0] != 'r' || perms[1] != 'w' || perms[3] != 's' ||
                std::strstr(line, "/dev/dri"))
                continue;
            const size_t size = end - start;
            void* copy =
                ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (copy == MAP_FAILED)
                continue;
            std::memcpy(copy, reinterpret_cast<void*>(start), size);
            if (::mmap(reinterpret_cast<void*>(start), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
                std::memcpy(reinterpret_cast<void*>(start), copy, size);
            ::munmap(copy, size);
        }
        std::fclose(maps);
    }
    std::vector<int> open;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            if (entry->d_name[0] != '.')
                open.push_back(std::atoi(entry->d_name));
        ::closedir(fds);
    }
    const int nothing = ::open("/dev/null", O_RDWR);
    // VENNARI_TAP_SWEEP_ERRORS keeps the fork's error output, to see why a tap gave no answer.
    const bool errors = std::getenv("VENNARI_TAP_SWEEP_ERRORS") != nullptr;
    for (int fd : open)
        if (fd != keep && fd != nothing && !(errors && fd == 2))
            ::dup2(nothing, fd);
    return sandboxed();
}

// In a fork of this process: presses and releases the left button at the point and writes
// the indexes of the reactors that reacted. Never returns.
[[noreturn]] void tapInChild(QQuickWindow& window, const QPointF& point,
                             const std::vector<Reactor>& reactors, int out) {
    if (!cutOff(out)) {
        [[maybe_unused]] const auto written = ::write(out, "unsandboxed\n", 12);
        ::_exit(0);
    }
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(20);
    std::vector<std::pair<int, std::unique_ptr<QSignalSpy>>> spies;
    for (int i = 0; i < int(reactors.size()); ++i)
        for (const QMetaMethod& reaction : reactors[i].reactions)
            spies.emplace_back(i, std::make_unique<QSignalSpy>(reactors[i].handler, reaction));
    // Far from any earlier press, so no handler counts this as a second tap.
    const quint64 at = quint64(QTest::lastMouseTimestamp) + 10'000;
    const QPointF global = window.mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, point, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(at);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, point, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(at + 60);
    QCoreApplication::sendEvent(&window, &release);
    QByteArray line("ok");
    QSet<int> fired;
    for (const auto& [index, spy] : spies)
        if (!spy->isEmpty() && !fired.contains(index)) {
            fired.insert(index);
            line += ' ' + QByteArray::number(index);
        }
    line += '\n';
    [[maybe_unused]] const auto written = ::write(out, line.constData(), size_t(line.size()));
    ::_exit(0);
}

// What a tap in a fork came back with: the reactors it set off, or why it gave no answer.
struct ForkedTap {
    std::optional<QSet<int>> fired;
    // The fork stopped answering (killed by its alarm or by us) rather than crashing: a fork
    // of a process with running threads can block on a lock one of them held at the fork.
    bool hung = false;
    int signal = 0;
};

ForkedTap tapInFork(QQuickWindow& window, const QPointF& point,
                    const std::vector<Reactor>& reactors) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        tapInChild(window, point, reactors, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return {};
    }
    QByteArray answer;
    for (;;) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        if (::poll(&ready, 1, 30'000) <= 0)
            break;
        char chunk[512];
        const auto got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        answer.append(chunk, int(got));
    }
    ::close(pipeEnds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ForkedTap result;
    if (!answer.startsWith("ok")) {
        if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
            result.hung = result.signal == SIGALRM || result.signal == SIGKILL;
        }
        return result;
    }
    QSet<int> fired;
    for (const QByteArray& index : answer.trimmed().split(' ').mid(1))
        fired.insert(index.toInt());
    result.fired = std::move(fired);
    return result;
}

// A hung fork says nothing about the tap, so it is tried again a few times; a crash is final.
ForkedTap tapInForkRetrying(QQuickWindow& window, const QPointF& point,
                            const std::vector<Reactor>& reactors) {
    ForkedTap result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = tapInFork(window, point, reactors);
        if (result.fired || !result.hung)
            break;
    }
    return result;
}
#endif

}  // namespace

bool tapSweepAvailable() {
#ifdef Q_OS_UNIX
    return sandboxAbi() >= 1;
#else
    return false;
#endif
}

QStringList sweepStrayTaps(QQuickWindow& window) {
    QStringList lines;
#ifdef Q_OS_UNIX
    if (!tapSweepAvailable()) {
        static bool told = false;
        if (!std::exchange(told, true))
            std::fprintf(stderr,
                         "tap sweep: this kernel has no Landlock sandbox; taps not swept\n");
        return lines;
    }
    std::vector<Reactor> reactors;
    collect(window.contentItem(), reactors);
    const QRectF windowRect(0, 0, window.width(), window.height());
    std::set<std::pair<int, int>> tapped;
    for (const Reactor& target : reactors) {
        if (shownOpacity(target.area) < 0.01)
            continue;
        const QRectF shown = shownRect(target.area, windowRect);
        if (shown.width() < 1 || shown.height() < 1)
            continue;
        const QPointF point(std::floor(shown.center().x()), std::floor(shown.center().y()));
        if (!tapped.insert({int(point.x()), int(point.y())}).second)
            continue;
        const QSet<int> aimed = aimedAt(window, point, reactors);
        const ForkedTap tap = tapInForkRetrying(window, point, reactors);
        const auto& fired = tap.fired;
        const QString where = QStringLiteral("a tap on %1 at (%2, %3)")
                                  .arg(describe(target))
                                  .arg(point.x())
                                  .arg(point.y());
        if (!fired) {
            lines << where + (tap.hung ? QStringLiteral(": the tap hung three times")
                                       : QStringLiteral(": the tap gave no answer (signal %1)")
                                             .arg(tap.signal));
            continue;
        }
        QStringList strays;
        for (int index : *fired)
            if (!aimed.contains(index))
                strays << describe(reactors[size_t(index)]);
        if (strays.isEmpty())
            continue;
        strays.sort();
        QStringList meant;
        for (int index : aimed)
            meant << describe(reactors[size_t(index)]);
        lines << where + QStringLiteral(" set off ") + strays.join(QStringLiteral(", ")) +
                     (meant.isEmpty() ? QStringLiteral(" (nothing there reacts)")
                                      : QStringLiteral(" (meant: ") +
                                            meant.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    lines.removeDuplicates();
#else
    Q_UNUSED(window);
#endif
    return lines;
}

}  // namespace vennari::test
