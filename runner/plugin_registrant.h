// Hands each native plug-in its registrar, once, in the fixed order, before the view is shown.
#pragma once

namespace vennari::embedder {
class Engine;
}

namespace vennari::runner {

void registerNativePlugins(embedder::Engine& engine);

}  // namespace vennari::runner
