// The runner's side of the embedder interface: the messenger that carries method-channel
// messages between the application and the native plug-ins, and one plug-in registrar per
// plug-in name. Plain C++ so that it builds for Windows without Qt.
//
// Lives on the runner's main thread and is owned by the runner. Every message handler and every
// reply runs later, as a task handed to the injected task runner (the UI event loop), never
// inside the call that sent it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/channels/embedder_api.h"

namespace vennari::embedder {

class Engine {
public:
    using Task = std::function<void()>;
    using TaskRunner = std::function<void(Task)>;

    explicit Engine(TaskRunner postTask);
    // Destroys the registrars newest first (their plug-ins with them); pending replies are dropped.
    // Unanswered messages get their reply callback with nothing, so senders can clean up.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    VennariMessenger* messenger();
    // The same handle for the same name, for the engine's lifetime.
    VennariPluginRegistrar* registrarForPlugin(const std::string& name);
    static const VennariEmbedderApi* api();

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace vennari::embedder
