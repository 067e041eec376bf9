// The native plug-ins, in their fixed order, as one table: each entry names the component and
// either registers our plug-in for it or says which platform layer of ours does its job (those
// are reached by the application directly and get no registrar). Qt-free, so that the Windows
// runner shares it. Main thread only.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/channels/embedder_api.h"

namespace vennari::embedder {
class Engine;
}
namespace vennari::platform {
class DeepLinkPlugin;
}

namespace vennari::runner {

// What registration hands in and what it hands back.
struct PluginContext {
    std::optional<std::string> startLink;           // the link the process was started with
    platform::DeepLinkPlugin* deepLinks = nullptr;  // set by the deep-link entry
};

struct PluginEntry {
    const char* component;
    // The registrar name and the registration; both null when a platform layer does the job.
    const char* registrarName;
    void (*registerWith)(VennariPluginRegistrar* registrar, PluginContext& context);
    // For the entries without a plug-in: the layer that does the job.
    const char* doneBy;
};

std::span<const PluginEntry> nativePluginTable();

// Hands each plug-in of the table its registrar, once, in order, before the view is attached.
void registerNativePlugins(embedder::Engine& engine, PluginContext& context);

}  // namespace vennari::runner
