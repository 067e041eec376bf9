// The runner executable `vennari`: hosts the application library and the native plug-ins.
#include <QGuiApplication>

#include "runner/runner.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vennari"));
    int code = 1;
    {
        vennari::runner::Runner runner(argc, argv);
        if (!runner.start())
            return 1;
        runner.show();
        code = QGuiApplication::exec();
    }
    return code;
}
