/*
 * Keeps one `PluginRegistrar` per engine handle and drops it, with its plug-ins, when the engine
 * reports that handle destroyed.
 */
#include "platform/channels/plugin_registrar.h"

namespace vennari::channels {

PluginRegistrar::PluginRegistrar(VennariPluginRegistrar* handle)
    : _messenger(handle->api->registrar_messenger(handle)) {}

PluginRegistrar::~PluginRegistrar() {
    // A vector's own destructor promises no element order, so the loop pops from the back.
    while (!_plugins.empty())
        _plugins.pop_back();
}

PluginRegistrarManager& PluginRegistrarManager::instance() {
    static PluginRegistrarManager manager;
    return manager;
}

PluginRegistrar* PluginRegistrarManager::registrarFor(VennariPluginRegistrar* handle) {
    auto it = _registrars.find(handle);
    if (it != _registrars.end())
        return it->second.get();
    auto registrar = std::make_unique<PluginRegistrar>(handle);
    auto* raw = registrar.get();
    _registrars.emplace(handle, std::move(registrar));
    handle->api->registrar_set_destruction_handler(handle, &PluginRegistrarManager::onDestroyed,
                                                   this);
    return raw;
}

void PluginRegistrarManager::onDestroyed(VennariPluginRegistrar* handle, void* userData) {
    auto* self = static_cast<PluginRegistrarManager*>(userData);
    // The registrar dies with `node` at the end of the scope, so plug-in destructors run when the
    // map no longer holds this entry.
    auto node = self->_registrars.extract(handle);  // destroyed outside the map
}

}  // namespace vennari::channels
