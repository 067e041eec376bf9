#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/app_support_dir/app_support_dir.h"

namespace vennari::platform {
namespace {

// mkdir -p; an existing folder is fine.
void makeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error(path + " is not a folder");
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    throw std::runtime_error("no home folder");
}

class LinuxAppSupportDir final : public AppSupportDir {
public:
    explicit LinuxAppSupportDir(std::string appName) : _appName(std::move(appName)) {}

    std::string path() override {
        std::string base;
        // The XDG rules say a relative value is invalid and must be ignored.
        if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
            base = data;
        } else {
            base = homeFolder() + "/.local/share";
        }
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        std::string folder = base + "/" + _appName;
        makeFolders(folder);
        return folder;
    }

private:
    std::string _appName;
};

}  // namespace

AppSupportDir& appSupportDir(const std::string& appName) {
    static LinuxAppSupportDir dir(appName);
    return dir;
}

}  // namespace vennari::platform
