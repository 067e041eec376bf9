// SIGINT and SIGTERM end the application with exit code 0 through the event loop, so that
// everything registered with onShutdown (log buffers above all) is flushed first.
#pragma once

#include <functional>

namespace vennari {

// Installs the handlers once; later calls do nothing. Needs a running QCoreApplication.
void installSignalShutdown();
// Runs at a normal exit and at a signal, newest first, once each.
void onShutdown(std::function<void()> hook);
void runShutdownHooks();

}  // namespace vennari
