// A process that logs and then ends, for the exit tests: arguments are the log folder and how
// to end ("signal": SIGTERM to itself; "quit": a normal quit). Lines are logged before the event
// loop exists, before the log folder is known and just before the end, so that all of them are
// still buffered then.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <string>

#include "app/loggers/app_logger.h"
#include "app/loggers/log_environment.h"
#include "app/main/signal_shutdown.h"

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string folder = argv[1];
    const std::string how = argv[2];
    vennari::LogEnvironment environment;
    environment.supportFolder = [folder] { return folder; };
    vennari::setLogEnvironment(environment);
    // Even before there is an event loop.
    for (int i = 0; i < 10; ++i)
        vennari::Log::d("Before: " + std::to_string(i));
    QCoreApplication app(argc, argv);
    vennari::installSignalShutdown();
    vennari::onShutdown([] { vennari::flushLogsAtExit(); });
    for (int i = 0; i < 2000; ++i)
        vennari::Log::d("Early: " + std::to_string(i));
    QTimer::singleShot(100, [how] {
        for (int i = 0; i < 2000; ++i)
            vennari::Log::d("Late: " + std::to_string(i));
        if (how == "signal") {
            std::raise(SIGTERM);
        } else {
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
