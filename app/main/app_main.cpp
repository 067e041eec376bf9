// The application's entry point, called by the runner with its engine's messenger and the main
// window. Sets the application up and returns; the runner then runs the event loop.
#include <QQmlEngine>
#include <QQuickView>
#include <cstdio>
#include <memory>

#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "app/main/signal_shutdown.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/embedder/app_host.h"

#if defined(_WIN32)
#define VENNARI_APP_EXPORT __declspec(dllexport)
#else
#define VENNARI_APP_EXPORT __attribute__((visibility("default")))
#endif

void qml_register_types_Vennari_Main();
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Home();

extern "C" VENNARI_APP_EXPORT int VennariAppMain(const VennariAppHost* host) {
    using namespace vennari;
    if (!host || host->struct_size < sizeof(VennariAppHost) ||
        host->version != VENNARI_APP_HOST_VERSION || !host->messenger || !host->main_view) {
        std::fprintf(stderr, "VennariAppMain: incompatible runner\n");
        return 1;
    }
    installSignalShutdown();
    // Registered first, so it runs last: whatever the other hooks log still reaches the file.
    onShutdown([] { flushLogsAtExit(); });

    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Home();
    qml_register_types_Vennari_Main();
    auto* view = static_cast<QQuickView*>(host->main_view);
    // Lives as long as the view's engine, which the runner destroys before its own engine and
    // messenger handle.
    AppScope::attach(
        *view->engine(),
        std::make_unique<AppScope>(std::make_unique<channels::EmbedderMessenger>(host->messenger),
                                   QtClock::instance()));
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vennari/Main/Main.qml")));
    if (view->status() != QQuickView::Ready) {
        for (const auto& error : view->errors())
            std::fprintf(stderr, "QML: %s\n", qPrintable(error.toString()));
        return 1;
    }
    return 0;
}
