// The runner executable `vennari`: registers the URL scheme, hands a later start's link to the
// running instance, and hosts the application library and the native plug-ins.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <cstdlib>
#include <cstring>

#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/single_instance.h"
#include "platform/url_scheme/url_scheme.h"
#include "runner/runner.h"
#include "runner/scene_graph.h"

QT_BEGIN_NAMESPACE
// Qt's own setter of the process's shared context (exported by Qt GUI, used by the web engine).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

int main(int argc, char** argv) {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    const bool software =
        vennari::runner::chooseSceneGraph(variable, vennari::runner::hasGraphicsDevice()) ==
        vennari::runner::SceneGraph::Software;
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else
        // The sign-in screen's embedded web view renders through contexts shared with the
        // window's. Qt makes the shared context with the application object, which loads the
        // OpenGL driver.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Nothing then draws through OpenGL: Qt's X11 back end is told to set up no OpenGL, so the
    // web engine's first page loads no OpenGL driver either. The back end settles that at its
    // first OpenGL question, asked at once; then the variable is taken back, so that programs
    // the application starts do not inherit it.
    const bool noOpenGL = software && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (noOpenGL)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QGuiApplication app(argc, argv);
    if (noOpenGL) {
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    // The web engine crashes at its first page without a shared context. One that is never
    // made loads no driver, and the engine's pages then composite in software; it lives as
    // long as the process, as Qt's own does.
    if (software)
        qt_gl_set_global_share_context(new QOpenGLContext);
    QGuiApplication::setApplicationName(QStringLiteral("Vennari"));
    vennari::platform::registerUrlScheme();

    auto gate = vennari::platform::createLocalInstanceGate("vennari");
    const auto link = vennari::platform::startLinkFrom(argc, argv);
    // A log viewer's window is a further instance by design: it claims nothing and hands
    // nothing over.
    const bool secondaryWindow = argc > 1 && std::strcmp(argv[1], "multi_window") == 0;
    // Unreachable: an instance holds the claim but does not answer; this start runs on alone.
    if (!secondaryWindow &&
        gate->claim(link.value_or("")) == vennari::platform::InstanceGate::Claim::HandedOver)
        return 0;

    int code = 1;
    {
        vennari::runner::Runner runner(argc, argv);
        if (!runner.start()) {
            runner.showFailure();
            QGuiApplication::exec();
            return 1;
        }
        if (!secondaryWindow)
            runner.takeArrivalsFrom(*gate);
        runner.show();
        code = QGuiApplication::exec();
    }
    return code;
}
