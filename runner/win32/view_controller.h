// What the Windows runner needs of the UI toolkit's embedding library: a view controller that
// owns the engine and the view for the application project. The runner hosts the view; the
// toolkit's library provides the controller (there is none for this cross build, so only the
// tests' double implements it here).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vennari::embedder {
class Engine;
}

namespace vennari::runner::win32 {

// The application project: the "data" folder's files and the entry point's arguments.
struct Project {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring applicationLibraryPath;
    std::string entrypoint;  // empty: the default entry point
    std::vector<std::string> arguments;
    int option1 = 0;  // two further options of the embedding library, passed on unchanged
    int option2 = 0;

    // The project in the relative folder "data" with `arguments` for the entry point.
    static Project inDataFolder(std::vector<std::string> arguments);
};

class ViewController {
public:
    virtual ~ViewController() = default;
    // Null when the controller could not make one: the window then cannot open.
    virtual embedder::Engine* engine() = 0;
    virtual HWND view() = 0;
    // The engine's and the plug-ins' turn at a top-level window message; a value when one of
    // them answered it.
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                         LPARAM lparam) = 0;
    // `callback` runs once, after the engine has drawn its next frame.
    virtual void onNextFrame(std::function<void()> callback) = 0;
    virtual void forceRedraw() = 0;
    virtual void reloadSystemFonts() = 0;
};

using ViewControllerFactory =
    std::function<std::unique_ptr<ViewController>(int width, int height, const Project& project)>;

}  // namespace vennari::runner::win32
