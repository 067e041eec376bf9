/*
 * Brings the application up in one window and ties its parts together. start() builds the engine,
 * the view and the power events, then loads the application library and passes it a host structure
 * with the messenger and the view. On success the caller goes on to show(), which reveals the
 * window at its first frame; on failure showFailure() puts the stored message into the same view.
 * Links from later starts come in through the gate's handler, which feeds the deep-link plug-in
 * and raises the window.
 */
#include "runner/runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>
#include <cstdio>

#include "platform/deep_links/deep_links.h"
#include "platform/embedder/app_host.h"
#include "platform/power_events/power_events_linux.h"
#include "platform/single_instance/single_instance.h"

namespace vennari::runner {

Runner::Runner(int argc, char** argv) : _argc(argc), _argv(argv) {}

// The order follows who points at whom. The gate's handler captures `this`, so it is cleared
// first. The power source's listener holds a raw pointer to the channel, the channel one to the
// messenger, and the messenger wraps the engine's own, so each goes before what it uses.
Runner::~Runner() {
    if (_gate)
        _gate->setArrivalHandler({});
    _powerEvents.reset();
    _powerChannel.reset();
    _view.reset();
    _messenger.reset();
    _engine.reset();
    // The application library stays mapped until exit: Qt may still hold its metatypes and
    // resources while static destructors run.
}

// The path starts from the executable's folder, not the working directory, and Qt knows that
// folder only once the application object exists.
QString Runner::defaultAppLibrary() {
#if defined(_WIN32)
    const char* name = "app.dll";
#else
    const char* name = "libapp.so";
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/") + name);
}

bool Runner::start(const QString& appLibrary) {
    // Engine tasks are queued to the application object's thread, even when posted from that
    // thread. They therefore run from the event loop and not inside the call that posts them.
    _engine = std::make_unique<embedder::Engine>([](embedder::Engine::Task task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });

    _view = std::make_unique<QQuickView>();
    _view->setTitle(QStringLiteral("Vennari"));
    // Logical pixels: Qt scales them by the screen's device pixel ratio.
    _view->setPosition(10, 10);
    _view->resize(400, 700);
    _view->setColor(Qt::white);

    // Must come before the registration, which hands this link to the deep-link plug-in.
    _plugins.startLink = platform::startLinkFrom(_argc, _argv);
    registerNativePlugins(*_engine, _plugins);

    _messenger = std::make_unique<channels::EmbedderMessenger>(_engine->messenger());
    _powerChannel = std::make_unique<platform::PowerEventsChannel>(_messenger.get());
    _powerEvents = platform::createLogindPowerEvents([this] { _powerWatching = true; });
    _powerEvents->setListener(
        [channel = _powerChannel.get()](std::string_view event) { channel->send(event); });

    _app.setFileName(appLibrary.isEmpty() ? defaultAppLibrary() : appLibrary);
    if (!_app.load())
        return fail(QStringLiteral("The application library could not be loaded: ") +
                    _app.errorString());
    auto entry = reinterpret_cast<VennariAppMainFn>(_app.resolve(VENNARI_APP_MAIN_SYMBOL));
    if (!entry)
        return fail(QStringLiteral("The application library has no entry point ") +
                    QLatin1String(VENNARI_APP_MAIN_SYMBOL) +
                    QStringLiteral(": it does not belong to this version of Vennari."));
    // Zeroed first, so a field not set below reads as null or 0. The structure lives on this stack
    // frame: the entry point may not keep its address after it returns.
    VennariAppHost host{};
    host.struct_size = sizeof(host);
    host.version = VENNARI_APP_HOST_VERSION;
    host.argc = _argc;
    host.argv = _argv;
    host.messenger = _engine->messenger();
    host.main_view = _view.get();
    if (entry(&host) != 0)
        return fail(QStringLiteral("The application failed to start: its log names the cause."));
    return true;
}

// Returns false so that start() can record the reason and leave in one statement.
bool Runner::fail(const QString& message) {
    _failure = message;
    std::fprintf(stderr, "vennari: %s\n", qPrintable(message));
    return false;
}

// Does nothing if start() never got as far as making the view. If the page cannot be created, the
// window still opens, empty and white.
void Runner::showFailure() {
    if (!_view)
        return;
    // Plain Qt Quick only: the application library, which holds the UI kit, may be what failed.
    static const char* const kPage = R"qml(
import QtQuick
Rectangle {
    required property string message
    objectName: "runnerFailure"
    color: "white"
    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: 20
            font.bold: true
            text: "Vennari could not start"
        }
        Text {
            objectName: "runnerFailureMessage"
            width: parent.width
            wrapMode: Text.Wrap
            font.pixelSize: 14
            text: message
        }
    }
}
)qml";
    QQmlComponent page(_view->engine());
    page.setData(kPage, QUrl());
    // `message` is a required property, so it has to be given at creation; setting it afterwards
    // would be too late and no item would be made.
    auto* item = qobject_cast<QQuickItem*>(
        page.createWithInitialProperties({{QStringLiteral("message"), _failure}}));
    if (item) {
        item->setParentItem(_view->contentItem());
        // setParentItem() only places the item in the scene. This call gives it an owner, so that
        // it is deleted with the view.
        item->setParent(_view->contentItem());
        item->setSize(_view->size());
    }
    _view->show();
}

void Runner::takeArrivalsFrom(platform::InstanceGate& gate) {
    _gate = &gate;
    gate.setArrivalHandler([this](const std::string& link) {
        // An empty link means a plain second start: nothing is delivered, but the window still
        // comes forward.
        if (!link.empty() && _plugins.deepLinks)
            _plugins.deepLinks->deliver(link);
        bringForward();
    });
}

void Runner::bringForward() {
    // Before the first frame the window is not to be seen yet; show() makes it visible later.
    if (!_view || !_firstFrameDrawn)
        return;
    // showNormal() would also undo a maximised window, so it is called only for one that is
    // minimised or hidden.
    if (_view->windowStates() & Qt::WindowMinimized || !_view->isVisible())
        _view->showNormal();
    _view->raise();
    _view->requestActivate();
}

void Runner::show() {
    auto* view = _view.get();
    const bool probe = qEnvironmentVariableIsSet("VENNARI_STARTUP_PROBE");
    // The handler needs its own connection in order to disconnect after the first frame, but
    // connect() returns it only after the lambda was made. The shared pointer lets the lambda see
    // the value assigned later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(view, &QQuickWindow::frameSwapped, view, [this, connection, probe] {
            QObject::disconnect(*connection);
            _view->setOpacity(1.0);
            _firstFrameDrawn = true;
            if (probe) {
                // In physical pixels: the logical geometry at the screen's pixel ratio.
                const qreal ratio = _view->devicePixelRatio();
                // At a ratio of 1.5 a window at 10,10 of 400x700 is printed as 15,15 600x1050;
                // fractions are cut off.
                const QRect logical = _view->geometry();
                std::printf("vennari: first frame\nvennari: window %d,%d %dx%d\n",
                            int(logical.x() * ratio), int(logical.y() * ratio),
                            int(logical.width() * ratio), int(logical.height() * ratio));
                // Output to a pipe is buffered, so without the flush a waiting reader would not
                // see the lines yet.
                std::fflush(stdout);
            }
        });
    view->setOpacity(0.0);
    view->show();
}

}  // namespace vennari::runner
