// The plug-in side of registration: a registrar wraps the engine's handle for one plug-in name,
// owns the plug-in objects handed to it and destroys them when the engine is torn down.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/embedder_api.h"

namespace vennari::channels {

class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
public:
    explicit PluginRegistrar(VennariPluginRegistrar* handle);
    virtual ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    BinaryMessenger* messenger() { return &_messenger; }
    // Plug-ins are destroyed newest first, before the messenger.
    void addPlugin(std::unique_ptr<Plugin> plugin) { _plugins.push_back(std::move(plugin)); }

private:
    EmbedderMessenger _messenger;
    std::vector<std::unique_ptr<Plugin>> _plugins;
};

// One registrar wrapper per engine handle, per library: each deliverable links its own copy,
// so wrappers never cross a library boundary.
class PluginRegistrarManager {
public:
    static PluginRegistrarManager& instance();
    PluginRegistrar* registrarFor(VennariPluginRegistrar* handle);
    size_t count() const { return _registrars.size(); }

private:
    static void onDestroyed(VennariPluginRegistrar* handle, void* userData);
    std::map<VennariPluginRegistrar*, std::unique_ptr<PluginRegistrar>> _registrars;
};

}  // namespace vennari::channels
