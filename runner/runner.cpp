#include "runner/runner.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "platform/embedder/app_host.h"
#include "runner/plugin_registrant.h"

namespace vennari::runner {

Runner::Runner(int argc, char** argv) : _argc(argc), _argv(argv) {}

Runner::~Runner() {
    _view.reset();
    _engine.reset();
    // The application library stays mapped until exit: Qt may still hold its metatypes and
    // resources while static destructors run.
}

QString Runner::defaultAppLibrary() {
#if defined(_WIN32)
    const char* name = "app.dll";
#else
    const char* name = "libapp.so";
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/") + name);
}

bool Runner::start(const QString& appLibrary) {
    _engine = std::make_unique<embedder::Engine>([](embedder::Engine::Task task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });

    _view = std::make_unique<QQuickView>();
    _view->setTitle(QStringLiteral("Vennari"));
    _view->setPosition(10, 10);
    _view->resize(400, 700);
    _view->setColor(Qt::white);

    registerNativePlugins(*_engine);

    _app.setFileName(appLibrary.isEmpty() ? defaultAppLibrary() : appLibrary);
    if (!_app.load()) {
        std::fprintf(stderr, "vennari: cannot load the application: %s\n",
                     qPrintable(_app.errorString()));
        return false;
    }
    auto entry = reinterpret_cast<VennariAppMainFn>(_app.resolve(VENNARI_APP_MAIN_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "vennari: the application has no entry point %s\n",
                     VENNARI_APP_MAIN_SYMBOL);
        return false;
    }
    VennariAppHost host{};
    host.struct_size = sizeof(host);
    host.version = VENNARI_APP_HOST_VERSION;
    host.argc = _argc;
    host.argv = _argv;
    host.messenger = _engine->messenger();
    host.main_view = _view.get();
    if (entry(&host) != 0) {
        std::fprintf(stderr, "vennari: the application failed to start\n");
        return false;
    }
    return true;
}

void Runner::show() {
    if (qEnvironmentVariableIsSet("VENNARI_STARTUP_PROBE")) {
        auto* view = _view.get();
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(view, &QQuickWindow::frameSwapped, view, [connection] {
            QObject::disconnect(*connection);
            std::printf("vennari: first frame\n");
            std::fflush(stdout);
        });
    }
    _view->show();
}

}  // namespace vennari::runner
