// The runner's start-up, shared by the executable and its end-to-end test: the engine with the
// plug-ins registered, the main window, the power and session events, and the application
// library loaded from "data".
// Main thread only. Destruction order: the power events and the instance gate's handler go
// first, then the application hooks run at quit, then the view, then the engine (which destroys
// the plug-ins), then the library is unloaded.
#pragma once

#include <QLibrary>
#include <QQuickView>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "platform/channels/binary_messenger.h"
#include "platform/embedder/engine.h"
#include "platform/power_events/power_events.h"
#include "runner/plugin_registrant.h"

namespace vennari::platform {
class InstanceGate;
}

namespace vennari::runner {

class Runner {
public:
    Runner(int argc, char** argv);
    ~Runner();

    // Creates the window (hidden), registers the plug-ins, starts the power events, loads the
    // application from `appLibrary` (by default <executable folder>/data/libapp.so) and calls its
    // entry point. False on failure, with the reason on standard error and in failure().
    bool start(const QString& appLibrary = {});
    // Why start() failed, in words for the user (empty until it has).
    const QString& failure() const { return _failure; }
    // Shows the window with the failure's message instead of the application: a start that
    // cannot go on says why rather than ending without a word. Closing it ends the event loop.
    void showFailure();
    // Later starts' links go to the deep-link plug-in and bring the window forward. Call after
    // start(); the gate must outlive the runner.
    void takeArrivalsFrom(platform::InstanceGate& gate);
    // The window becomes visible only with the application's first frame: it is mapped fully
    // transparent and made opaque once a frame was drawn, so no blank window is seen. With
    // VENNARI_STARTUP_PROBE set, prints "vennari: first frame" then.
    void show();
    bool firstFrameDrawn() const { return _firstFrameDrawn; }
    // The power and session sources watch everything they can (their set-up is asynchronous).
    bool powerEventsWatching() const { return _powerWatching; }

    QQuickView& view() { return *_view; }
    embedder::Engine& engine() { return *_engine; }
    platform::DeepLinkPlugin* deepLinks() { return _plugins.deepLinks; }

    static QString defaultAppLibrary();

private:
    void bringForward();
    bool fail(const QString& message);

    int _argc;
    char** _argv;
    std::unique_ptr<embedder::Engine> _engine;
    std::unique_ptr<QQuickView> _view;
    PluginContext _plugins;
    std::unique_ptr<channels::EmbedderMessenger> _messenger;
    std::unique_ptr<platform::PowerEventsChannel> _powerChannel;
    std::unique_ptr<platform::PowerEventSource> _powerEvents;
    platform::InstanceGate* _gate = nullptr;
    bool _firstFrameDrawn = false;
    bool _powerWatching = false;
    QString _failure;
    QLibrary _app;
};

}  // namespace vennari::runner
