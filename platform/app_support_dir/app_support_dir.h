// The per-user folder where the application keeps its own files (log files among them).
// Qt-free; callable from any thread.
#pragma once

#include <string>

namespace vennari::platform {

class AppSupportDir {
public:
    virtual ~AppSupportDir() = default;
    // The folder's absolute path, created when missing. Throws std::runtime_error when no such
    // folder can be found or made.
    virtual std::string path() = 0;
};

// The platform's folder for `appName`: $XDG_DATA_HOME/<appName> (default ~/.local/share) on
// Linux, %APPDATA%\<appName> on Windows.
AppSupportDir& appSupportDir(const std::string& appName = "Vennari");

}  // namespace vennari::platform
