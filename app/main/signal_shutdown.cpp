#include "app/main/signal_shutdown.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vennari {
namespace {

std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> list;
    return list;
}

#if !defined(_WIN32)
int gSignalPipe[2] = {-1, -1};

// Async-signal-safe: only writes one byte; the loop does the rest.
void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(gSignalPipe[1], &byte, 1);
}
#endif

}  // namespace

void onShutdown(std::function<void()> hook) {
    hooks().push_back(std::move(hook));
}

void runShutdownHooks() {
    auto& list = hooks();
    while (!list.empty()) {
        auto hook = std::move(list.back());
        list.pop_back();
        hook();
    }
}

void installSignalShutdown() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { runShutdownHooks(); });
#if !defined(_WIN32)
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(gSignalPipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

}  // namespace vennari
