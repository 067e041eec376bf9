// The stack's event bus: listeners by event type, called synchronously from emit in the order
// they subscribed. A listener may subscribe or remove listeners (itself included) while an
// event is being delivered; an exception thrown by a listener is logged and never reaches the
// emitter.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

class EventManager {
public:
    using ListenerId = std::uint64_t;

    EventManager() = default;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;
    virtual ~EventManager() { *_alive = false; }

    template <class E>
    ListenerId on(std::function<void(const E&)> listener) {
        const ListenerId id = ++_nextId;
        _listeners[std::type_index(typeid(E))].push_back(
            {id, std::make_shared<std::function<void(const void*)>>(
                     [fn = std::move(listener)](const void* event) {
                         fn(*static_cast<const E*>(event));
                     })});
        return id;
    }

    void remove(ListenerId id) {
        for (auto& [type, list] : _listeners)
            std::erase_if(list, [id](const Entry& e) { return e.id == id; });
    }

    // Registers every listener of other on this bus as well, type by type, in other's order
    // (a caller's handler table copied onto the object that raises the events).
    void addAllEventHandlers(const EventManager& other) {
        for (const auto& [type, list] : other._listeners)
            for (const auto& entry : list)
                _listeners[type].push_back({++_nextId, entry.fn});
    }

    template <class E>
    bool hasListeners() const {
        auto it = _listeners.find(std::type_index(typeid(E)));
        return it != _listeners.end() && !it->second.empty();
    }

    template <class E>
    void emit(const E& event) {
        auto it = _listeners.find(std::type_index(typeid(E)));
        if (it == _listeners.end())
            return;
        const auto snapshot = it->second;  // listeners may change the table while they run
        // A listener may also destroy the bus (the call layer replaces its user agent from a
        // registration or transport listener): nothing after that reads it.
        const auto alive = _alive;
        for (const auto& entry : snapshot) {
            if (!*alive)
                return;
            if (!stillListening(typeid(E), entry.id))
                continue;
            try {
                (*entry.fn)(&event);
            } catch (const std::exception& error) {
                sipLogger().e(std::string("event listener failed: ") + error.what());
            } catch (...) {
                sipLogger().e("event listener failed: unknown error");
            }
        }
    }

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<std::function<void(const void*)>> fn;
    };
    bool stillListening(const std::type_info& type, ListenerId id) const {
        auto it = _listeners.find(std::type_index(type));
        if (it == _listeners.end())
            return false;
        for (const auto& e : it->second)
            if (e.id == id)
                return true;
        return false;
    }

    std::unordered_map<std::type_index, std::vector<Entry>> _listeners;
    ListenerId _nextId = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vennari::sip
