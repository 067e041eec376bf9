/*
 * Picks the renderer from environment variables first and the graphics device last, and finds out
 * whether such a device can be opened.
 */
#include "runner/scene_graph.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

namespace vennari::runner {

SceneGraph chooseSceneGraph(const std::function<std::string(const char*)>& variable,
                            bool graphicsDevice) {
    const std::string backend = variable("QT_QUICK_BACKEND");
    if (backend == "software")
        return SceneGraph::Software;
    // Any other explicit choice gives OpenGL, even without a device.
    if (!backend.empty() || !variable("QSG_RHI_BACKEND").empty())
        return SceneGraph::OpenGL;
    const std::string forcedSoftware = variable("LIBGL_ALWAYS_SOFTWARE");
    // A value of "1" forces software; "0" and "false" count as unset and leave the decision to the
    // device.
    if (!forcedSoftware.empty() && forcedSoftware != "0" && forcedSoftware != "false")
        return SceneGraph::Software;
    return graphicsDevice ? SceneGraph::OpenGL : SceneGraph::Software;
}

bool hasGraphicsDevice() {
    if (::access("/dev/nvidiactl", R_OK | W_OK) == 0)
        return true;
    DIR* dri = ::opendir("/dev/dri");
    if (!dri)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dri)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0)
            continue;
        const std::string path = std::string("/dev/dri/") + entry->d_name;
        // A node may exist yet be closed to this user, so the search goes on to the next.
        if (::access(path.c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dri);
    return found;
}

}  // namespace vennari::runner
