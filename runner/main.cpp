// The runner executable `vennari`: registers the URL scheme, hands a later start's link to the
// running instance, and hosts the application library and the native plug-ins.
#include <QGuiApplication>
#include <cstring>

#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/single_instance.h"
#include "platform/url_scheme/url_scheme.h"
#include "runner/runner.h"

int main(int argc, char** argv) {
    // The sign-in screen's embedded web view renders through contexts shared with the window's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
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
