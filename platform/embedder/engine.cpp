#include "platform/embedder/engine.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vennari::embedder {

struct MessengerImpl : VennariMessenger {
    Engine::State* state = nullptr;
};

struct RegistrarImpl : VennariPluginRegistrar {
    Engine::State* state = nullptr;
    std::string name;
    VennariRegistrarDestroyed onDestroyed = nullptr;
    void* onDestroyedData = nullptr;
};

struct Engine::State : std::enable_shared_from_this<Engine::State> {
    TaskRunner post;
    MessengerImpl messenger;
    std::vector<std::unique_ptr<RegistrarImpl>> registrars;
    struct Handler {
        VennariMessageCallback callback;
        void* userData;
    };
    std::map<std::string, Handler> handlers;
    struct PendingReply {
        VennariBinaryReply reply;
        void* userData;
    };
    std::map<uint64_t, PendingReply> pending;
    uint64_t nextId = 1;
    bool shuttingDown = false;

    void deliverReply(VennariBinaryReply reply, void* userData, std::vector<uint8_t> data) {
        if (!reply) return;
        std::weak_ptr<State> weak = shared_from_this();
        post([weak, reply, userData, data = std::move(data)] {
            if (weak.expired()) return;
            reply(data.empty() ? nullptr : data.data(), data.size(), userData);
        });
    }
};

namespace {

Engine::State* stateOf(VennariMessenger* messenger) { return static_cast<MessengerImpl*>(messenger)->state; }

bool sendMessage(VennariMessenger* messenger, const char* channel, const uint8_t* message,
                 size_t size, VennariBinaryReply reply, void* userData) {
    auto* state = stateOf(messenger);
    if (state->shuttingDown || !channel) return false;
    std::weak_ptr<Engine::State> weak = state->shared_from_this();
    std::vector<uint8_t> bytes(message, message + (message ? size : 0));
    state->post([weak, name = std::string(channel), bytes = std::move(bytes), reply, userData] {
        auto state = weak.lock();
        if (!state) return;
        auto it = state->handlers.find(name);
        if (it == state->handlers.end()) {
            state->deliverReply(reply, userData, {});
            return;
        }
        uint64_t id = state->nextId++;
        state->pending[id] = {reply, userData};
        // The handle is the id itself: no allocation to lose, and a stale or repeated answer is
        // recognised by the missing entry.
        auto* handle = reinterpret_cast<const VennariMessageResponseHandle*>(static_cast<uintptr_t>(id));
        VennariMessage msg{sizeof(VennariMessage), name.c_str(), bytes.data(), bytes.size(), handle};
        auto handler = it->second;
        handler.callback(&state->messenger, &msg, handler.userData);
    });
    return true;
}

bool sendResponse(VennariMessenger* messenger, const VennariMessageResponseHandle* handle,
                  const uint8_t* data, size_t size) {
    auto* state = stateOf(messenger);
    auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    auto it = state->pending.find(id);
    if (it == state->pending.end()) return false;
    auto pending = it->second;
    state->pending.erase(it);
    state->deliverReply(pending.reply, pending.userData,
                        std::vector<uint8_t>(data, data + (data ? size : 0)));
    return true;
}

void setCallback(VennariMessenger* messenger, const char* channel, VennariMessageCallback callback,
                 void* userData) {
    auto* state = stateOf(messenger);
    if (!channel) return;
    if (!callback) {
        state->handlers.erase(channel);
    } else {
        state->handlers[channel] = {callback, userData};
    }
}

VennariMessenger* registrarMessenger(VennariPluginRegistrar* registrar) {
    return &static_cast<RegistrarImpl*>(registrar)->state->messenger;
}

void setDestructionHandler(VennariPluginRegistrar* registrar, VennariRegistrarDestroyed handler,
                                  void* userData) {
    auto* impl = static_cast<RegistrarImpl*>(registrar);
    impl->onDestroyed = handler;
    impl->onDestroyedData = userData;
}

const VennariEmbedderApi kApi = {
    sizeof(VennariEmbedderApi), sendMessage, sendResponse, setCallback, registrarMessenger,
    setDestructionHandler,
};

}  // namespace

Engine::Engine(TaskRunner postTask) : _state(std::make_shared<State>()) {
    _state->post = std::move(postTask);
    _state->messenger.api = &kApi;
    _state->messenger.state = _state.get();
}

Engine::~Engine() {
    _state->shuttingDown = true;
    while (!_state->registrars.empty()) {
        auto registrar = std::move(_state->registrars.back());
        _state->registrars.pop_back();
        if (registrar->onDestroyed) registrar->onDestroyed(registrar.get(), registrar->onDestroyedData);
    }
    _state->handlers.clear();
    _state->pending.clear();
}

VennariMessenger* Engine::messenger() { return &_state->messenger; }

VennariPluginRegistrar* Engine::registrarForPlugin(const std::string& name) {
    for (auto& registrar : _state->registrars)
        if (registrar->name == name) return registrar.get();
    auto registrar = std::make_unique<RegistrarImpl>();
    registrar->api = &kApi;
    registrar->name = name;
    registrar->state = _state.get();
    auto* raw = registrar.get();
    _state->registrars.push_back(std::move(registrar));
    return raw;
}

const VennariEmbedderApi* Engine::api() { return &kApi; }

}  // namespace vennari::embedder
