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

// Every sent message stays here from send until its reply callback has run. The reply callback
// runs exactly once: with the answer, or with nothing when the message was not handled or the
// engine goes away first, so that senders can always release what they attached to it.
struct Engine::State : std::enable_shared_from_this<Engine::State> {
    TaskRunner post;
    MessengerImpl messenger;
    std::vector<std::unique_ptr<RegistrarImpl>> registrars;
    struct Handler {
        VennariMessageCallback callback;
        void* userData;
    };
    std::map<std::string, Handler> handlers;
    struct Outstanding {
        VennariBinaryReply reply;
        void* userData;
        bool answered = false;
    };
    std::map<uint64_t, Outstanding> outstanding;
    uint64_t nextId = 1;
    bool shuttingDown = false;

    void deliver(uint64_t id, std::vector<uint8_t> data) {
        std::weak_ptr<State> weak = shared_from_this();
        post([weak, id, data = std::move(data)] {
            auto state = weak.lock();
            if (!state)
                return;
            auto node = state->outstanding.extract(id);
            if (node.empty() || !node.mapped().reply)
                return;
            node.mapped().reply(data.empty() ? nullptr : data.data(), data.size(),
                                node.mapped().userData);
        });
    }

    void dispatch(uint64_t id, const std::string& channel, const std::vector<uint8_t>& bytes) {
        auto it = handlers.find(channel);
        if (it == handlers.end()) {
            outstanding[id].answered = true;
            deliver(id, {});
            return;
        }
        // The handle is the message id itself: nothing to allocate or lose, and a stale or
        // repeated answer is recognised by its entry.
        auto* handle =
            reinterpret_cast<const VennariMessageResponseHandle*>(static_cast<uintptr_t>(id));
        VennariMessage msg{sizeof(VennariMessage), channel.c_str(), bytes.data(), bytes.size(),
                           handle};
        auto handler = it->second;
        handler.callback(&messenger, &msg, handler.userData);
    }
};

namespace {

Engine::State* stateOf(VennariMessenger* messenger) {
    return static_cast<MessengerImpl*>(messenger)->state;
}

bool sendMessage(VennariMessenger* messenger, const char* channel, const uint8_t* message,
                 size_t size, VennariBinaryReply reply, void* userData) {
    auto* state = stateOf(messenger);
    if (state->shuttingDown || !channel)
        return false;
    uint64_t id = state->nextId++;
    state->outstanding[id] = {reply, userData};
    std::weak_ptr<Engine::State> weak = state->shared_from_this();
    std::vector<uint8_t> bytes(message, message + (message ? size : 0));
    state->post([weak, id, name = std::string(channel), bytes = std::move(bytes)] {
        if (auto state = weak.lock())
            state->dispatch(id, name, bytes);
    });
    return true;
}

bool sendResponse(VennariMessenger* messenger, const VennariMessageResponseHandle* handle,
                  const uint8_t* data, size_t size) {
    auto* state = stateOf(messenger);
    auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    auto it = state->outstanding.find(id);
    if (it == state->outstanding.end() || it->second.answered)
        return false;
    it->second.answered = true;
    state->deliver(id, std::vector<uint8_t>(data, data + (data ? size : 0)));
    return true;
}

void setCallback(VennariMessenger* messenger, const char* channel, VennariMessageCallback callback,
                 void* userData) {
    auto* state = stateOf(messenger);
    if (!channel)
        return;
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
    sizeof(VennariEmbedderApi), sendMessage,           sendResponse, setCallback,
    registrarMessenger,         setDestructionHandler,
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
        if (registrar->onDestroyed)
            registrar->onDestroyed(registrar.get(), registrar->onDestroyedData);
    }
    _state->handlers.clear();
    // Whatever is still unanswered is answered "not handled" now, before the state goes.
    while (!_state->outstanding.empty()) {
        auto node = _state->outstanding.extract(_state->outstanding.begin());
        if (node.mapped().reply)
            node.mapped().reply(nullptr, 0, node.mapped().userData);
    }
}

VennariMessenger* Engine::messenger() {
    return &_state->messenger;
}

VennariPluginRegistrar* Engine::registrarForPlugin(const std::string& name) {
    for (auto& registrar : _state->registrars)
        if (registrar->name == name)
            return registrar.get();
    auto registrar = std::make_unique<RegistrarImpl>();
    registrar->api = &kApi;
    registrar->state = _state.get();
    registrar->name = name;
    auto* raw = registrar.get();
    _state->registrars.push_back(std::move(registrar));
    return raw;
}

const VennariEmbedderApi* Engine::api() {
    return &kApi;
}

}  // namespace vennari::embedder
