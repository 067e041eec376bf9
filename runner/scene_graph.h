// How the window is drawn, settled before the application object is made. Without a graphics
// device the OpenGL path runs on Mesa's software rasteriser, which maps its shader compiler and
// keeps its own buffers: about 80 MB more than Qt Quick's software renderer needs for the same
// window, for a flat scene the software renderer draws as fast. The web engine's pages then
// composite in software too, so no OpenGL context is shared for them.
#pragma once

#include <functional>
#include <string>

namespace vennari::runner {

enum class SceneGraph { OpenGL, Software };

// `variable` gives an environment variable's value (empty when unset); `graphicsDevice` says
// whether this user may open a graphics device's render node. A renderer the user asked for
// through Qt's own variables is kept.
SceneGraph chooseSceneGraph(const std::function<std::string(const char*)>& variable,
                            bool graphicsDevice);

// A DRM render node or an NVIDIA control device this process may open.
bool hasGraphicsDevice();

}  // namespace vennari::runner
