// The window's renderer as the environment and the machine's graphics device leave it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runner/scene_graph.h"

namespace vennari::runner {
namespace {

// One row of the table: `environment` lists only the variables that are set, and `what` names the
// row when it fails.
struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool graphicsDevice;
    SceneGraph expected;
};

TEST(SceneGraph, SoftwareWithoutAGraphicsDeviceAndWhatTheUserAskedForKept) {
    // Where a single variable decides against the device, the device is set to suggest the
    // opposite: "rhi" without a device must still give OpenGL. The last row sets two variables
    // that disagree, and QSG_RHI_BACKEND wins over LIBGL_ALWAYS_SOFTWARE.
    const Case cases[] = {
        {"a graphics device", {}, true, SceneGraph::OpenGL},
        {"no graphics device", {}, false, SceneGraph::Software},
        {"Qt's software back end asked for",
         {{"QT_QUICK_BACKEND", "software"}},
         true,
         SceneGraph::Software},
        {"another back end asked for", {{"QT_QUICK_BACKEND", "rhi"}}, false, SceneGraph::OpenGL},
        {"a graphics interface asked for",
         {{"QSG_RHI_BACKEND", "opengl"}},
         false,
         SceneGraph::OpenGL},
        {"OpenGL forced onto the software rasteriser",
         {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
         true,
         SceneGraph::Software},
        {"the rasteriser's switch off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, SceneGraph::OpenGL},
        {"the user's back end over the rasteriser's switch",
         {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"QSG_RHI_BACKEND", "opengl"}},
         true,
         SceneGraph::OpenGL},
    };
    for (const Case& c : cases) {
        // Stands in for the process's environment, so the machine's own settings can't change a
        // result and no row affects the next. An unset variable reads as an empty string.
        const auto variable = [&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::string() : found->second;
        };
        EXPECT_EQ(chooseSceneGraph(variable, c.graphicsDevice), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vennari::runner
