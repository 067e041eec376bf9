// The runner's start-up, shared by the executable and its end-to-end test: the engine with the
// plug-ins registered, the main window, and the application library loaded from "data".
// Main thread only. Destruction order: application hooks run at quit, then the view, then the
// engine (which destroys the plug-ins), then the library is unloaded.
#pragma once

#include <QLibrary>
#include <QQuickView>
#include <QString>
#include <memory>
#include <vector>

#include "platform/embedder/engine.h"

namespace vennari::runner {

class Runner {
public:
    Runner(int argc, char** argv);
    ~Runner();

    // Creates the window, registers the plug-ins, loads the application from `appLibrary` (by
    // default <executable folder>/data/libapp.so) and calls its entry point. False on failure,
    // with the reason on standard error.
    bool start(const QString& appLibrary = {});
    // Shows the window; with VENNARI_STARTUP_PROBE set, prints "first frame" once drawn.
    void show();

    QQuickView& view() { return *_view; }
    embedder::Engine& engine() { return *_engine; }

    static QString defaultAppLibrary();

private:
    int _argc;
    char** _argv;
    std::unique_ptr<embedder::Engine> _engine;
    std::unique_ptr<QQuickView> _view;
    QLibrary _app;
};

}  // namespace vennari::runner
