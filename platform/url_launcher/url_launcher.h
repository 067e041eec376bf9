// Opening an address in the application that handles it (a web address in the default
// browser). UI thread.
#pragma once

#include <memory>
#include <string>

namespace vennari::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application takes the address.
    virtual bool open(const std::string& url) = 0;
};

// The desktop's opener: the desktop services on Linux, the shell on Windows.
std::unique_ptr<UrlOpener> createUrlOpener();

}  // namespace vennari::platform
