#include "runner/plugin_registrant.h"

#include "platform/embedder/engine.h"
#include "plugin/vennari_kit_plugin_c_api.h"

namespace vennari::runner {

void registerNativePlugins(embedder::Engine& engine) {
    // The platform plug-ins (deep links, connectivity, windows, storage, WebRTC, ...) join this
    // list, in their order around the tone plug-in, as their layers are built.
    VennariKitPluginRegisterWithRegistrar(engine.registrarForPlugin("VennariKitPlugin"));
}

}  // namespace vennari::runner
